#pragma once
// A print service for the scan tests: a Unix stream socket served by one
// thread; each connection carries one JSON-RPC request, answered by the
// test's handler with the response text.

#include <Poco/JSON/Object.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qorvan {
namespace test {

class ScanService {
public:
    /// Gets the method and params of a request, gives the response text.
    using Handler =
        std::function<std::string(const std::string& method, Poco::JSON::Object::Ptr params)>;

    /// Listens on dir/Qlmr2Server00.
    ScanService(const std::string& dir, Handler handler);
    ~ScanService();

    const std::string& path() const { return _path; }
    /// Requests received, as text.
    std::vector<std::string> requests() const;

    /// A response with a result given as JSON text.
    static std::string result(const std::string& json) {
        return "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"result\":" + json + "}";
    }

    ScanService(const ScanService&) = delete;
    ScanService& operator=(const ScanService&) = delete;

private:
    void run();
    void serve(int fd);

    std::string _path;
    Handler _handler;
    int _listenFd = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<std::string> _requests;
};

} // namespace test
} // namespace qorvan
