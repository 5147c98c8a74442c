#include "io/FileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvan {

bool readFileBytes(const std::string& path, std::string& bytes, std::size_t offset,
                   std::size_t tail) {
    bytes.clear();
    // Opened without blocking, so that a FIFO or a device node cannot hold
    // the caller in open(); only a regular file is read, in blocking mode.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        try {
            const std::size_t expected = static_cast<std::size_t>(st.st_size);
            bytes.reserve(offset + expected + tail);
            bytes.resize(offset + expected);
            std::size_t got = offset;
            ok = true;
            for (;;) {
                if (got == bytes.size()) {
                    // The expected size is in: one small read tells the end
                    // from a file that grew meanwhile, so that the buffer is
                    // regrown (copied) only in that rare case.
                    char probe[4096];
                    ssize_t n;
                    do {
                        n = ::read(fd, probe, sizeof probe);
                    } while (n < 0 && errno == EINTR);
                    if (n < 0)
                        ok = false;
                    if (n <= 0)
                        break;
                    bytes.append(probe, static_cast<std::size_t>(n));
                    got += static_cast<std::size_t>(n);
                    bytes.resize(bytes.size() + 65536);
                    continue;
                }
                const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            bytes.resize(got);
        } catch (const std::bad_alloc&) {
            ok = false;
        } catch (const std::length_error&) {
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        std::string().swap(bytes);
    return ok;
}

} // namespace qorvan
