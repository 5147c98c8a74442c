#pragma once

#include <string>

namespace qorvan {
namespace sys {

/// Finds the device path of the USB printer behind a spooler port.
class UsbPathResolver {
public:
    virtual ~UsbPathResolver() = default;

    /// 1 and the path when found; 0 and path untouched otherwise.
    virtual int find(const std::string& portName, const std::string& driverName,
                     std::string& path) = 0;
};

} // namespace sys
} // namespace qorvan
