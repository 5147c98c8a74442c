/*
 * Runs a Unix stream socket server for the scan tests. The constructor binds and listens at
 * dir/Qlmr2Server00 and starts a thread in run(). run polls every 50 ms so it sees the
 * destructor's _stop flag, and it accepts one connection at a time and passes it to serve. serve
 * reads until complete() finds one balanced JSON object, stores the raw text under _mutex for
 * requests(), gives the method and params to the handler, and writes back the handler's text
 * before the connection is closed. If bind or listen fails, no thread starts and _listenFd stays
 * -1.
 */
#include "ScanService.h"

#include <Poco/JSON/Parser.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qorvan {
namespace test {

namespace {

// True once text holds one complete JSON object (strings and escapes aware).
bool complete(const std::string& text) {
    // Counts brace depth only outside strings. Inside a string, the character after a backslash is
    // skipped, so braces in string values do not count. Example: {"a":"}"} is complete only at its
    // last brace.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool started = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{') {
            ++depth;
            started = true;
        } else if (c == '}' && --depth == 0 && started)
            return true;
    }
    return false;
}

} // namespace

ScanService::ScanService(const std::string& dir, Handler handler)
    : _path(dir + "/Qlmr2Server00"), _handler(std::move(handler)) {
    ::unlink(_path.c_str());
    _listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Keeps the last byte zero; a longer path is cut short.
    std::strncpy(address.sun_path, _path.c_str(), sizeof address.sun_path - 1);
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listenFd, 8) != 0) {
        ::close(_listenFd);
        _listenFd = -1;
        return;
    }
    _thread = std::thread([this] { run(); });
}

ScanService::~ScanService() {
    // run sees the flag within one 50 ms poll. A connection that is being served can still hold up
    // the join for its 5 s read wait.
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    if (_listenFd >= 0)
        ::close(_listenFd);
    ::unlink(_path.c_str());
}

std::vector<std::string> ScanService::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

void ScanService::run() {
    while (!_stop) {
        pollfd p{_listenFd, POLLIN, 0};
        // The 50 ms timeout lets the loop notice _stop even when no connection arrives.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void ScanService::serve(int fd) {
    std::string request;
    char buffer[4096];
    // If a read times out after 5 s, ends or fails, the connection is dropped without being
    // recorded or answered.
    while (!complete(request)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(request);
    }
    std::string response;
    try {
        Poco::JSON::Parser parser;
        auto object = parser.parse(request).extract<Poco::JSON::Object::Ptr>();
        response = _handler(object->getValue<std::string>("method"), object->getObject("params"));
    } catch (const std::exception&) {
        // Parse failures, a missing method and anything the handler throws all get this
        // parse-error response.
        response = "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700}}";
    }
    std::size_t sent = 0;
    while (sent < response.size()) {
        // MSG_NOSIGNAL keeps a client that closed early from raising SIGPIPE. Partial sends are
        // continued until the whole response is written.
        const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace test
} // namespace qorvan
