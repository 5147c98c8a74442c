#pragma once

#include <Poco/JSON/Object.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace printersim {

/// The control interface: a loopback TCP port that takes one JSON object
/// per line and answers each with one JSON object per line.
class ControlEndpoint {
public:
    using Handler = std::function<Poco::JSON::Object::Ptr(const Poco::JSON::Object::Ptr&)>;

    explicit ControlEndpoint(Handler handler);
    ~ControlEndpoint();

    /// Binds host:port (0 picks one).
    bool start(const std::string& host, int port, std::string& error);
    void stop();

    int port() const { return _port; }

    /// Longest control request line.
    static const std::size_t kMaxLine = 16u * 1024u * 1024u;

private:
    void _run();
    void _serve(int fd);

    Handler _handler;
    int _port = 0;
    int _listenFd = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace printersim
