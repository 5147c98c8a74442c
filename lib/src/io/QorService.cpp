#include "io/QorService.h"

#include "core/LogStream.h"
#include "io/JsonValueScanner.h"
#include "io/OverlappedIo.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include <climits>
#include <cstdlib>
#include <sstream>

namespace qorvan {

namespace {

const char* const kServiceName = "Qorvan Lumaro 2";
const char* const kPipeName = "Qlmr2Server00";
const char* const kDefaultPipeDir = "/run/qorvan";

} // namespace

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

namespace {

/// Parses the text into a JSON object; false for anything else. A fresh
/// parser each time: one that has thrown keeps state from the broken text.
bool parseObject(const std::string& text, Poco::JSON::Object::Ptr& object) {
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var value = parser.parse(text);
        if (value.type() != typeid(Poco::JSON::Object::Ptr))
            return false;
        object = value.extract<Poco::JSON::Object::Ptr>();
        return !object.isNull();
    } catch (const Poco::Exception&) {
    } catch (const std::exception&) {
    }
    return false;
}

} // namespace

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
    // The wait for a busy service is bounded by the call's time-out too.
    const IoHandle handle =
        request.size() > INT32_MAX
            ? kInvalidIoHandle
            : openForOverlappedIo(pipePath(), IoAccess::ReadWrite, effectiveIoTimeout(timeoutMs));
    if (handle != kInvalidIoHandle) {
        IoCompletion completion;
        const auto size = static_cast<uint32_t>(request.size());
        int n = overlappedWrite(handle, &completion, request.data(), size, timeoutMs);
        if (n != static_cast<int>(size)) {
            QOR_SRV_LOG(QOR_LOG_ERROR)
                << "write error, GetLastError()=" << completion.error << " n=" << n;
        } else {
            // A stream keeps no message boundaries: read until the service
            // closes the connection or a whole JSON value has arrived.
            std::string text;
            JsonValueScanner scanner;
            char chunk[kReadChunkSize];
            for (;;) {
                n = overlappedRead(handle, &completion, chunk, sizeof(chunk), timeoutMs);
                if (n <= 0)
                    break;
                text.append(chunk, static_cast<std::size_t>(n));
                if (scanner.feed(chunk, static_cast<std::size_t>(n)))
                    break;
            }
            if (n < 0) {
                QOR_SRV_LOG(QOR_LOG_ERROR)
                    << "read error, GetLastError()=" << completion.error << " n=" << n;
            } else {
                if (log.admits(qorcore::PrioDebug))
                    QOR_SRV_LOG(QOR_LOG_DEBUG) << "   " << text;
                parsed = parseObject(text, response);
                if (!parsed)
                    QOR_SRV_LOG(QOR_LOG_ERROR) << "JSON parse error";
            }
        }
        closeOverlappedIo(handle);
        if (parsed)
            return true;
    }
    QOR_SRV_LOG(QOR_LOG_ERROR) << "request failed";
    return false;
}

} // namespace qorvan
