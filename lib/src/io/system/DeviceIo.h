#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qorvan {

/// Access requested when a device path is opened.
enum class IoAccess { Read, Write, ReadWrite };

/// Device and pipe I/O of the operating system: open a device node, a file
/// or a local stream socket, and move bytes over it within a time-out.
///
/// Every transfer blocks for at most its time-out (in milliseconds, taken as
/// given: the caller applies its defaults) and is over when the call returns.
/// Results are a byte count (0 or more) or a negative code:
/// -1 the request failed at once, -2 the device signalled readiness but the
/// transfer then failed, -3 the time-out passed, -4 the wait itself failed.
/// On failure the error number (errno values) is stored in error.
class DeviceIo {
public:
    virtual ~DeviceIo();

    /// Opens the path: a local stream socket is connected, anything else is
    /// opened with the access. Returns a handle (>= 0) or -1 with error set;
    /// EAGAIN means that the socket's listener is busy (its queue is full).
    virtual int open(const std::string& path, IoAccess access, int& error) = 0;

    /// Waits up to timeoutMs for the listener of a busy socket; false when
    /// there is nothing left to wait for (the path is no socket any more).
    virtual bool waitForListener(const std::string& path, int timeoutMs) = 0;

    /// Reads up to size bytes.
    virtual int read(int handle, void* buffer, std::size_t size, int timeoutMs, int& error) = 0;

    /// Writes size bytes.
    virtual int write(int handle, const void* data, std::size_t size, int timeoutMs,
                      int& error) = 0;

    /// A device control request that takes no input and fills up to outSize
    /// bytes of out; returns the number of bytes the request fills.
    virtual int control(int handle, unsigned long request, void* out, std::size_t outSize,
                        int timeoutMs, int& error) = 0;

    /// Releases the handle.
    virtual void close(int handle) = 0;

    /// The implementation in use: the one installed by setCurrent if any,
    /// else the emulated system's when QORVAN_SYSTEM is set, else POSIX.
    static std::shared_ptr<DeviceIo> current();

    /// Installs an implementation (tests); null goes back to the default.
    static void setCurrent(std::shared_ptr<DeviceIo> io);
};

} // namespace qorvan
