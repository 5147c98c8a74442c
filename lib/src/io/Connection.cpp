/*
 * Implements the transport-facing part of a connection. Reservation, opening and closing pass
 * straight to the owned ConnectionIo. The firmware download by path reads the image and hands it
 * to the byte overload. sendCommand forwards each exchange and then writes one debug record of it:
 * text printers (kind 1) get command and reply quoted in one line, and other printers get a short
 * line and dumps.
 */
#include "io/Connection.h"

#include "core/Log.h"
#include "core/LogStream.h"
#include "io/ConnectionIo.h"
#include "io/FileBytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qorvan {

Connection::Connection(ConnectionIo* io) : _io(io) {
    // Every other method dereferences _io without a check; this throw is what makes that hold.
    if (!io)
        throw std::invalid_argument("io can't be NULL");
}

Connection::~Connection() = default;

int Connection::reserve(uint16_t session, int timeout, bool force) {
    return _io->reserveWait(session, timeout, force);
}

bool Connection::release(bool force) {
    return _io->release(force);
}

int Connection::updateFirmware(const char*, std::size_t) {
    return -1;
}

int Connection::updateFirmware(const std::string& path) {
    std::string image;
    if (!readFileBytes(path, image))
        return -1;
    // The virtual call reaches a derived class's byte download; in this class it gives -1.
    return updateFirmware(image.data(), image.size());
}

bool Connection::isOpen() const {
    return _io->isOpen();
}

bool Connection::open() {
    return _io->open();
}

void Connection::close() {
    _io->close();
}

int Connection::sendCommand(const char* command, int length, char* reply, int replyMaxSize,
                            int timeout) {
    // The exchange happens first, and n is returned unchanged whatever the logging does.
    const int n = _io->sendCommand(command, length, reply, replyMaxSize, timeout);
    qorcore::Log& log = qorcore::Log::get(qorcore::kLibLogName);
    if (!log.admits(qorcore::PrioDebug))
        return n; // a firmware download would otherwise copy megabytes for nothing
    // A null command or a length of 0 or less logs as an empty command.
    const std::size_t commandSize = command && length > 0 ? static_cast<std::size_t>(length) : 0;
    if (kind() == 1) {
        // A failed exchange has no reply, whatever the buffer still holds.
        const std::size_t replySize = n >= 0 && reply && replyMaxSize > 0
                                          ? strnlen(reply, static_cast<std::size_t>(replyMaxSize))
                                          : 0;
        // Built in place: for a firmware download the command is megabytes.
        std::string text;
        // The 64 extra bytes cover about 40 fixed characters plus two numbers of at most 11 each.
        text.reserve(commandSize + replySize + 64);
        text += "sendCommand(cmd=\"";
        text.append(command ? command : "", commandSize);
        text += "\", timeout=";
        text += std::to_string(timeout);
        text += ") -> \"";
        // The reply appears only up to its first NUL, or replyMaxSize bytes when it has none.
        text.append(reply ? reply : "", replySize);
        text += "\" (n=";
        text += std::to_string(n);
        text += ")";
        log.log(qorcore::PrioDebug, __FILE__, __LINE__, std::move(text));
    } else {
        QOR_LOG_DEBUG << "sendCommand(timeout=" << timeout << ") -> " << n;
        if (commandSize != 0)
            QOR_LOG_DUMP(qorcore::PrioDebug, "  cmd=", command, commandSize);
        // The dump length is n capped at replyMaxSize, in case n is larger than the buffer.
        if (n > 0 && reply)
            QOR_LOG_DUMP(qorcore::PrioDebug, "  rep=", reply,
                         std::min<std::size_t>(static_cast<std::size_t>(n),
                                               static_cast<std::size_t>(replyMaxSize)));
    }
    return n;
}

int Connection::sendCommand(const char* command, char* reply, int replyMaxSize, int timeout) {
    // The length stops at the first NUL, so commands with embedded NULs need the length overload.
    const int length = command ? static_cast<int>(std::strlen(command)) : 0;
    return sendCommand(command, length, reply, replyMaxSize, timeout);
}

} // namespace qorvan
