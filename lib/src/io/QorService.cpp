#include "io/QorService.h"

#include "core/LogStream.h"
#include "io/JsonValueScanner.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qorvan {

namespace {

const char* const kServiceName = "Qorvan Lumaro 2";
const char* const kPipeName = "Qlmr2Server00";
const char* const kDefaultPipeDir = "/run/qorvan";

} // namespace

// ---------------------------------------------------------------------------
// Socket I/O, bounded by the time-out of each call.
namespace {

int effectiveTimeout(int timeoutMs) {
    return timeoutMs < 1 ? QorService::kDefaultTimeoutMs : timeoutMs;
}

int openSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        QOR_LOG_ERROR << "open: " << path << ": can't connect to the device, path=" << path
                      << ", GetLastError()=" << ENAMETOOLONG;
        return -1;
    }
    path.copy(address.sun_path, path.size());
    for (int attempt = 0;; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN && attempt < 50) {
            QOR_LOG_ERROR << "open: " << path << ": pipe is busy error, wait for pipe ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        QOR_LOG_ERROR << "open: " << path << ": can't connect to the device, path=" << path
                      << ", GetLastError()=" << error;
        return -1;
    }
}

int waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, effectiveTimeout(timeoutMs));
    if (r == 0)
        return -3;
    if (r < 0)
        return -4;
    return 0;
}

int readSome(int fd, char* buffer, std::size_t size, int timeoutMs) {
    const int w = waitFor(fd, POLLIN, timeoutMs);
    if (w < 0)
        return w;
    const ssize_t n = ::read(fd, buffer, size);
    return n < 0 ? -1 : static_cast<int>(n);
}

int writeSome(int fd, const char* data, std::size_t size, int timeoutMs) {
    const int w = waitFor(fd, POLLOUT, timeoutMs);
    if (w < 0)
        return w;
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    return n < 0 ? -1 : static_cast<int>(n);
}

} // namespace

// ---------------------------------------------------------------------------

#define QOR_SRV_LOG(stream) stream << "sendRawRequest: [" << kServiceName << "] "

QorService& QorService::instance() {
    // A function-local static is created once even when threads race for it;
    // it is never destroyed, so late users at process exit still find it.
    static QorService* const service = new QorService();
    return *service;
}

QorService::QorService(const std::string& pipePath)
    : _serviceName(kServiceName), _pipePath(pipePath) {}

QorService::~QorService() = default;

std::string QorService::defaultPipePath() {
    const char* dir = std::getenv("QORVAN_PIPE_DIR");
    std::string path = dir && *dir ? dir : kDefaultPipeDir;
    if (path.back() != '/')
        path += '/';
    return path + kPipeName;
}

std::string QorService::pipePath() const {
    return _pipePath.empty() ? defaultPipePath() : _pipePath;
}

bool QorService::buildRequest(const std::string& method, const std::string& types,
                              const Params& pairs, std::string& text) {
    if (pairs.size() != 2 * types.size()) {
        QOR_SRV_LOG(QOR_LOG_ERROR) << "bad parameters for " << method << ": " << types.size()
                                   << " types, " << static_cast<int>(pairs.size()) << " values";
        return false;
    }
    // Object keeps its members in a sorted map unless asked to preserve the
    // insertion order, so the text comes out with keys in ascending order.
    Poco::JSON::Object::Ptr params = new Poco::JSON::Object;
    try {
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::string name = pairs[2 * i].convert<std::string>();
            const Var& value = pairs[2 * i + 1];
            if (types[i] == 's')
                params->set(name, value.convert<std::string>());
            else
                params->set(name, value.convert<Poco::Int32>());
        }
        Poco::JSON::Object request;
        request.set("id", "1");
        request.set("jsonrpc", "2.0");
        request.set("method", method);
        request.set("params", params);
        std::ostringstream out;
        request.stringify(out, 0);
        text = out.str();
        return true;
    } catch (const Poco::Exception& e) {
        QOR_SRV_LOG(QOR_LOG_ERROR) << "bad parameters for " << method << ": " << e.displayText();
        return false;
    }
}

namespace {

/// The integer of an error value, or -1 (with a log line) when it is not
/// one. A code of 0 would read as success, so it is refused as well.
int errorCodeOf(const Poco::Dynamic::Var& value) {
    try {
        if (value.isString() || (value.isInteger() && !value.isBoolean())) {
            const int code = value.convert<Poco::Int32>();
            if (code != 0)
                return code;
        }
    } catch (const Poco::Exception&) {
    }
    QOR_SRV_LOG(QOR_LOG_ERROR) << "invalid error code in response";
    return -1;
}

} // namespace

int QorService::responseCode(const Poco::JSON::Object& response, Var& result) {
    // An "error" of null is how some services say "no error" beside a result.
    const bool hasError = response.has("error") && !response.isNull("error");
    if (!hasError) {
        if (!response.has("result"))
            return -1;
        const Var value = response.get("result");
        if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
            result = value;
            return 0;
        }
        if (value.isString()) {
            result = value.extract<std::string>();
            return 0;
        }
        if (value.isEmpty() || value.type() == typeid(Poco::JSON::Array::Ptr)) {
            QOR_SRV_LOG(QOR_LOG_ERROR) << "invalid result in response";
            return -1;
        }
        try {
            result = value.convert<std::string>();
            return 0;
        } catch (const Poco::Exception&) {
            QOR_SRV_LOG(QOR_LOG_ERROR) << "invalid result in response";
            return -1;
        }
    }
    const Var error = response.get("error");
    if (error.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto object = error.extract<Poco::JSON::Object::Ptr>();
        if (!object->has("code"))
            return -1;
        return errorCodeOf(object->get("code"));
    }
    return errorCodeOf(error);
}

int QorService::call(int timeoutMs, Var& result, const std::string& method,
                     const std::string& types, const Params& pairs) {
    std::string request;
    if (!buildRequest(method, types, pairs, request))
        return -1;
    Poco::JSON::Object::Ptr response;
    if (!sendRawRequest(request, response, timeoutMs))
        return -1;
    return responseCode(*response, result);
}

int QorService::callForString(int timeoutMs, std::string& result, const std::string& method,
                              const std::string& types, const Params& pairs) {
    Var value;
    const int code = call(timeoutMs, value, method, types, pairs);
    if (code != 0)
        return code;
    if (!value.isString()) {
        QOR_SRV_LOG(QOR_LOG_ERROR)
            << "invalid result in response to " << method << ": not a string";
        return -1;
    }
    result = value.extract<std::string>();
    return 0;
}

bool QorService::sendRawRequest(const std::string& request, Poco::JSON::Object::Ptr& response,
                                int timeoutMs) {
    qorcore::Log& log = qorcore::Log::get(qorcore::kLibLogName);
    if (log.admits(qorcore::PrioDebug))
        QOR_SRV_LOG(QOR_LOG_DEBUG) << "=> " << request;

    bool parsed = false;
    const int fd = openSocket(pipePath());
    if (fd >= 0) {
        std::size_t written = 0;
        int n = 0;
        while (written < request.size()) {
            n = writeSome(fd, request.data() + written, request.size() - written, timeoutMs);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        if (written != request.size()) {
            const int error = errno;
            QOR_SRV_LOG(QOR_LOG_ERROR) << "write error, GetLastError()=" << error
                                       << " n=" << (n < 0 ? n : static_cast<int>(written));
        } else {
            std::string text;
            JsonValueScanner scanner;
            char chunk[kReadChunkSize];
            for (;;) {
                n = readSome(fd, chunk, sizeof(chunk), timeoutMs);
                if (n <= 0)
                    break;
                text.append(chunk, static_cast<std::size_t>(n));
                if (scanner.feed(chunk, static_cast<std::size_t>(n)))
                    break;
            }
            if (n < 0) {
                const int error = errno;
                QOR_SRV_LOG(QOR_LOG_ERROR) << "read error, GetLastError()=" << error << " n=" << n;
            } else {
                if (log.admits(qorcore::PrioDebug))
                    QOR_SRV_LOG(QOR_LOG_DEBUG) << "   " << text;
                try {
                    Poco::JSON::Parser parser;
                    const Var value = parser.parse(text);
                    if (value.type() == typeid(Poco::JSON::Object::Ptr)) {
                        response = value.extract<Poco::JSON::Object::Ptr>();
                        parsed = true;
                    }
                } catch (const Poco::Exception&) {
                } catch (const std::exception&) {
                }
                if (!parsed)
                    QOR_SRV_LOG(QOR_LOG_ERROR) << "JSON parse error";
            }
        }
        ::close(fd);
        if (parsed)
            return true;
    }
    QOR_SRV_LOG(QOR_LOG_ERROR) << "request failed";
    return false;
}

} // namespace qorvan
