/*
 * Serves a simulated printer's raw TCP port. start() binds a listening socket and starts a
 * background thread that accepts connections and hands each one to its own detached thread running
 * _serve. The accept loop closes and reopens the listening socket as the printer's reachability
 * changes, so connections are refused while it is unreachable. _serve feeds received bytes to a
 * FrameParser, runs each completed command through a CommandInterpreter and sends its reply, and
 * answers a connection that ends without any command with a status-only reply. The buffer room of
 * a large frame passes from one connection to the next through _room, guarded by _roomMutex.
 */
#include "TcpEndpoint.h"

#include "CommandInterpreter.h"
#include "FrameParser.h"
#include "Net.h"
#include "Printer.h"
#include "SimClock.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace printersim {

TcpEndpoint::TcpEndpoint(Printer& printer) : _printer(printer) {}

TcpEndpoint::~TcpEndpoint() {
    stop();
}

// Host, port and reachability are read under the printer's lock; listenTcp takes _port by
// reference, and the value it leaves there is stored back into the settings.
bool TcpEndpoint::start(std::string& error) {
    bool reachable = false;
    {
        std::lock_guard<std::mutex> lock(_printer.mutex());
        _host = _printer.settings().host;
        _port = _printer.settings().port;
        reachable = _printer.reachable(nowMs());
    }
    _listenFd = Net::listenTcp(_host, _port, 64, error);
    if (_listenFd < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(_printer.mutex());
        _printer.settings().port = _port;
    }
    // Binding comes first even when the printer is unreachable, so bind errors are still reported
    // and the port is fixed; _run listens again on that port once the printer is reachable.
    if (!reachable) {
        ::close(_listenFd);
        _listenFd = -1;
    }
    _thread = std::thread([this] { _run(); });
    return true;
}

// _stop is set before the join so that _run leaves its loop within one 20 ms wait; only the accept
// thread is joined, and serving threads keep running.
void TcpEndpoint::stop() {
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    if (_listenFd >= 0) {
        ::close(_listenFd);
        _listenFd = -1;
    }
}

bool TcpEndpoint::_reachable() {
    std::lock_guard<std::mutex> lock(_printer.mutex());
    return _printer.reachable(nowMs());
}

// The kept room goes to one caller only; connections that start after it was taken begin without
// it.
std::string TcpEndpoint::_takeRoom() {
    std::lock_guard<std::mutex> lock(_roomMutex);
    return std::move(_room);
}

void TcpEndpoint::_keepRoom(std::string& frame) {
    // Only downloads are worth keeping, and no more than a recorder keeps.
    if (frame.capacity() < kKeepRoomFrom || frame.capacity() > Recorder::kCap)
        return;
    // Only a frame with more capacity than the kept room replaces it, so _room holds the largest
    // recent buffer: a 3 MiB frame replaces a kept 2 MiB room, a 1.5 MiB frame does not.
    std::lock_guard<std::mutex> lock(_roomMutex);
    if (frame.capacity() > _room.capacity())
        _room = std::move(frame);
}

// Reachability is checked on every pass; listen errors are ignored and retried after 20 ms, and
// the 20 ms readable wait bounds how long stop() waits for this thread.
void TcpEndpoint::_run() {
    while (!_stop) {
        const bool reachable = _reachable();
        if (!reachable && _listenFd >= 0) {
            ::close(_listenFd);
            _listenFd = -1;
        } else if (reachable && _listenFd < 0) {
            std::string error;
            // A local copy, so that re-listening cannot change _port.
            int port = _port;
            _listenFd = Net::listenTcp(_host, port, 64, error);
        }
        if (_listenFd < 0) {
            sleepMs(20);
            continue;
        }
        if (!Net::waitReadable(_listenFd, 20))
            continue;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::thread([this, fd] { _serve(fd); }).detach();
    }
}

void TcpEndpoint::_serve(int fd) {
    Recorder& rec = _printer.recorder();
    rec.addConnection("tcp");
    CommandInterpreter interpreter(_printer);
    // The parser starts with the room a previous large download left behind; the RoomKeeper below
    // hands it back on every return path.
    FrameParser parser(_takeRoom());
    // However the connection ends, the room goes back for the next one.
    struct RoomKeeper {
        TcpEndpoint& endpoint;
        FrameParser& parser;
        ~RoomKeeper() {
            std::string room = parser.takeRoom();
            endpoint._keepRoom(room);
        }
    } keeper{*this, parser};
    bool answered = false;
    bool silent = false;
    char buf[65536];
    std::vector<std::string> commands;
    // The printer may have gone unreachable between accept and now; the connection is then aborted
    // rather than served.
    if (!_reachable()) {
        Net::abort(fd);
        return;
    }
    for (;;) {
        if (!Net::waitReadable(fd, kIdleMs))
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A receive error other than EINTR and an orderly end both finish the connection here.
        if (n <= 0) {
            if (n == 0 && parser.inDownload()) {
                // The client ended before the announced size arrived.
                _printer.recorder().addCommand("tcp", "Df (incomplete)");
                Net::sendAll(fd, interpreter.wire("ERROR DOWNLOAD LENGTH"));
                break;
            }
            // A client that closes after part of a frame, or after any command was answered, gets
            // no status reply.
            if (n == 0 && !answered && !parser.inFrame()) {
                // End of a request without a command: a status read.
                const Reply reply = interpreter.statusRead();
                if (reply.hangUp) {
                    ::close(fd);
                    return;
                }
                silent = reply.silent;
                if (!silent) {
                    sleepMs(reply.delayMs);
                    Net::sendAll(fd, interpreter.wire(std::string()));
                }
            }
            // A printer that does not answer keeps the connection open
            // until the client gives up (bounded).
            for (int64_t until = nowMs() + kIdleMs; silent && nowMs() < until;) {
                // Polled every 50 ms for at most kIdleMs (60 s); the wait ends early once the
                // interpreter is no longer silent.
                sleepMs(50);
                silent = interpreter.stillSilent();
            }
            break;
        }
        if (!_reachable()) {
            // Went off while this connection was open: it is gone.
            Net::abort(fd);
            return;
        }
        // Raw bytes are recorded before parsing, so incomplete frames are recorded too.
        rec.addBytes("tcp", buf, static_cast<std::size_t>(n));
        commands.clear();
        parser.feed(buf, static_cast<std::size_t>(n), commands);
        if (parser.inDownload()) {
            int64_t dropAfter;
            {
                std::lock_guard<std::mutex> lock(_printer.mutex());
                dropAfter = _printer.settings().faults.dropDownloadAfter;
            }
            // A negative dropDownloadAfter disables the fault; with 1000, the connection is
            // aborted as soon as the download frame holds 1000 bytes or more.
            if (dropAfter >= 0 && static_cast<int64_t>(parser.frameBytes()) >= dropAfter) {
                Net::abort(fd);
                return;
            }
        }
        for (std::string& command : commands) {
            // Commands run in the order completed; a silent reply sends nothing, but later
            // commands in the same chunk still run.
            const Reply reply = interpreter.execute(command, "tcp");
            _keepRoom(command);
            answered = true;
            if (reply.hangUp) {
                ::close(fd);
                return;
            }
            if (reply.silent) {
                silent = true;
                continue;
            }
            sleepMs(reply.delayMs);
            if (!Net::sendAll(fd, interpreter.wire(reply.text))) {
                ::close(fd);
                return;
            }
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace printersim
