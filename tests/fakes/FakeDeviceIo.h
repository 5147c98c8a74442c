#pragma once

#include "io/system/DeviceIo.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qorvan {
namespace fakes {

/// A device-I/O fake: records every call and answers through replaceable
/// handlers. By default opens give handle 100, transfers move all bytes,
/// control requests fill the output, and waits for a listener succeed.
class FakeDeviceIo : public DeviceIo {
public:
    struct Call {
        std::string operation; ///< "open", "wait", "read", "write", "control", "close"
        std::string path;
        int handle = -1;
        std::size_t size = 0;
        int timeoutMs = 0;
        unsigned long request = 0;
    };

    std::function<int(const std::string& path, IoAccess access, int& error)> onOpen;
    std::function<bool(const std::string& path, int timeoutMs)> onWaitForListener;
    std::function<int(int handle, void* buffer, std::size_t size, int timeoutMs, int& error)>
        onRead;
    std::function<int(int handle, const void* data, std::size_t size, int timeoutMs, int& error)>
        onWrite;
    std::function<int(int handle, unsigned long request, void* out, std::size_t outSize,
                      int timeoutMs, int& error)>
        onControl;

    int open(const std::string& path, IoAccess access, int& error) override;
    bool waitForListener(const std::string& path, int timeoutMs) override;
    int read(int handle, void* buffer, std::size_t size, int timeoutMs, int& error) override;
    int write(int handle, const void* data, std::size_t size, int timeoutMs, int& error) override;
    int control(int handle, unsigned long request, void* out, std::size_t outSize, int timeoutMs,
                int& error) override;
    void close(int handle) override;

    std::vector<Call> calls() const;
    /// The calls of one operation.
    std::vector<Call> calls(const std::string& operation) const;

private:
    void record(Call call);

    mutable std::mutex _mutex;
    std::vector<Call> _calls;
};

/// Installs a device-I/O implementation for its lifetime.
class ScopedDeviceIo {
public:
    explicit ScopedDeviceIo(std::shared_ptr<DeviceIo> io) { DeviceIo::setCurrent(std::move(io)); }
    ~ScopedDeviceIo() { DeviceIo::setCurrent(nullptr); }
    ScopedDeviceIo(const ScopedDeviceIo&) = delete;
    ScopedDeviceIo& operator=(const ScopedDeviceIo&) = delete;
};

} // namespace fakes
} // namespace qorvan
