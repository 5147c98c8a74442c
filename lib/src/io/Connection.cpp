#include "io/Connection.h"

#include "core/Log.h"
#include "core/LogStream.h"
#include "io/ConnectionIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qorvan {

namespace {

/// Reads the whole regular file at path; false when it cannot be opened or
/// read (a directory, a FIFO, a read error, no memory for its bytes).
bool readWholeFile(const std::string& path, std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        try {
            bytes.resize(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            ok = true;
            for (;;) {
                if (got == bytes.size())
                    bytes.resize(bytes.size() + 65536);
                const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            bytes.resize(got);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        std::vector<char>().swap(bytes);
    return ok;
}

} // namespace

Connection::Connection(ConnectionIo* io) : _io(io) {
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
    std::vector<char> image;
    if (!readWholeFile(path, image))
        return -1;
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
    const int n = _io->sendCommand(command, length, reply, replyMaxSize, timeout);
    qorcore::Log& log = qorcore::Log::get(qorcore::kLibLogName);
    if (!log.admits(qorcore::PrioDebug))
        return n; // a firmware download would otherwise copy megabytes for nothing
    const std::size_t commandSize = command && length > 0 ? static_cast<std::size_t>(length) : 0;
    if (kind() == 1) {
        const std::size_t replySize =
            reply && replyMaxSize > 0 ? strnlen(reply, static_cast<std::size_t>(replyMaxSize)) : 0;
        QOR_LOG_DEBUG << "sendCommand(cmd=\"" << std::string(command ? command : "", commandSize)
                      << "\", timeout=" << timeout << ") -> \""
                      << std::string(reply ? reply : "", replySize) << "\" (n=" << n << ")";
    } else {
        QOR_LOG_DEBUG << "sendCommand(timeout=" << timeout << ") -> " << n;
        if (commandSize != 0)
            QOR_LOG_DUMP(qorcore::PrioDebug, "  cmd=", command, commandSize);
        if (n > 0 && reply)
            QOR_LOG_DUMP(qorcore::PrioDebug, "  rep=", reply,
                         std::min<std::size_t>(static_cast<std::size_t>(n),
                                               static_cast<std::size_t>(replyMaxSize)));
    }
    return n;
}

int Connection::sendCommand(const char* command, char* reply, int replyMaxSize, int timeout) {
    const int length = command ? static_cast<int>(std::strlen(command)) : 0;
    return sendCommand(command, length, reply, replyMaxSize, timeout);
}

} // namespace qorvan
