#pragma once

#include "io/system/Registry.h"
#include "io/system/UsbInterfaces.h"
#include "io/system/UsbPathResolver.h"

#include <memory>
#include <string>

namespace qorvan {

/// The Windows search for the device path of the USB printer on a spooler
/// port: walks the device interfaces of a class, keeps those of the usbprint
/// service, follows each one's class subkey to its device instance and
/// "ParentIdPrefix", and looks for a USBPRINT instance key that carries that
/// prefix and the port name (and whose "DeviceDesc" is the driver name when
/// one is given). Every step is traced on the library log.
class UsbPathSearch : public sys::UsbPathResolver {
public:
    UsbPathSearch(std::shared_ptr<sys::UsbInterfaces> interfaces,
                  std::shared_ptr<sys::Registry> registry,
                  sys::InterfaceClass interfaceClass = sys::kUsbDeviceInterface);

    int find(const std::string& portName, const std::string& driverName,
             std::string& path) override;

    /// The search itself: 1 and the device path when found, else 0 and path untouched.
    static int search(sys::UsbInterfaces& interfaces, sys::Registry& registry,
                      const sys::InterfaceClass& interfaceClass, const std::string& portName,
                      const std::string& driverName, std::string& path);

    /// Registry texts and names longer than their Windows buffers count as absent.
    static constexpr std::size_t kValueBufferBytes = 260;
    static constexpr std::size_t kNameBufferChars = 260;
    static constexpr std::size_t kServiceNameLimitBytes = 512;

private:
    std::shared_ptr<sys::UsbInterfaces> _interfaces;
    std::shared_ptr<sys::Registry> _registry;
    sys::InterfaceClass _interfaceClass;
};

} // namespace qorvan
