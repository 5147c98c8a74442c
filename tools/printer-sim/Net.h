#pragma once

#include <cstddef>
#include <string>

namespace printersim {

/// Small socket helpers on plain POSIX sockets.
class Net {
public:
    /// A listening TCP socket on host:port (port 0 picks one); the actual
    /// port is stored back. -1 on failure with the reason in error.
    static int listenTcp(const std::string& host, int& port, int backlog, std::string& error);

    /// A listening Unix stream socket at path (an old file there is removed).
    static int listenUnix(const std::string& path, int backlog, std::string& error);

    /// Sends every byte; never raises SIGPIPE. False when the peer is gone.
    static bool sendAll(int fd, const char* data, std::size_t n);
    static bool sendAll(int fd, const std::string& data) {
        return sendAll(fd, data.data(), data.size());
    }

    /// Closes a socket so that the peer sees a reset, not an orderly end.
    static void abort(int fd);

    /// Waits until fd is readable; false on time-out.
    static bool waitReadable(int fd, int timeoutMs);
};

} // namespace printersim
