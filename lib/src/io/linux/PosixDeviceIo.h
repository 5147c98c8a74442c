#pragma once

#include "io/system/DeviceIo.h"

namespace qorvan {

/// Device I/O on POSIX file descriptors.
///
/// Paths are opened non-blocking, without becoming the controlling terminal
/// and closed on exec; a local stream socket is connected instead. Each
/// transfer tries at once and then polls for the rest of its time-out, so it
/// is over when the call returns; a write to a device also waits (within its
/// time-out) until the device has sent what it accepted, since closing the
/// device right away would cancel that transfer. Writes never raise SIGPIPE: sockets are
/// written with MSG_NOSIGNAL, other descriptors with SIGPIPE held back for
/// the calling thread, and a vanished peer gives an error.
///
/// Device control requests run synchronously; the driver bounds them (the
/// printer class driver answers its status request within 5 s). Only
/// requests whose output size is known are issued, so that the kernel never
/// writes past the caller's buffer.
class PosixDeviceIo : public DeviceIo {
public:
    int open(const std::string& path, IoAccess access, int& error) override;
    bool waitForListener(const std::string& path, int timeoutMs) override;
    int read(int handle, void* buffer, std::size_t size, int timeoutMs, int& error) override;
    int write(int handle, const void* data, std::size_t size, int timeoutMs, int& error) override;
    int control(int handle, unsigned long request, void* out, std::size_t outSize, int timeoutMs,
                int& error) override;
    void close(int handle) override;

    /// The number of bytes a request fills, or 0 when it is not known.
    static std::size_t outputSizeOf(unsigned long request);
};

} // namespace qorvan
