#pragma once
// A transport whose printer lives in the test: it records every raw write
// and answers each framed command with a scripted reply followed by the
// printer's status block, as printers on TCP and USB do.

#include "io/QorConnectionIo.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

class ScriptedPrinterIo : public QorConnectionIo {
public:
    /// Answers one command (without framing); the default answers "OK".
    using Handler = std::function<std::string(const std::string& command)>;

    ScriptedPrinterIo() : QorConnectionIo("scripted://printer") {}

    std::wstring displayName() const override { return L"scripted"; }
    bool open() override { return _opened = true; }
    bool isOpen() const override { return _opened; }
    void close() override { _opened = false; }

    int internalWrite(const char* data, int size, int) override {
        ++writes;
        if (down)
            return -1;
        wire.append(data, static_cast<std::size_t>(size));
        _pending.append(data, static_cast<std::size_t>(size));
        return size;
    }

    int internalRead(char* buffer, int size, int) override {
        ++reads;
        if (down)
            return -1;
        std::string reply;
        if (!_pending.empty()) {
            // One frame: ESC, command, CR, then the separate 0x00 byte.
            std::string command = _pending;
            _pending.clear();
            if (!command.empty() && command.front() == '\x1b')
                command.erase(0, 1);
            if (!command.empty() && command.back() == '\0')
                command.pop_back();
            if (!command.empty() && command.back() == '\r')
                command.pop_back();
            commands.push_back(command);
            reply = answer(command);
        }
        std::string bytes = reply;
        bytes += '\0';
        if (blocks) {
            bytes += std::string(2, '\0');
            bytes += block();
        }
        const int n = static_cast<int>(std::min<std::size_t>(bytes.size(), size));
        std::memcpy(buffer, bytes.data(), static_cast<std::size_t>(n));
        setReplyStatus(buffer, n);
        return n;
    }

    /// The binary status block of the printer's current words.
    std::string block() const {
        std::string b(1, '\x10');
        for (const uint32_t word : {cfg.load(), inf.load(), def.load(), err.load()})
            for (int shift = 24; shift >= 0; shift -= 8)
                b += static_cast<char>((word >> shift) & 0xFF);
        b += '\x02';
        const uint16_t session = printerSession;
        b += static_cast<char>(session >> 8);
        b += static_cast<char>(session & 0xFF);
        b += '\0';
        return b;
    }

    /// The printer's answer, with its own handling of reservations.
    std::string answer(const std::string& command) {
        if (command.rfind("Psid;", 0) == 0 && honourSessions) {
            const int number = std::atoi(command.c_str() + 5);
            if (number == 0) {
                printerSession = 0;
                return "OK";
            }
            if (printerSession != 0 && printerSession != number)
                return "ERROR";
            printerSession = static_cast<uint16_t>(number);
            return "OK";
        }
        return handler ? handler(command) : std::string("OK");
    }

    /// Commands that reached the printer, in order.
    std::vector<std::string> commands;
    /// Every byte written.
    std::string wire;
    Handler handler;
    // The printer's side may change from another thread while a call runs.
    std::atomic<bool> down{false};  ///< raw reads and writes fail
    std::atomic<bool> blocks{true}; ///< replies carry a status block
    bool honourSessions = true;
    std::atomic<uint32_t> cfg{0}, inf{0}, def{0}, err{0};
    std::atomic<uint16_t> printerSession{0};
    int writes = 0;
    int reads = 0;

private:
    bool _opened = false;
    std::string _pending;
};

} // namespace test
} // namespace qorvan
