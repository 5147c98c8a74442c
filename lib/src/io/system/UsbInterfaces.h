#pragma once

#include "io/system/Registry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qorvan {
namespace sys {

/// A device interface class GUID in its registry text form, for example
/// "{A5DCBF10-6530-11D2-901F-00C04FB951ED}".
using InterfaceClass = std::u16string;

/// GUID_DEVINTERFACE_USB_DEVICE.
inline const InterfaceClass kUsbDeviceInterface = u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";

/// The interfaces of one class, present or not (SetupDiGetClassDevs with
/// DIGCF_DEVICEINTERFACE); released when destroyed.
class UsbInterfaceSet {
public:
    virtual ~UsbInterfaceSet() = default;

    /// SetupDiEnumDeviceInterfaces: false once the index is past the last one.
    virtual bool exists(uint32_t index) = 0;

    /// SetupDiGetDeviceInterfaceDetail: the interface's device path.
    virtual bool devicePath(uint32_t index, std::u16string& path) = 0;

    /// SetupDiGetDeviceRegistryProperty(SPDRP_SERVICE): the service name as
    /// raw bytes (UTF-16 with terminator); false when the device has none.
    virtual bool serviceName(uint32_t index, std::vector<uint8_t>& data) = 0;
};

/// The device-interface part of SetupAPI.
class UsbInterfaces {
public:
    virtual ~UsbInterfaces() = default;

    /// The set of all interfaces of the class; null when it cannot be built.
    virtual std::unique_ptr<UsbInterfaceSet> interfaces(const InterfaceClass& interfaceClass) = 0;

    /// SetupDiOpenClassRegKeyEx(DIOCR_INTERFACE): the interface class key;
    /// null for an invalid handle.
    virtual std::unique_ptr<RegistryKey> openClassKey(const InterfaceClass& interfaceClass) = 0;
};

} // namespace sys
} // namespace qorvan
