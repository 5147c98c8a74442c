#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

/// A bare TCP client for talking to simulated printers byte by byte.
struct RawClient {
    /// Result of one exchange.
    struct Result {
        bool connected = false;
        bool timedOut = false; ///< no end of stream within the receive time-out
        bool reset = false;    ///< the printer reset the connection
        std::string bytes;     ///< everything received
    };

    /// Connects, sends the bytes (in pieces of `piece` bytes when given),
    /// half-closes and reads to the end of the stream.
    static Result exchange(const std::string& host, int port, const std::string& request,
                           int receiveTimeoutMs = 10000, std::size_t piece = 0) {
        Result r;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return r;
        }
        r.connected = true;
        timeval tv{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::size_t done = 0;
        while (done < request.size()) {
            std::size_t n = request.size() - done;
            if (piece && n > piece)
                n = piece;
            const ssize_t k = ::send(fd, request.data() + done, n, MSG_NOSIGNAL);
            if (k <= 0) {
                r.reset = true;
                break;
            }
            done += static_cast<std::size_t>(k);
        }
        ::shutdown(fd, SHUT_WR);
        for (;;) {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                r.bytes.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                r.timedOut = true;
            else if (n < 0)
                r.reset = true;
            break;
        }
        ::close(fd);
        return r;
    }

    /// The framed command as the library sends it: ESC, command, CR, then 0x00.
    static std::string frame(const std::string& command) {
        return std::string("\x1B") + command + "\r" + std::string(1, '\0');
    }

    /// The reply text (up to the first NUL).
    static std::string text(const std::string& reply) { return reply.substr(0, reply.find('\0')); }

    /// The status block behind a reply (after the NUL and two filler bytes).
    static std::string block(const std::string& reply) {
        const std::size_t nul = reply.find('\0');
        return nul == std::string::npos || nul + 3 > reply.size() ? std::string()
                                                                  : reply.substr(nul + 3);
    }

    /// Big-endian 32-bit word at an offset of a block.
    static uint32_t word(const std::string& b, std::size_t at) {
        return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
               (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
    }

    /// Polls until pred() holds or the bound passes; returns pred().
    template <typename Pred> static bool waitFor(Pred pred, int boundMs = 20000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= until)
                return pred();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
};
