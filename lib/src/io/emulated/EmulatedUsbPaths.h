#pragma once

#include "io/emulated/EmulatedSystem.h"
#include "io/system/UsbPathResolver.h"

#include <memory>
#include <vector>

namespace qorvan {
namespace emulated {

/// USB device paths of the emulated system: its "usb" section lists devices
/// with their spooler port, driver name and device path.
class EmulatedUsbPaths : public sys::UsbPathResolver {
public:
    /// system may be null: no device is then found.
    explicit EmulatedUsbPaths(std::shared_ptr<EmulatedSystem> system);

    /// The first device on that port whose driver is the given one (any
    /// driver when the given name is empty).
    int find(const std::string& portName, const std::string& driverName,
             std::string& path) override;

private:
    struct Device {
        std::string port;
        std::string driver;
        std::string path;
    };
    std::vector<Device> _devices;
};

} // namespace emulated
} // namespace qorvan
