#pragma once

#include "TestIo.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qorvan {
namespace test {

/// A stand-in USB printer on a pseudo-terminal: the library opens the slave
/// path as the printer's device path. It takes framed commands (ESC, command,
/// CR, then one 0x00 byte) and answers each with its reply text, a NUL, two
/// spare bytes and the binary status block. While no command is under way
/// it keeps one status-only packet (empty text) waiting to be read, as a
/// printer answers a read without command with its status.
class PtyPrinter {
public:
    struct Status {
        uint32_t cfg = 0;
        uint32_t inf = 0;
        uint32_t def = 0;
        uint32_t err = 0;
        uint16_t session = 0;
    };

    PtyPrinter();
    ~PtyPrinter();

    const std::string& devicePath() const { return _pty.slavePath(); }

    void setReply(const std::string& command, const std::string& text);
    void setStatus(const Status& status);
    /// A silent printer reads commands but never sends anything.
    void setSilent(bool silent);

    /// The commands received so far (without framing).
    std::vector<std::string> commands() const;
    /// Every byte received so far.
    std::string received() const;

    /// The bytes of one reply packet: text, NUL, two spare bytes, status block.
    static std::string packet(const std::string& text, const Status& status);

    PtyPrinter(const PtyPrinter&) = delete;
    PtyPrinter& operator=(const PtyPrinter&) = delete;

private:
    void run();
    void take(char byte);
    void send(const std::string& bytes);
    int slaveQueue() const;

    PtyPair _pty;
    ScopedFd _slave; // to look at and flush what waits for the reader
    std::thread _thread;
    std::atomic<bool> _stop{false};

    mutable std::mutex _mutex;
    std::map<std::string, std::string> _replies;
    Status _status;
    bool _silent = false;
    std::vector<std::string> _commands;
    std::string _received;

    // Parser state, thread only.
    enum class State { Idle, Command, Zero } _state = State::Idle;
    std::string _command;
};

} // namespace test
} // namespace qorvan
