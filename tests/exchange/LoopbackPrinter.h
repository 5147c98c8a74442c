#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qorvan {
namespace test {

/// A printer's raw port on loopback, served by a thread: each connection
/// is read until the client half-closes, recorded, answered and closed.
/// By default it answers like a printer: the status block alone for an
/// empty request, else the text for the command (answers, "OK" when
/// absent; "Psid;N;45" sets the session) with the status block behind it.
class LoopbackPrinter {
public:
    /// Listens on address:port (port 0: any free port).
    explicit LoopbackPrinter(const std::string& address = "127.0.0.1", uint16_t port = 0);
    ~LoopbackPrinter();

    bool listening() const { return _fd >= 0; }
    uint16_t port() const { return _port; }
    const std::string& address() const { return _address; }
    /// "socket://ADDRESS:PORT".
    std::string uri() const;

    /// Replaces the default answer: the bytes to send for what was received.
    void setResponder(std::function<std::string(const std::string&)> responder);
    /// Close each connection without sending anything.
    void setCloseWithoutReply(bool on) { _closeWithoutReply = on; }
    void setAnswer(const std::string& command, const std::string& text);

    /// What each connection sent, in order.
    std::vector<std::string> received() const;
    int connections() const { return _connections.load(); }
    uint16_t session() const { return _session.load(); }

    LoopbackPrinter(const LoopbackPrinter&) = delete;
    LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

private:
    void serve();
    void handle(int client);
    std::string answer(const std::string& request);

    std::string _address;
    uint16_t _port = 0;
    int _fd = -1;
    int _wake[2] = {-1, -1};
    std::thread _thread;
    mutable std::mutex _mutex;
    std::function<std::string(const std::string&)> _responder;
    std::vector<std::pair<std::string, std::string>> _answers;
    std::vector<std::string> _received;
    std::atomic<bool> _closeWithoutReply{false};
    std::atomic<int> _connections{0};
    std::atomic<uint16_t> _session{0};
};

} // namespace test
} // namespace qorvan
