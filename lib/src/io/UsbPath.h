#pragma once

#include <string>

namespace qorvan {

/// The device path of the USB printer on a spooler port (port name and
/// driver name as in the transport URI "usb://" port "/" driver), found by
/// the system's resolver: the emulated system's "usb" section, sysfs behind
/// the CUPS queue on Linux, or the Windows device-interface search. Nothing
/// is cached. 1 and the path when found; 0 and path untouched otherwise.
int getUsbPath(const std::string& portName, const std::string& driverName, std::string& path);

} // namespace qorvan
