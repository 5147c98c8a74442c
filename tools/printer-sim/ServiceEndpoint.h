#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace printersim {

class Printer;

/// The print service: JSON-RPC 2.0 on a Unix stream socket
/// (<dir>/Qlmr2Server00), one request per connection, closed after the
/// response. Serves the printers by name with the "CMD." methods and
/// "SUPERVISION.GetState", and misbehaves on demand (see README).
class ServiceEndpoint {
public:
    using Lookup = std::function<Printer*(const std::string&)>;

    explicit ServiceEndpoint(Lookup lookup);
    ~ServiceEndpoint();

    /// Listens at dir/Qlmr2Server00 (the directory is made when missing).
    bool start(const std::string& dir, std::string& error);

    /// Stops and removes the socket file.
    void stop();

    const std::string& path() const { return _path; }

    /// Sets the service's faults from a control request's "values".
    bool setFaults(const Poco::JSON::Object& values, std::string& error);

    /// Requests served so far, as received.
    std::vector<std::string> requests() const;
    void resetRequests();

    /// Name of the socket file.
    static const char* const kSocketName;

private:
    struct Faults {
        std::string fault;  ///< empty = behave
        std::string method; ///< only for this method; empty = every method
        int code = -1;
        int size = 2048;
        Poco::Dynamic::Var result;
        int count = -1; ///< requests left to misbehave on; -1 = until cleared
        int slowMs = 0;
    };

    void _run();
    void _serve(int fd);
    std::string _respond(const std::string& request);
    bool _breakNow(int fd);
    static bool _parses(const std::string& text);
    Poco::JSON::Object::Ptr _call(const std::string& method, const Poco::JSON::Object& params);
    Poco::JSON::Object::Ptr _scan(Printer& printer, const std::string& method,
                                  const Poco::JSON::Object& params);
    void _setBusy(bool busy);
    bool _takeFault(const std::string& method, Faults& out);

    Lookup _lookup;
    std::string _path;
    int _listenFd = -1;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _busy{false};
    int64_t _busyUntil = 0;
    std::vector<int> _fillers;
    std::thread _thread;
    mutable std::mutex _mutex;
    Faults _faults;
    std::vector<std::string> _requests;
};

} // namespace printersim
