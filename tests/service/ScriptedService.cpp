/*
 * Serves a Unix stream socket on one thread so tests can script a print service. The constructor
 * binds and listens, then starts run(), which accepts one connection at a time and passes it to
 * serve(). serve takes the next pushed Answer or, once the script is empty, asks the fallback with
 * the request text read by readRequest, records that text, and replies as the answer's kind says.
 * Connections are served in turn, so a piece-wise reply with pauses delays later ones. The
 * destructor wakes run() through a pipe, joins it, then closes connections that were kept open.
 */
#include "ScriptedService.h"

#include "io/JsonValueScanner.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qorvan_test {

// Any file left at the path is removed first, since bind fails on an existing one.
ScriptedService::ScriptedService(const std::string& path, int backlog) : _path(path) {
    ::unlink(path.c_str());
    _listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves the last byte of sun_path as the zero from value-initialisation, so a long
    // path is cut but stays terminated.
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // Short-circuiting stops at the first failing step, and any failure throws.
    if (_listenFd < 0 ||
        ::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(_listenFd, backlog) != 0 || ::pipe2(_wakeFd, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on " + path);
    _fallback = [](const std::string&) {
        return Answer::reply("{\"error\":{\"code\":-32601,\"message\":\"no "
                             "script\"},\"id\":\"1\",\"jsonrpc\":\"2.0\"}");
    };
    // The thread starts last, once every descriptor it polls exists.
    _thread = std::thread([this] { run(); });
}

ScriptedService::~ScriptedService() {
    (void)!::write(_wakeFd[1], "x", 1);
    _thread.join();
    for (int fd : _openFds)
        ::close(fd);
    ::close(_listenFd);
    ::close(_wakeFd[0]);
    ::close(_wakeFd[1]);
    ::unlink(_path.c_str());
}

void ScriptedService::push(const Answer& answer) {
    std::lock_guard<std::mutex> lock(_mutex);
    _script.push_back(answer);
}

void ScriptedService::setFallback(std::function<Answer(const std::string&)> fallback) {
    std::lock_guard<std::mutex> lock(_mutex);
    _fallback = std::move(fallback);
}

std::vector<std::string> ScriptedService::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

std::string ScriptedService::lastRequest() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests.empty() ? std::string() : _requests.back();
}

void ScriptedService::run() {
    for (;;) {
        // While held, the listen entry is -1, which poll skips, and a 10 ms time-out rechecks
        // _held, so clients wait in the backlog.
        pollfd fds[2] = {{_held ? -1 : _listenFd, POLLIN, 0}, {_wakeFd[0], POLLIN, 0}};
        if (::poll(fds, 2, _held ? 10 : -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe ends the loop even if a connection is also pending.
        if (fds[1].revents)
            return;
        if (_held || !fds[0].revents)
            continue;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++_connections;
        serve(fd);
    }
}

// Reads until the scanner reports a complete JSON value, the peer closes, a read fails or 10
// seconds pass without data; a partial request is returned as it is.
std::string ScriptedService::readRequest(int fd) {
    std::string text;
    qorvan::JsonValueScanner scanner;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (scanner.feed(buffer, static_cast<std::size_t>(n)))
            break;
    }
    return text;
}

namespace {

// Repeats send until all bytes are out, giving up quietly on error; MSG_NOSIGNAL turns a closed
// peer into an error instead of SIGPIPE.
void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

void ScriptedService::serve(int fd) {
    Answer answer;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The scripted answer is taken before reading, so CloseAtOnce can close without reading
        // the request.
        if (!_script.empty()) {
            answer = _script.front();
            _script.pop_front();
            scripted = true;
        }
    }
    if (answer.kind == Answer::CloseAtOnce) {
        ::close(fd);
        return;
    }
    const std::string request = readRequest(fd);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(request);
        if (!scripted)
            answer = _fallback(request);
    }
    switch (answer.kind) {
    case Answer::Reply:
        sendAll(fd, answer.text);
        break;
    case Answer::ReplyPieces:
        for (const std::string& piece : answer.pieces) {
            sendAll(fd, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.pauseMs));
        }
        break;
    case Answer::ReplyKeepOpen:
        sendAll(fd, answer.text);
        // Kept descriptors are closed only by the destructor, after the thread has stopped using
        // them.
        _openFds.push_back(fd);
        return;
    case Answer::Silent:
        _openFds.push_back(fd);
        return;
    case Answer::CloseAtOnce:
        break;
    }
    ::close(fd);
}

} // namespace qorvan_test
