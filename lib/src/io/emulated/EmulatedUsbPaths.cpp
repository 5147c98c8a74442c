/*
 * Reads the "usb" devices array of the emulated system once, at construction, into a list of port,
 * driver and path entries, and find scans that list in file order. The list is copied out of the
 * shared document, so nothing here keeps a reference into it.
 */
#include "io/emulated/EmulatedUsbPaths.h"

#include "core/LogStream.h"

#include <Poco/JSON/Array.h>

namespace qorvan {
namespace emulated {

EmulatedUsbPaths::EmulatedUsbPaths(std::shared_ptr<EmulatedSystem> system) {
    if (!system)
        return;
    // Any std::exception while reading stops the reading and keeps the devices collected so far.
    try {
        const auto& document = system->root();
        if (!document.has("usb") || !document.isObject("usb"))
            return;
        auto usb = document.getObject("usb");
        if (!usb->has("devices") || !usb->isArray("devices"))
            return;
        auto devices = usb->getArray("devices");
        for (std::size_t i = 0; i < devices->size(); ++i) {
            auto entry = devices->getObject(i);
            // Entries without both a string port and a string path are skipped; the driver is
            // optional and stays empty when it is absent or not a string.
            if (!entry || !entry->has("port") || !entry->get("port").isString() ||
                !entry->has("path") || !entry->get("path").isString())
                continue;
            Device device;
            device.port = entry->getValue<std::string>("port");
            device.path = entry->getValue<std::string>("path");
            if (entry->has("driver") && entry->get("driver").isString())
                device.driver = entry->getValue<std::string>("driver");
            _devices.push_back(device);
        }
    } catch (const std::exception&) {
    }
}

int EmulatedUsbPaths::find(const std::string& portName, const std::string& driverName,
                           std::string& path) {
    QOR_LOG_TRACE << "[getUsbPath] [Port: " << portName << "] [DrvName: " << driverName << "]";
    for (const auto& device : _devices) {
        // An empty driverName matches any device on the port, while a device with no driver
        // matches only an empty driverName. The first match returns 1; no match returns 0 and
        // leaves path unchanged.
        if (device.port != portName || (!driverName.empty() && device.driver != driverName))
            continue;
        path = device.path;
        return 1;
    }
    return 0;
}

} // namespace emulated
} // namespace qorvan
