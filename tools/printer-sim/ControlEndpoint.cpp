/*
 * Serves a line-based JSON control protocol on a TCP socket. start binds the listener and starts
 * one accept thread that polls every 100 ms, so stop can end it. Each accepted connection gets its
 * own detached thread that splits input into lines, parses each as a JSON object, passes it to the
 * shared handler and writes back one condensed JSON line.
 */
#include "ControlEndpoint.h"

#include "Net.h"

#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <cerrno>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace printersim {

ControlEndpoint::ControlEndpoint(Handler handler) : _handler(std::move(handler)) {}

ControlEndpoint::~ControlEndpoint() {
    stop();
}

bool ControlEndpoint::start(const std::string& host, int port, std::string& error) {
    _port = port;
    // listenTcp writes the bound port back into _port, so port() gives the real port when 0 was
    // asked for.
    _listenFd = Net::listenTcp(host, _port, 16, error);
    if (_listenFd < 0)
        return false;
    _thread = std::thread([this] { _run(); });
    return true;
}

void ControlEndpoint::stop() {
    // Set before the join, so the accept loop sees it within one poll interval.
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    // The listener is closed only after the accept thread has ended, so that thread never polls a
    // closed descriptor.
    if (_listenFd >= 0) {
        ::close(_listenFd);
        _listenFd = -1;
    }
}

void ControlEndpoint::_run() {
    while (!_stop) {
        if (!Net::waitReadable(_listenFd, 100))
            continue;
        // A failed accept is ignored and the loop polls again.
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread([this, fd] { _serve(fd); }).detach();
    }
}

void ControlEndpoint::_serve(int fd) {
    std::string pending;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t eol;
        // One recv may carry several lines or part of one; whole lines are answered and the rest
        // waits in pending.
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // Lines holding only spaces, tabs or CR get no answer.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            Poco::JSON::Object::Ptr answer;
            try {
                Poco::JSON::Parser parser;
                auto request = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
                answer = _handler(request);
            } catch (const Poco::Exception&) {
                answer = new Poco::JSON::Object;
                answer->set("ok", false);
                answer->set("error", "bad request: not one JSON object");
            }
            if (answer->has("error")) {
                // Errors may quote the request; keep the answer plain ASCII.
                std::string text = answer->get("error").toString();
                // Every byte outside printable ASCII becomes '?'.
                for (char& c : text)
                    if (static_cast<unsigned char>(c) < 0x20 ||
                        static_cast<unsigned char>(c) > 0x7E)
                        c = '?';
                answer->set("error", text);
            }
            std::ostringstream out;
            Poco::JSON::Stringifier::condense(answer, out);
            if (!Net::sendAll(fd, out.str() + "\n"))
                break;
        }
        // A partial line longer than kMaxLine closes the connection without an answer.
        if (pending.size() > kMaxLine)
            break;
    }
    ::close(fd);
}

} // namespace printersim
