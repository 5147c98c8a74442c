/*
 * Builds the one connection a Context holds. createConnection looks the printer up by exact name
 * among the enumerated devices and wraps a driver transport in a QorConnection; open stores it
 * only when none is held yet and it has a transport. ensureOpen opens an existing connection only
 * when it is not already open.
 */
#include "io/Context.h"

#include "io/Connection.h"
#include "io/ConnectionIo.h"
#include "io/Devices.h"
#include "io/QorConnection.h"
#include "io/QorDriverConnectionIo.h"

namespace qorvan {

namespace {

/// The model family that gets no connection.
constexpr int kSarentaModel = 17;

} // namespace

Context::Context() = default;

Context::~Context() = default;

bool Context::open(const std::u16string& name, bool supervised) {
    if (_connection)
        return false;
    std::unique_ptr<Connection> connection = createConnection(name, supervised);
    if (!connection || !connection->io())
        return false;
    _connection = std::move(connection);
    return true;
}

std::unique_ptr<Connection> createConnection(const std::u16string& name, bool supervised) {
    const std::vector<std::shared_ptr<Device>> devices = enumerateDevices();
    for (const std::shared_ptr<Device>& device : devices) {
        if (device->name() != name)
            continue;
        // Only the first device with that name decides: an unknown model (0) or the excluded
        // family gives null rather than trying a later device of the same name.
        if (device->model() == 0 || device->model() == kSarentaModel)
            return nullptr;
        return std::make_unique<QorConnection>(new QorDriverConnectionIo(device, supervised));
    }
    return nullptr;
}

bool ensureOpen(Context* context) {
    if (!context || !context->connection())
        return false;
    Connection* connection = context->connection();
    return connection->isOpen() || connection->open();
}

} // namespace qorvan
