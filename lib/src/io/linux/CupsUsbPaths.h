#pragma once

#include "io/linux/CupsSpooler.h"
#include "io/system/UsbPathResolver.h"

#include <memory>
#include <string>

namespace qorvan {
namespace linuxos {

/// USB device paths on Linux: the CUPS queue on the spooler port gives its
/// usb:// device URI, which is matched against the usblp printers in sysfs.
class CupsUsbPaths : public sys::UsbPathResolver {
public:
    CupsUsbPaths(std::shared_ptr<CupsSpooler> spooler, std::string sysfsRoot = "/sys");

    /// The queue must be on that port and, when a driver name is given, have
    /// it as its make and model.
    int find(const std::string& portName, const std::string& driverName,
             std::string& path) override;

private:
    std::shared_ptr<CupsSpooler> _spooler;
    std::string _sysfsRoot;
};

} // namespace linuxos
} // namespace qorvan
