/*
 * Emulates a printer on a pseudo-terminal. The constructor starts a thread that polls the master
 * side, records every byte and passes the bytes one at a time to a three-state parser that cuts
 * out frames of ESC, command, CR and 0x00. Each finished frame is answered with a packet built
 * from the reply text for that command and the current status. Between frames the thread keeps one
 * status-only packet waiting. Setters and getters used by the tests share the replies, status,
 * silence flag and logs under one mutex; only the thread touches the parser state.
 */
#include "PtyPrinter.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace qorvan {
namespace test {

namespace {

// Appends the word most significant byte first; for example 0x12345678 gives the bytes 0x12 0x34
// 0x56 0x78.
void putWord(std::string& out, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((word >> shift) & 0xff);
}

} // namespace

PtyPrinter::PtyPrinter() {
    // This is a second slave descriptor owned by this object and used only to count and flush the
    // bytes waiting for the reader. It is opened before the thread starts so that run() can use it
    // at once.
    _slave.reset(::open(_pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    _thread = std::thread([this] { run(); });
}

PtyPrinter::~PtyPrinter() {
    // The loop checks _stop after each poll of at most 5 ms, so the join returns soon.
    _stop = true;
    _thread.join();
}

void PtyPrinter::setReply(const std::string& command, const std::string& text) {
    std::lock_guard<std::mutex> lock(_mutex);
    _replies[command] = text;
}

void PtyPrinter::setStatus(const Status& status) {
    std::lock_guard<std::mutex> lock(_mutex);
    _status = status;
}

void PtyPrinter::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(_mutex);
    _silent = silent;
    // Drops any status packet already queued, so a silent printer leaves nothing to read.
    if (silent)
        ::tcflush(_slave.get(), TCIFLUSH);
}

std::vector<std::string> PtyPrinter::commands() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _commands;
}

std::string PtyPrinter::received() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
}

std::string PtyPrinter::packet(const std::string& text, const Status& status) {
    std::string out = text;
    out += '\0';
    out += "\x01\x02";
    out += '\x10';
    putWord(out, status.cfg);
    putWord(out, status.inf);
    putWord(out, status.def);
    putWord(out, status.err);
    out += '\x02';
    out += static_cast<char>(status.session >> 8);
    out += static_cast<char>(status.session & 0xff);
    out += '\0'; // no extension words
    return out;
}

int PtyPrinter::slaveQueue() const {
    int waiting = 0;
    return ::ioctl(_slave.get(), FIONREAD, &waiting) == 0 ? waiting : -1;
}

void PtyPrinter::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(_pty.master(), bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void PtyPrinter::take(char byte) {
    switch (_state) {
    case State::Idle:
        if (byte == '\x1b') {
            _state = State::Command;
            _command.clear();
            ::tcflush(_slave.get(), TCIFLUSH); // the reply must be read alone
        }
        break;
    case State::Command:
        if (byte == '\r')
            _state = State::Zero;
        else
            _command += byte;
        break;
    // Any byte other than 0x00 is ignored, and the parser stays in this state until 0x00 arrives.
    case State::Zero: {
        if (byte != '\0')
            break;
        _state = State::Idle;
        std::string reply;
        bool silent;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _commands.push_back(_command);
            auto it = _replies.find(_command);
            // A command with no reply set is answered with the text ERR and the current status.
            reply = packet(it != _replies.end() ? it->second : "ERR", _status);
            silent = _silent;
        }
        if (!silent) {
            ::tcflush(_slave.get(), TCIFLUSH);
            send(reply);
        }
        break;
    }
    }
}

void PtyPrinter::run() {
    char buffer[4096];
    while (!_stop) {
        pollfd entry{_pty.master(), POLLIN, 0};
        if (::poll(&entry, 1, 5) > 0 && (entry.revents & POLLIN)) {
            const ssize_t n = ::read(_pty.master(), buffer, sizeof(buffer));
            if (n > 0) {
                std::lock_guard<std::mutex> lock(_mutex);
                _received.append(buffer, static_cast<std::size_t>(n));
            }
            for (ssize_t i = 0; i < n; ++i)
                take(buffer[i]);
        }
        bool silent;
        Status status;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            silent = _silent;
            status = _status;
        }
        // Queues a status packet only when no frame is in progress and the slave has nothing
        // waiting, so packets never pile up across iterations. A failed FIONREAD returns -1, and
        // then nothing is sent.
        if (!silent && _state == State::Idle && slaveQueue() == 0)
            send(packet("", status));
    }
}

} // namespace test
} // namespace qorvan
