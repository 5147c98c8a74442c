#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace printersim {

class Printer;

/// A printer's emulated USB device: a pseudo-terminal in raw mode whose
/// slave side is reached through a symbolic link at the configured path.
/// A client opens the link, writes framed commands, and reads replies
/// with their status block, as on a USB printer-class device.
///
/// Because nobody can see a client's read on a device, the endpoint keeps
/// a status-only reply waiting whenever nothing else is: a read without a
/// command (a status read) then returns it. When a command begins, the
/// waiting status is discarded so that the command's reply comes alone.
/// While the printer is unreachable the link is removed.
class UsbEndpoint {
public:
    explicit UsbEndpoint(Printer& printer);
    ~UsbEndpoint();

    /// Opens the pseudo-terminal and makes the link.
    bool start(std::string& error);

    /// Stops and removes the link.
    void stop();

    /// The printer it serves.
    const Printer* printer() const { return &_printer; }

    /// The pseudo-terminal behind the link.
    const std::string& device() const { return _device; }

private:
    void _run();
    void _link(bool present);
    std::size_t _waitingBytes() const;
    void _put(const std::string& bytes);

    Printer& _printer;
    std::string _linkPath;
    std::string _device;
    int _master = -1;
    int _slave = -1;
    bool _linked = false;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace printersim
