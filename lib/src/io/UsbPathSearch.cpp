/*
 * Finds the device path of a USB printer by walking Windows registry data through the
 * UsbInterfaces and Registry abstractions, so the same code runs against the real registry or an
 * emulated one. find only checks that both dependencies are present and then calls the static
 * search, which keeps no state between calls. search converts the names to UTF-16 and, for each
 * interface of the usbprint service, follows the class subkey to its device instance, reads that
 * instance's ParentIdPrefix, and then walks every USBPRINT model and instance key. It returns at
 * the first match. The local helpers apply the Windows buffer limits, so an over-long value counts
 * as absent and an over-long subkey name ends the walk.
 */
#include "io/UsbPathSearch.h"

#include "core/LogStream.h"
#include "io/CodeUnits.h"

namespace qorvan {

namespace {

// Instance IDs are appended directly to this path, so the trailing backslash is what separates
// them from Enum.
const std::u16string kEnumKey = u"SYSTEM\\CurrentControlSet\\Enum\\";

// A value read as wide text into a buffer of 260 bytes.
bool readText(sys::RegistryKey& key, const std::u16string& name, std::u16string& text) {
    sys::ValueType type = sys::ValueType::None;
    std::vector<uint8_t> data;
    // The value's type is not checked, so any value of 260 bytes or fewer is converted to text. A
    // larger value counts as absent.
    if (!key.queryValue(name, type, data) || data.size() > UsbPathSearch::kValueBufferBytes)
        return false;
    text = sys::textOfValue(data);
    return true;
}

// A subkey name by index; names that do not fit the buffer end the walk as
// on Windows.
bool subkey(sys::RegistryKey& key, uint32_t index, std::u16string& name) {
    // A name of 260 or more characters returns false just like the end of the list, so no later
    // subkey of that key is ever seen.
    return key.subkeyName(index, name) && name.size() < UsbPathSearch::kNameBufferChars;
}

char16_t lowered(char16_t c) {
    // Only ASCII letters are folded, and every other character must match exactly.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Compares two texts from their fifth character on, ignoring case.
bool sameFromFifth(const std::u16string& a, const std::u16string& b) {
    // The lengths must be equal and the first four characters are skipped. So two texts of exactly
    // four characters always match, and "abcdX" matches "wxyzx".
    if (a.size() < 4 || b.size() < 4 || a.size() != b.size())
        return false;
    for (std::size_t i = 4; i < a.size(); ++i)
        if (lowered(a[i]) != lowered(b[i]))
            return false;
    return true;
}

} // namespace

UsbPathSearch::UsbPathSearch(std::shared_ptr<sys::UsbInterfaces> interfaces,
                             std::shared_ptr<sys::Registry> registry,
                             sys::InterfaceClass interfaceClass)
    : _interfaces(std::move(interfaces)), _registry(std::move(registry)),
      _interfaceClass(std::move(interfaceClass)) {}

int UsbPathSearch::find(const std::string& portName, const std::string& driverName,
                        std::string& path) {
    // A missing dependency is reported as a miss, not as an error.
    if (!_interfaces || !_registry)
        return 0;
    return search(*_interfaces, *_registry, _interfaceClass, portName, driverName, path);
}

int UsbPathSearch::search(sys::UsbInterfaces& interfaces, sys::Registry& registry,
                          const sys::InterfaceClass& interfaceClass, const std::string& portName,
                          const std::string& driverName, std::string& path) {
    // The names are converted to UTF-16 so they can be compared with the registry texts below.
    const std::u16string port = fromUtf8(portName);
    const std::u16string driver = fromUtf8(driverName);
    const std::string head = "[getUsbPath] [Port: " + portName + "] [DrvName: " + driverName + "]";
    QOR_LOG_TRACE << head;

    auto set = interfaces.interfaces(interfaceClass);
    if (!set)
        return 0;
    // The walk stops at the first index that does not exist. An index whose device path cannot be
    // read is skipped instead.
    for (uint32_t index = 0; set->exists(index); ++index) {
        std::u16string devicePath;
        if (!set->devicePath(index, devicePath))
            continue;
        const std::string narrowPath = toUtf8(devicePath);
        std::u16string service;
        std::vector<uint8_t> serviceData;
        // If the service name is missing or is 512 bytes or longer, service stays empty and the
        // next check bypasses the interface.
        if (set->serviceName(index, serviceData) && serviceData.size() < kServiceNameLimitBytes)
            service = sys::textOfValue(serviceData);
        // This is a case-sensitive substring test, so the text must contain "usbprint" in lower
        // case.
        if (service.find(u"usbprint") == std::u16string::npos) {
            QOR_LOG_TRACE << head << " [Bypass] [Service Name: " << toUtf8(service)
                          << "] [DevicePath: " << narrowPath << "]";
            continue;
        }
        const std::string search = head + " [Search] [DevicePath: " + narrowPath + "]";
        QOR_LOG_TRACE << search;
        // The class key is reopened for each kept interface, so every subkey walk starts from
        // index 0.
        auto classKey = interfaces.openClassKey(interfaceClass);
        if (!classKey)
            continue;
        std::u16string subkeyName;
        for (uint32_t sub = 0; subkey(*classKey, sub, subkeyName); ++sub) {
            if (!sameFromFifth(subkeyName, devicePath))
                continue;
            auto interfaceKey = classKey->openSubkey(subkeyName);
            std::u16string instance;
            if (!interfaceKey || !readText(*interfaceKey, u"DeviceInstance", instance))
                continue;
            QOR_LOG_TRACE << search << " [DeviceInstance: " << toUtf8(instance) << "]";
            // The device instance path is looked up in the 64-bit view of HKEY_LOCAL_MACHINE.
            const std::u16string enumPath = kEnumKey + instance;
            auto deviceKey = registry.openLocalMachine(enumPath, sys::RegistryView::Bits64);
            std::u16string prefix;
            if (!deviceKey || !readText(*deviceKey, u"ParentIdPrefix", prefix))
                continue;
            QOR_LOG_TRACE << search << " [" << toUtf8(enumPath)
                          << "] [ParentIdPrefix: " << toUtf8(prefix) << "]";
            auto printers =
                registry.openLocalMachine(kEnumKey + u"USBPRINT", sys::RegistryView::Bits64);
            if (!printers)
                continue;
            std::u16string modelName;
            for (uint32_t model = 0; subkey(*printers, model, modelName); ++model) {
                auto modelKey = printers->openSubkey(modelName);
                if (!modelKey)
                    continue;
                std::u16string name;
                for (uint32_t item = 0; subkey(*modelKey, item, name); ++item) {
                    const std::string narrowName = toUtf8(name);
                    QOR_LOG_TRACE << search << " [" << narrowName << "]";
                    // Both the prefix and the port name must occur in the instance key name, with
                    // case respected. For example, a prefix "P1" and the port "USB001" both need
                    // to appear in the name.
                    if (name.find(prefix) == std::u16string::npos ||
                        name.find(port) == std::u16string::npos)
                        continue;
                    // When no driver name is given, the first instance that carries the prefix and
                    // the port wins.
                    if (driver.empty()) {
                        QOR_LOG_TRACE << search << " [" << narrowName << "] [FOUND1]";
                        path = narrowPath;
                        return 1;
                    }
                    auto instanceKey = modelKey->openSubkey(name);
                    std::u16string description;
                    if (!instanceKey || !readText(*instanceKey, u"DeviceDesc", description))
                        continue;
                    QOR_LOG_TRACE << search << " [" << narrowName
                                  << "] [DeviceDesc: " << toUtf8(description) << "]";
                    // The whole description must equal the driver name exactly, with case
                    // respected. On a mismatch the walk goes on to the next instance.
                    if (description == driver) {
                        QOR_LOG_TRACE << search << " [" << narrowName << "] [FOUND2]";
                        // The answer is the interface's device path, not the USBPRINT key name.
                        path = narrowPath;
                        return 1;
                    }
                }
            }
        }
    }
    // Every failure path leaves path unchanged.
    return 0;
}

} // namespace qorvan
