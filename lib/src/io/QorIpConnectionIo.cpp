#include "io/QorIpConnectionIo.h"

#include "core/LogStream.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qorvan {

namespace {

constexpr int kDefaultTimeout = 30000;

/// The first IPv4 address of host as dotted text; the canonical name when
/// the lookup gives no convertible address; host itself when it fails.
std::string resolveIpv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return host;
    std::string address;
    // The loop stops at the first AF_INET entry that converts to text.
    for (addrinfo* ai = result; ai && address.empty(); ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            address = text;
    }
    if (address.empty())
        address = result->ai_canonname ? result->ai_canonname : host;
    // The fallback copies ai_canonname into address before this call, because that text belongs to
    // result.
    freeaddrinfo(result);
    return address;
}

bool setBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Flags are read, modified and written back, so other flags on the descriptor are kept.
    return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

/// The time-out of one socket operation: 0 or less means the default, so
/// that no receive or send can wait without a bound.
int effectiveTimeout(int timeout) {
    return timeout > 0 ? timeout : kDefaultTimeout;
}

/// Sets SO_SNDTIMEO or SO_RCVTIMEO to ms (greater than 0).
void setTimeout(int fd, int option, int ms) {
    timeval tv{};
    // For example, 2500 ms gives 2 seconds and 500000 microseconds.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

std::string errnoText(int code) {
    return std::to_string(code) + ":" + std::strerror(code);
}

} // namespace

std::string QorIpConnectionIo::_prefix(const char* tag) const {
    return std::string(tag) + ": _uri=" + _uri + ": ";
}

QorIpConnectionIo::QorIpConnectionIo(const std::string& uri) : QorConnectionIo(uri) {
    try {
        Poco::URI parsed(uri);
        _host = parsed.getHost();
        // Poco answers 0 when the URI has no port and its scheme has no well-known one; 0 is
        // replaced by kDefaultPort below.
        _port = parsed.getPort();
    } catch (const Poco::Exception& e) {
        QOR_LOG_ERROR << _prefix("QorIpConnectionIo") << "bad URI: " << e.displayText();
        _port = 0;
    }
    // The address is resolved only here, so a later change of the host's address is not seen by
    // this object.
    _address = resolveIpv4(_host);
    if (_port == 0)
        _port = kDefaultPort;
    QOR_LOG_DEBUG << _prefix("QorIpConnectionIo") << "new QorIpConnectionIo()";
}

QorIpConnectionIo::~QorIpConnectionIo() {
    if (_socket != -1)
        ::close(_socket);
}

std::wstring QorIpConnectionIo::displayName() const {
    std::wstring name;
    for (unsigned char c : _uri)
        name.push_back(static_cast<wchar_t>(c));
    return name;
}

int QorIpConnectionIo::portType() const {
    return 1;
}

bool QorIpConnectionIo::open() {
    // No connection is made here; a write or read connects when it needs to.
    _opened = true;
    return true;
}

bool QorIpConnectionIo::isOpen() const {
    return _opened;
}

void QorIpConnectionIo::close() {
    if (_socket != -1)
        ::close(_socket);
    _socket = -1;
    _opened = false;
}

bool QorIpConnectionIo::_open() {
    // This answers false when already connected, so callers check _socket before calling.
    if (_socket != -1)
        return false;
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The send time-out is reset so that the next write sets it on this new socket.
    _sendTimeout = 0;
    if (_socket >= 0) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(_port);
        // An address that is not dotted IPv4 text (an unresolved host) can
        // never be reached; treat it as a refused connect.
        const bool numeric = inet_pton(AF_INET, _address.c_str(), &target.sin_addr) == 1;
        // The connect is non-blocking so its wait is bounded by _connectTimeoutMs. The socket
        // returns to blocking mode afterwards, so send and recv rely on the SO_ time-outs.
        setBlocking(_socket, false);
        const int rc =
            numeric ? ::connect(_socket, reinterpret_cast<sockaddr*>(&target), sizeof target) : -1;
        if (rc != 0) {
            const int code = numeric ? errno : EADDRNOTAVAIL;
            QOR_LOG_TRACE << _prefix("_open") << "connect() returned -1 WSAGetLastError()=" << code;
            if (code == EINPROGRESS) {
                pollfd pfd{_socket, POLLOUT, 0};
                int ready;
                do {
                    // Each retry after EINTR starts the full time-out again.
                    ready = ::poll(&pfd, 1, _connectTimeoutMs);
                } while (ready < 0 && errno == EINTR);
                int pending = 0;
                socklen_t len = sizeof pending;
                // Writable also means "failed": the pending error tells
                // a refused or unreachable target from a connection.
                if (ready < 0)
                    pending = errno;
                else if (ready == 0)
                    pending = ETIMEDOUT;
                else if (getsockopt(_socket, SOL_SOCKET, SO_ERROR, &pending, &len) != 0)
                    pending = errno;
                if (pending != 0) {
                    QOR_LOG_TRACE << _prefix("_open")
                                  << "connect() error errno=" << errnoText(pending);
                    // close() also clears _opened, so after a failed connect isOpen() answers
                    // false.
                    close();
                }
            } else {
                close();
            }
        }
        if (_socket != -1)
            setBlocking(_socket, true);
    } else {
        _socket = -1;
    }
    QOR_LOG_TRACE << _prefix("_open") << "connect() " << (_socket == -1 ? "FAILED" : "SUCCEED");
    return _socket != -1;
}

int QorIpConnectionIo::internalWrite(const char* data, int size, int timeout) {
    if (_socket == -1)
        _open();
    if (_socket == -1)
        return -1;
    const int effective = effectiveTimeout(timeout);
    // The setting is cached so that setsockopt is skipped when the time-out has not changed.
    if (effective != _sendTimeout) {
        setTimeout(_socket, SO_SNDTIMEO, effective);
        _sendTimeout = effective;
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a peer reset into an error instead of SIGPIPE. A partial send returns
        // its count and is not retried here.
        n = ::send(_socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0)
        return static_cast<int>(n);
    const int code = errno;
    QOR_LOG_ERROR << _prefix("internalWrite") << "send() error errno=" << errnoText(code);
    close();
    return -1;
}

int QorIpConnectionIo::internalRead(char* buffer, int size, int timeout) {
    if (_socket == -1)
        _open();
    if (_socket == -1)
        return -1;
    ::shutdown(_socket, SHUT_WR);
    const int effective = effectiveTimeout(timeout);
    setTimeout(_socket, SO_RCVTIMEO, effective);
    // The whole reply is bounded by the time-out, not each receive: a
    // printer that sends a byte now and then cannot hold the caller.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(effective);

    ssize_t n;
    do {
        // This first receive is bounded only by SO_RCVTIMEO.
        n = ::recv(_socket, buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // A close without a reply has no errno of its own.
        const int code = n == 0 ? 0 : errno;
        QOR_LOG_ERROR << _prefix("internalRead") << "recv() error errno=" << errnoText(code);
        close();
        return -1;
    }
    int total = static_cast<int>(n);
    while (total < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd pfd{_socket, POLLIN, 0};
        // The time left is computed again on each pass. When none is left, the reply ends with
        // what has arrived.
        const int ready = left > 0 ? ::poll(&pfd, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        n = ::recv(_socket, buffer + total, static_cast<size_t>(size - total), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<int>(n);
    }
    const int result = total - 1;
    setReplyStatus(buffer, result);
    ::close(_socket);
    _socket = -1;
    return result;
}

} // namespace qorvan
