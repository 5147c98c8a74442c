/*
 * Hands the lookup to the USB path resolver of the current system, and answers 0 when that system
 * has none.
 */
#include "io/UsbPath.h"

#include "io/system/System.h"

namespace qorvan {

int getUsbPath(const std::string& portName, const std::string& driverName, std::string& path) {
    auto services = sys::System::current();
    if (!services.usbPaths)
        return 0;
    return services.usbPaths->find(portName, driverName, path);
}

} // namespace qorvan
