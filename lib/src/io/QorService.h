#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace qorvan {

/// Client of the maker's print service ("Qorvan Lumaro 2"): JSON-RPC 2.0
/// over the local stream socket ${QORVAN_PIPE_DIR:-/run/qorvan}/Qlmr2Server00.
///
/// Every call builds one request, opens its own connection, writes the
/// request, reads the whole response, closes the connection and hands the
/// caller a result or an error code: 0 success, -1 transport failure,
/// unusable response or bad arguments, any other value the service's error
/// code. Parameters are given as a type string, one letter per parameter
/// ("s" string, any other letter a 32-bit integer), then as many
/// (name, value) pairs in the same order:
///
///     std::string status;
///     int code = QorService::instance().sendRequest(5000, status, "CMD.GetStatus", "s",
///                                                   "device", name);
///
/// The client keeps no state between calls and takes no locks; calls from
/// several threads each use their own connection.
class QorService {
public:
    using Var = Poco::Dynamic::Var;
    using Params = std::vector<Var>;

    /// Time-out of the forms without a time-out argument.
    static constexpr int kDefaultTimeoutMs = 30000;
    /// Largest piece of a response taken by one read.
    static constexpr std::size_t kReadChunkSize = 2048;

    /// The process-wide client, created on first use (safe when threads
    /// race for it) and never destroyed.
    static QorService& instance();

    /// A client on the given socket path; an empty path means the default
    /// path, looked up in the environment at every call.
    explicit QorService(const std::string& pipePath = std::string());
    virtual ~QorService();

    /// "Qorvan Lumaro 2"; used in log lines.
    const std::string& serviceName() const { return _serviceName; }

    /// The socket path that the next call connects to.
    std::string pipePath() const;

    /// The default socket path: ${QORVAN_PIPE_DIR:-/run/qorvan}/Qlmr2Server00.
    static std::string defaultPipePath();

    /// Call form for string results. On code 0 the result is a string (a
    /// scalar result is converted to its text form) and goes to result;
    /// any other result shape gives -1.
    template <typename... Pairs>
    int sendRequest(int timeoutMs, std::string& result, const std::string& method,
                    const std::string& types, const Pairs&... pairs) {
        return callForString(timeoutMs, result, method, types, Params{param(pairs)...});
    }

    /// sendRequest with the default time-out.
    template <typename... Pairs>
    int sendRequest(std::string& result, const std::string& method, const std::string& types,
                    const Pairs&... pairs) {
        return callForString(kDefaultTimeoutMs, result, method, types, Params{param(pairs)...});
    }

    /// Call form for results that may be objects. On code 0 result holds a
    /// std::string or a Poco::JSON::Object::Ptr.
    template <typename... Pairs>
    int sendRequestForValue(int timeoutMs, Var& result, const std::string& method,
                            const std::string& types, const Pairs&... pairs) {
        return call(timeoutMs, result, method, types, Params{param(pairs)...});
    }

    /// sendRequestForValue with the default time-out.
    template <typename... Pairs>
    int sendRequestForValue(Var& result, const std::string& method, const std::string& types,
                            const Pairs&... pairs) {
        return call(kDefaultTimeoutMs, result, method, types, Params{param(pairs)...});
    }

    /// The non-template form behind sendRequestForValue; pairs holds the
    /// names and values one after the other.
    int call(int timeoutMs, Var& result, const std::string& method, const std::string& types,
             const Params& pairs);

    /// One exchange on a fresh connection: writes the request text, reads
    /// the response until the service closes the connection or a complete
    /// JSON value has arrived (each read bounded by the time-out; below 1
    /// means 30000 ms) and parses it. True when the response is a JSON object,
    /// which then goes to response.
    bool sendRawRequest(const std::string& request, Poco::JSON::Object::Ptr& response,
                        int timeoutMs);

    /// The compact request text with members in ascending key order.
    /// False, with a log line, when the pairs do not fit the type string.
    static bool buildRequest(const std::string& method, const std::string& types,
                             const Params& pairs, std::string& text);

    /// Parses the text of a whole response: true when it is a JSON object,
    /// which then goes to response; false for anything else (never throws).
    static bool parseResponse(const std::string& text, Poco::JSON::Object::Ptr& response);

    /// The call result code of a response; on 0 result holds a std::string
    /// or a Poco::JSON::Object::Ptr.
    static int responseCode(const Poco::JSON::Object& response, Var& result);

    QorService(const QorService&) = delete;
    QorService& operator=(const QorService&) = delete;

private:
    int callForString(int timeoutMs, std::string& result, const std::string& method,
                      const std::string& types, const Params& pairs);

    static Var param(const char* text) { return Var(std::string(text ? text : "")); }
    static Var param(const std::string& text) { return Var(text); }
    template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
    static Var param(T value) {
        return Var(static_cast<Poco::Int64>(value));
    }

    std::string _serviceName;
    std::string _pipePath;
};

} // namespace qorvan
