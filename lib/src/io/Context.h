#pragma once

#include <memory>
#include <string>

namespace qorvan {

class Connection;

/// An open printer as the library interface hands it out: one connection
/// and the time-out of the commands passed through the interface.
class Context {
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    Context();
    ~Context();

    /// Creates the connection to the printer of exactly that name; false
    /// when there is already one, or the printer is unknown or unsupported.
    bool open(const std::u16string& name, bool supervised);

    Connection* connection() const { return _connection.get(); }
    int timeout() const { return _timeout; }

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

private:
    std::unique_ptr<Connection> _connection;
    int _timeout = kDefaultTimeoutMs;
};

/// A connection to the printer of exactly that name (same UTF-16 code
/// units), over the transport that its port (or supervised) calls for; null
/// when there is no such printer or its model is unknown or gets none.
std::unique_ptr<Connection> createConnection(const std::u16string& name, bool supervised);

/// True when the context's transport is open or opens now; false for null.
bool ensureOpen(Context* context);

} // namespace qorvan
