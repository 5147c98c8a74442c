#include "io/system/DeviceIo.h"

#include "io/emulated/EmulatedDeviceIo.h"
#include "io/emulated/EmulatedSystem.h"
#include "io/linux/PosixDeviceIo.h"

#include <mutex>

namespace qorvan {

namespace {

std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DeviceIo>& installed() {
    static std::shared_ptr<DeviceIo> io;
    return io;
}

} // namespace

DeviceIo::~DeviceIo() = default;

std::shared_ptr<DeviceIo> DeviceIo::current() {
    {
        std::lock_guard<std::mutex> lock(currentMutex());
        if (installed())
            return installed();
    }
    // The environment is read on every call so that a program (or a test)
    // that sets QORVAN_SYSTEM later still reaches the emulated devices.
    if (auto path = emulated::EmulatedSystem::configuredPath())
        return std::make_shared<EmulatedDeviceIo>(*path);
    static const auto posix = std::make_shared<PosixDeviceIo>();
    return posix;
}

void DeviceIo::setCurrent(std::shared_ptr<DeviceIo> io) {
    std::lock_guard<std::mutex> lock(currentMutex());
    installed() = std::move(io);
}

} // namespace qorvan
