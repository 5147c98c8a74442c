#pragma once

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

/// The emulated USB printer seen from a client: one transfer each (open the
/// device, move the bytes, close it), as the library's device helpers do.
struct UsbDevice {
    std::string path;

    bool write(const std::string& bytes) const {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (k <= 0)
                break;
            done += static_cast<std::size_t>(k);
        }
        ::close(fd);
        return done == bytes.size();
    }

    /// Reads what one read delivers within the time-out ("" on time-out).
    std::string read(int timeoutMs = 5000) const {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return std::string();
        std::string out;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) > 0) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                out.assign(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }

    /// A command as the library sends it: the frame in pieces of 4096
    /// bytes, the 0x00 byte, a pause, then one read.
    std::string command(const std::string& command) const {
        const std::string frame = "\x1B" + command + "\r";
        for (std::size_t at = 0; at < frame.size(); at += 4096)
            if (!write(frame.substr(at, 4096)))
                return std::string();
        if (!write(std::string(1, '\0')))
            return std::string();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return read();
    }

    bool exists() const {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
};
