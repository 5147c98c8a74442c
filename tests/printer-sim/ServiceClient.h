/*
 * Sends one JSON-RPC request per fresh Unix-domain stream connection to the socket at path and
 * collects the whole response. request builds the text, connect opens the socket, call writes the
 * request and reads until the server closes the stream or the 20-second receive time-out passes,
 * and callJson parses that text into an object. path must be set before connect or call is used.
 * Sending in small pieces with pauses makes the server see the request split over several reads.
 */
#pragma once

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

/// A bare client of the simulator's print service socket: one request on a
/// fresh connection, read to the end.
struct ServiceClient {
    std::string path;

    /// A JSON-RPC request text with "id" "1".
    static std::string request(const std::string& method, const std::string& params) {
        // params goes in verbatim, so it must already be JSON text, for example "{}" or "[]".
        return R"({"id":"1","jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}";
    }

    int connect(bool nonBlocking = false) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr was zero-filled and at most size minus one bytes are copied, so the path stays
        // terminated; a longer path is cut short.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    /// The response text; `failed` tells a reset connection.
    std::string call(const std::string& request, bool* failed = nullptr,
                     std::size_t piece = 0) const {
        // failed stays false on a normal close; only a failed connect or a receive error sets it.
        if (failed)
            *failed = false;
        const int fd = connect();
        if (fd < 0) {
            if (failed)
                *failed = true;
            return std::string();
        }
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (std::size_t at = 0; at < request.size();) {
            const std::size_t n =
                piece ? std::min(piece, request.size() - at) : request.size() - at;
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the test process.
            const ssize_t k = ::send(fd, request.data() + at, n, MSG_NOSIGNAL);
            // A failed send stops sending but does not set failed; the reply the server already
            // gave is still read.
            if (k <= 0)
                break;
            at += static_cast<std::size_t>(k);
            if (piece)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string out;
        for (;;) {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            // A receive error, including the time-out, marks failure; n == 0 means the server
            // closed the stream normally.
            if (n < 0 && failed)
                *failed = true;
            break;
        }
        ::close(fd);
        return out;
    }

    // Gives nullptr when the call failed (empty text does not parse) or when parsing or taking the
    // result as an object throws a Poco exception.
    Poco::JSON::Object::Ptr callJson(const std::string& request) const {
        try {
            Poco::JSON::Parser parser;
            return parser.parse(call(request)).extract<Poco::JSON::Object::Ptr>();
        } catch (const Poco::Exception&) {
            return nullptr;
        }
    }
};
