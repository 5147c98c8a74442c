#include "UsbEndpoint.h"

#include "CommandInterpreter.h"
#include "FrameParser.h"
#include "Net.h"
#include "Printer.h"
#include "SimClock.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace printersim {

namespace {
/// After a write, the reply needs a moment to reach the device's queue;
/// no status is put behind it in that time.
const int64_t kSettleMs = 100;
} // namespace

UsbEndpoint::UsbEndpoint(Printer& printer) : _printer(printer) {}

UsbEndpoint::~UsbEndpoint() {
    stop();
}

bool UsbEndpoint::start(std::string& error) {
    {
        std::lock_guard<std::mutex> lock(_printer.mutex());
        _linkPath = _printer.settings().usbPath;
    }
    _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (::ptsname_r(_master, name, sizeof name) != 0) {
        error = "ptsname failed";
        return false;
    }
    _device = name;
    // The endpoint keeps the device open itself, so that a client closing
    // its last descriptor does not hang the line up.
    _slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_slave < 0) {
        error = _device + ": " + std::strerror(errno);
        return false;
    }
    termios t{};
    ::tcgetattr(_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(_slave, TCSANOW, &t);
    ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);

    try {
        Poco::Path parent(_linkPath);
        parent.makeParent();
        Poco::File(parent).createDirectories();
    } catch (const Poco::Exception& e) {
        error = _linkPath + ": " + e.displayText();
        return false;
    }
    ::unlink(_linkPath.c_str());
    bool reachable;
    {
        std::lock_guard<std::mutex> lock(_printer.mutex());
        reachable = _printer.reachable(nowMs());
    }
    if (reachable) {
        if (::symlink(_device.c_str(), _linkPath.c_str()) != 0) {
            error = _linkPath + ": " + std::strerror(errno);
            return false;
        }
        _linked = true;
    }
    _thread = std::thread([this] { _run(); });
    return true;
}

void UsbEndpoint::stop() {
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    _link(false);
    if (_slave >= 0)
        ::close(_slave);
    if (_master >= 0)
        ::close(_master);
    _slave = _master = -1;
}

void UsbEndpoint::_link(bool present) {
    if (present == _linked || _linkPath.empty())
        return;
    if (present) {
        ::unlink(_linkPath.c_str());
        _linked = ::symlink(_device.c_str(), _linkPath.c_str()) == 0;
    } else {
        ::unlink(_linkPath.c_str());
        _linked = false;
    }
}

std::size_t UsbEndpoint::_waitingBytes() const {
    int n = 0;
    if (::ioctl(_slave, FIONREAD, &n) != 0)
        return 0;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void UsbEndpoint::_put(const std::string& bytes) {
    std::size_t done = 0;
    const int64_t until = nowMs() + 5000;
    while (done < bytes.size() && nowMs() < until) {
        const ssize_t k = ::write(_master, bytes.data() + done, bytes.size() - done);
        if (k > 0) {
            done += static_cast<std::size_t>(k);
        } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            sleepMs(5);
        } else {
            return;
        }
    }
}

void UsbEndpoint::_run() {
    CommandInterpreter interpreter(_printer);
    FrameParser parser;
    int64_t lastWrite = 0;
    std::string beacon;         // the status last put on the line
    bool beaconWaiting = false; // ... and nothing else was put after it
    bool wasReachable = _linked;
    char buf[65536];
    std::vector<std::string> commands;
    while (!_stop) {
        const int64_t now = nowMs();
        bool reachable, legacy, silent;
        int64_t dropAfter;
        {
            std::lock_guard<std::mutex> lock(_printer.mutex());
            reachable = _printer.reachable(now);
            legacy = _printer.settings().legacy;
            silent =
                _printer.settings().faults.noReply || _printer.settings().faults.closeWithoutReply;
            dropAfter = _printer.settings().faults.dropDownloadAfter;
        }
        if (reachable != wasReachable) {
            // Gone or back: a status waiting for the host is lost. What the
            // host wrote is not flushed but read (and dropped while gone): a
            // flush frees room on the line without waking a writer waiting
            // for it, which then sleeps until its own time-out and sends the
            // rest of a cut download once the printer is back.
            ::tcflush(_slave, TCIFLUSH);
            parser.reset();
            beaconWaiting = false;
            wasReachable = reachable;
        }
        _link(reachable);

        // Keep a status waiting for a status read, and keep it current.
        if (reachable && !legacy && !silent && !parser.inFrame() && now - lastWrite > kSettleMs) {
            const std::size_t waiting = _waitingBytes();
            const std::string status = interpreter.wire(std::string());
            const bool stale = beaconWaiting && waiting == beacon.size() && status != beacon;
            if (waiting == 0 || stale) {
                if (stale)
                    ::tcflush(_slave, TCIFLUSH);
                _put(status);
                beacon = status;
                beaconWaiting = true;
                lastWrite = nowMs();
            }
        }

        pollfd p{_master, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::read(_master, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
                break;
            if (n < 0 && errno == EIO)
                sleepMs(20);
            continue;
        }
        if (!reachable)
            continue; // nobody listens on a device that is gone
        _printer.recorder().addBytes("usb", buf, static_cast<std::size_t>(n));
        const bool wasIdle = !parser.inFrame();
        commands.clear();
        parser.feed(buf, static_cast<std::size_t>(n), commands);
        if (wasIdle && (parser.inFrame() || !commands.empty())) {
            // A command begins: the waiting status is not its reply.
            ::tcflush(_slave, TCIFLUSH);
            beaconWaiting = false;
        }
        if (parser.inDownload() && dropAfter >= 0 &&
            static_cast<int64_t>(parser.frameBytes()) >= dropAfter) {
            // The device drops off the bus in the middle of the download.
            parser.reset();
            std::lock_guard<std::mutex> lock(_printer.mutex());
            _printer.startRestart(nowMs());
            continue;
        }
        for (const std::string& command : commands) {
            const Reply reply = interpreter.execute(command, "usb");
            if (reply.silent || reply.hangUp)
                continue;
            sleepMs(reply.delayMs);
            ::tcflush(_slave, TCIFLUSH);
            _put(interpreter.wire(reply.text));
            beaconWaiting = false;
            lastWrite = nowMs();
        }
    }
}

} // namespace printersim
