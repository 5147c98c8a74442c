#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace printersim {

class Printer;

/// A printer's raw TCP port on loopback. Each connection carries one
/// exchange: commands are answered as they complete; a connection that
/// ends its sending side without a command gets a status-only reply.
/// While the printer is unreachable the port is closed (connections are
/// refused).
class TcpEndpoint {
public:
    explicit TcpEndpoint(Printer& printer);
    ~TcpEndpoint();

    /// Binds the port (the printer's settings get the actual port).
    bool start(std::string& error);

    /// Stops accepting; running connections end on their own.
    void stop();

    /// Longest wait for a client's next bytes before the connection is dropped.
    static const int kIdleMs = 60000;

    /// Frames from this size on leave their room to the next connection.
    static const std::size_t kKeepRoomFrom = 1u << 20;

private:
    void _run();
    void _serve(int fd);
    bool _reachable();
    std::string _takeRoom();
    void _keepRoom(std::string& frame);

    Printer& _printer;
    std::string _host;
    int _port = 0;
    int _listenFd = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    // The room of the last large download, for the next connection.
    std::mutex _roomMutex;
    std::string _room;
};

} // namespace printersim
