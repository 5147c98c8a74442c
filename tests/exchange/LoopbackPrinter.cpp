/*
 * Runs a TCP server on a loopback address in a background thread that plays a printer, serving one
 * connection at a time. The constructor binds, listens, reads back the chosen port and creates a
 * wake pipe before starting serve(). serve() polls the listening socket and the pipe, and the
 * destructor writes one byte to the pipe to end that loop before joining. handle() reads a whole
 * request until the peer stops sending and records it under the mutex. It then sends either the
 * responder's bytes or answer()'s default reply.
 */
#include "LoopbackPrinter.h"

#include "fakes/ScriptedConnectionIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qorvan {
namespace test {

LoopbackPrinter::LoopbackPrinter(const std::string& address, uint16_t port) : _address(address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    socklen_t len = sizeof sa;
    // getsockname reads back the port the kernel picked when port is 0. If any step fails, the
    // socket is closed and _fd stays -1, so listening() is false and no thread starts.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || ::pipe(_wake) != 0) {
        ::close(fd);
        return;
    }
    _fd = fd;
    _port = ntohs(sa.sin_port);
    _thread = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
    // Only a started thread needs waking. One byte on the pipe makes poll in serve() return with
    // the pipe ready.
    if (_thread.joinable()) {
        char c = 0;
        (void)!::write(_wake[1], &c, 1);
        _thread.join();
    }
    // Descriptors still at -1, such as those left by a failed constructor, are skipped.
    for (int fd : {_fd, _wake[0], _wake[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string LoopbackPrinter::uri() const {
    return "socket://" + _address + ":" + std::to_string(_port);
}

void LoopbackPrinter::setResponder(std::function<std::string(const std::string&)> responder) {
    std::lock_guard<std::mutex> lock(_mutex);
    _responder = std::move(responder);
}

void LoopbackPrinter::setAnswer(const std::string& command, const std::string& text) {
    std::lock_guard<std::mutex> lock(_mutex);
    _answers.emplace_back(command, text);
}

std::vector<std::string> LoopbackPrinter::received() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
}

void LoopbackPrinter::serve() {
    for (;;) {
        pollfd fds[2] = {{_fd, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The pipe is checked before the listener, so a pending connection is not accepted once
        // the destructor has signalled.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            int client = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Connections are served in turn on this thread; the next accept waits until
                // handle() returns.
                handle(client);
                ::close(client);
            }
        }
    }
}

void LoopbackPrinter::handle(int client) {
    ++_connections;
    // A 10-second receive time-out bounds a client that never half-closes. recv then fails, and
    // the bytes read so far form the request.
    timeval tv{10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string request;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        request.append(chunk, static_cast<size_t>(n));
    }
    std::string response;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _received.push_back(request);
        if (_responder)
            response = _responder(request);
    }
    // With close-without-reply on, the request is still recorded and counted, but nothing is sent.
    if (_closeWithoutReply)
        return;
    // An empty responder result, or no responder at all, falls back to the default answer.
    if (response.empty())
        response = answer(request);
    size_t sent = 0;
    while (sent < response.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A failed or zero send ends the
        // reply early.
        ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
}

std::string LoopbackPrinter::answer(const std::string& request) {
    std::string text;
    // An empty request keeps an empty text and gets the status block alone.
    if (!request.empty()) {
        std::string command = request;
        // The trailing NUL, the leading escape byte and the trailing carriage return are stripped
        // in that order, so "\x1bRfv\r\0" becomes "Rfv".
        if (!command.empty() && command.back() == '\0')
            command.pop_back();
        if (!command.empty() && command.front() == '\x1b')
            command.erase(0, 1);
        if (!command.empty() && command.back() == '\r')
            command.pop_back();
        text = "OK";
        // atoi stops at the next ';', so "Psid;9;45" sets the session to 9.
        if (command.compare(0, 5, "Psid;") == 0) {
            _session = static_cast<uint16_t>(std::atoi(command.c_str() + 5));
        } else {
            std::lock_guard<std::mutex> lock(_mutex);
            // Later entries for the same command win, because the loop keeps overwriting text.
            for (const auto& a : _answers)
                if (a.first == command)
                    text = a.second;
        }
    }
    // The status block carries the current session, so a client sees the session that an earlier
    // Psid set.
    return ScriptedConnectionIo::reply(
        text, ScriptedConnectionIo::statusBlock(0x00000200, 0, 0, 0, _session.load()));
}

} // namespace test
} // namespace qorvan
