/*
 * Implements descriptor I/O through small helpers. waitFor bounds every wait by one steady-clock
 * deadline, and readOnce and writeOnce retry only signal interruptions. kindOf separates sockets,
 * character devices and other descriptors so that write can pick send or write(2) and decide on
 * the final drain wait. Each transfer first tries without waiting and polls only when the
 * descriptor would block, so the result tells an immediate failure (-1) from one after a wait
 * (-2).
 */
#include "io/linux/PosixDeviceIo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qorvan {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), INT_MAX)) : 0;
}

enum class Wait { Ready, TimedOut, Failed };

// Polls for the events until the deadline, retrying after signals.
Wait waitFor(int fd, short events, Clock::time_point deadline, int& error) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int left = remainingMs(deadline);
        // The time left is recomputed on each round, so a retry after EINTR never waits past the
        // deadline.
        const int n = ::poll(&entry, 1, left);
        if (n > 0) {
            if (entry.revents & POLLNVAL) {
                error = EBADF;
                return Wait::Failed;
            }
            return Wait::Ready; // readiness, hang-up or error: the transfer tells which
        }
        if (n == 0) {
            if (remainingMs(deadline) > 0)
                continue; // poll rounds down; wait out the last fraction
            return Wait::TimedOut;
        }
        if (errno != EINTR) {
            error = errno;
            return Wait::Failed;
        }
    }
}

enum class Kind { Socket, Device, Other };

Kind kindOf(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return Kind::Other;
    if (S_ISSOCK(info.st_mode))
        return Kind::Socket;
    return S_ISCHR(info.st_mode) ? Kind::Device : Kind::Other;
}

// write(2) with SIGPIPE held back: a pipe without reader gives EPIPE and the
// signal it raised is taken off the thread's pending set again.
ssize_t writeWithoutSigpipe(int fd, const void* data, std::size_t size) {
    sigset_t pipeSet, previous;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // Blocking SIGPIPE keeps a SIGPIPE raised by the write pending instead of delivered. The
    // pending set is checked before the write so that a SIGPIPE already pending from elsewhere is
    // not consumed.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    const int saved = errno;

    // Only in this case did this write raise the pending SIGPIPE. sigtimedwait with a zero
    // time-out removes it without waiting and retries only on EINTR.
    if (n < 0 && saved == EPIPE && !alreadyPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return n;
}

ssize_t writeOnce(int fd, bool socket, const void* data, std::size_t size) {
    if (!socket)
        return writeWithoutSigpipe(fd, data, size);
    ssize_t n;
    do {
        n = ::send(fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t readOnce(int fd, void* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

int connectSocket(const std::string& path, int& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL copied below; with Linux's 108-byte sun_path, a
    // path of 107 characters is the longest accepted.
    if (path.size() >= sizeof(address.sun_path)) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Because the socket is non-blocking, connect to a listener whose backlog is full fails with
    // EAGAIN instead of blocking. That error is returned as is, as the busy-listener result
    // described for open.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result < 0 && errno == EINTR);
    if (result == 0)
        return fd;

    error = errno;
    if (error == EINPROGRESS) {
        // Not expected for local sockets; give the connection a short bound.
        if (waitFor(fd, POLLOUT, Clock::now() + std::chrono::seconds(5), error) == Wait::Ready) {
            socklen_t length = sizeof(error);
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                return fd;
        } else if (error == EINPROGRESS) {
            error = ETIMEDOUT;
        }
    }
    ::close(fd);
    return -1;
}

int openFlags(IoAccess access) {
    switch (access) {
    case IoAccess::Read:
        return O_RDONLY;
    case IoAccess::Write:
        return O_WRONLY;
    case IoAccess::ReadWrite:
        break;
    }
    return O_RDWR;
}

} // namespace

int PosixDeviceIo::open(const std::string& path, IoAccess access, int& error) {
    error = 0;
    struct stat info;
    // Only a path that stat reports as a socket right now is connected. An empty path skips the
    // stat and fails in the open below.
    if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        return connectSocket(path, error);

    int fd;
    do {
        fd = ::open(path.c_str(), openFlags(access) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        error = errno;
    return fd;
}

bool PosixDeviceIo::waitForListener(const std::string& path, int timeoutMs) {
    // A listener gives no sign when its queue drains: wait, then let the
    // caller try again while the socket is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
    struct stat info;
    // True only while the path still exists and is a socket; a removed or replaced path ends the
    // caller's retries.
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

int PosixDeviceIo::read(int handle, void* buffer, std::size_t size, int timeoutMs, int& error) {
    error = 0;
    // A null buffer is allowed only with size 0. The handle is tested first, so with both faults
    // the error is EBADF.
    if (handle < 0 || (!buffer && size > 0)) {
        error = handle < 0 ? EBADF : EINVAL;
        return -1;
    }
    if (size == 0)
        return 0;
    // The cap at INT_MAX keeps every byte count inside the int result; a larger request transfers
    // at most that much.
    size = std::min<std::size_t>(size, INT_MAX);

    // First try without waiting: data already there, or 0 at end of file, returns at once before
    // any deadline is set.
    ssize_t n = readOnce(handle, buffer, size);
    if (n >= 0)
        return static_cast<int>(n);
    if (!wouldBlock(errno)) {
        error = errno;
        return -1;
    }
    // The deadline starts only once the first try would block. A negative time-out counts as 0,
    // which gives a single poll that returns -3 unless data is ready.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        switch (waitFor(handle, POLLIN, deadline, error)) {
        case Wait::TimedOut:
            error = ETIMEDOUT;
            return -3;
        case Wait::Failed:
            return -4;
        case Wait::Ready:
            break;
        }
        n = readOnce(handle, buffer, size);
        if (n >= 0)
            return static_cast<int>(n);
        if (!wouldBlock(errno)) {
            error = errno;
            return -2;
        }
    }
}

int PosixDeviceIo::write(int handle, const void* data, std::size_t size, int timeoutMs,
                         int& error) {
    error = 0;
    if (handle < 0 || (!data && size > 0)) {
        error = handle < 0 ? EBADF : EINVAL;
        return -1;
    }
    if (size == 0)
        return 0;
    size = std::min<std::size_t>(size, INT_MAX);

    // The kind is looked up once per call. Sockets are written with send, and only character
    // devices get the drain wait at the end.
    const Kind kind = kindOf(handle);
    const bool socket = kind == Kind::Socket;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // One deadline covers every partial write and the final drain wait; for example, with 1000 ms
    // and 800 ms spent writing, 200 ms remain for the drain.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::size_t written = 0;
    bool waited = false;
    while (written < size) {
        const ssize_t n = writeOnce(handle, socket, bytes + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        // A write of 0 bytes or EAGAIN falls through to the poll. Any other error ends the call:
        // -1 if no wait has happened yet, -2 after one.
        if (n < 0 && !wouldBlock(errno)) {
            error = errno;
            return waited ? -2 : -1;
        }
        switch (waitFor(handle, POLLOUT, deadline, error)) {
        case Wait::TimedOut:
            error = ETIMEDOUT;
            return -3;
        case Wait::Failed:
            return -4;
        case Wait::Ready:
            waited = true;
            break;
        }
    }
    // A device may still be sending what it accepted (the printer class
    // driver reports writable only once its transfer is done), and closing it
    // would cancel that: the write is over when the device is writable again.
    if (kind == Kind::Device) {
        switch (waitFor(handle, POLLOUT, deadline, error)) {
        case Wait::TimedOut:
            error = ETIMEDOUT;
            return -3;
        case Wait::Failed:
            return -4;
        case Wait::Ready:
            break;
        }
    }
    return static_cast<int>(written);
}

std::size_t PosixDeviceIo::outputSizeOf(unsigned long request) {
    // LPGETSTATUS is an old-style request number with no direction or size bits, so its int output
    // is known only through this case.
    if (request == LPGETSTATUS)
        return sizeof(int);
    // For encoded requests the kernel fills _IOC_SIZE bytes only when the read bit is set;
    // write-only and no-data requests give 0, and control refuses them.
    if (_IOC_DIR(request) & _IOC_READ)
        return _IOC_SIZE(request);
    return 0;
}

int PosixDeviceIo::control(int handle, unsigned long request, void* out, std::size_t outSize,
                           int /*timeoutMs*/, int& error) {
    error = 0;
    const std::size_t needed = outputSizeOf(request);
    if (handle < 0) {
        error = EBADF;
        return -1;
    }
    // out must hold the whole output. A larger buffer is accepted, but only the needed bytes are
    // filled and counted in the result.
    if (needed == 0 || !out || outSize < needed) {
        error = EINVAL;
        return -1;
    }
    int result;
    do {
        result = ::ioctl(handle, request, out);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        error = errno;
        return -1;
    }
    return static_cast<int>(needed);
}

void PosixDeviceIo::close(int handle) {
    if (handle >= 0)
        ::close(handle); // no retry after EINTR: the descriptor is gone either way
}

} // namespace qorvan
