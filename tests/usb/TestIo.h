#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace qorvan {
namespace test {

/// A file descriptor closed on destruction.
class ScopedFd {
public:
    explicit ScopedFd(int fd = -1) : _fd(fd) {}
    ~ScopedFd() { reset(); }
    ScopedFd(ScopedFd&& other) noexcept : _fd(other.release()) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    int get() const { return _fd; }
    int release() {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }

private:
    int _fd;
};

/// The number of open descriptors of this process.
inline int openFdCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(dir);
        --count; // the directory stream itself
    }
    return count;
}

/// A pseudo-terminal in raw mode. The slave side stays open here too, so
/// that the terminal keeps its settings and buffered bytes while others open
/// and close its path.
class PtyPair {
public:
    PtyPair() {
        _master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (_master.get() < 0 || ::grantpt(_master.get()) != 0 || ::unlockpt(_master.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        char name[128] = {};
        if (::ptsname_r(_master.get(), name, sizeof(name)) != 0)
            throw std::runtime_error("no pseudo-terminal name");
        _slavePath = name;
        _slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios settings{};
        if (_slave.get() < 0 || ::tcgetattr(_slave.get(), &settings) != 0)
            throw std::runtime_error("pseudo-terminal slave unusable");
        ::cfmakeraw(&settings);
        ::tcsetattr(_slave.get(), TCSANOW, &settings);
    }

    int master() const { return _master.get(); }
    const std::string& slavePath() const { return _slavePath; }
    /// The other side goes away (as a printer unplugged).
    void closeMaster() { _master.reset(); }

private:
    ScopedFd _master;
    ScopedFd _slave;
    std::string _slavePath;
};

/// A temporary directory removed with its files on destruction.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/qorvan-usb-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("no temporary directory");
        _path = pattern;
    }
    ~TempDir() {
        const std::string command = "rm -rf '" + _path + "'";
        (void)std::system(command.c_str());
    }
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

/// A listening local stream socket.
inline ScopedFd listenUnix(const std::string& path, int backlog) {
    ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd.get() < 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd.get(), backlog) != 0)
        throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
    return fd;
}

/// A non-blocking connection attempt; -1 with errno set when refused.
inline int connectUnixNonBlocking(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

/// Sets an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : _name(name) {
        if (const char* old = std::getenv(name)) {
            _had = true;
            _old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (_had)
            ::setenv(_name, _old.c_str(), 1);
        else
            ::unsetenv(_name);
    }

private:
    const char* _name;
    bool _had = false;
    std::string _old;
};

} // namespace test
} // namespace qorvan
