/*
 * Picks the spooler, registry and USB services the library uses. An installed set, guarded by a
 * mutex, comes first; otherwise an emulated system read from a configured file; otherwise
 * CUPS-backed Linux services. current fills the gaps in an incomplete installed set from freshly
 * built fallbacks, and install and uninstall only swap the stored set.
 */
#include "io/system/System.h"

#include "core/LogStream.h"
#include "io/emulated/EmulatedRegistry.h"
#include "io/emulated/EmulatedSpooler.h"
#include "io/emulated/EmulatedSystem.h"
#include "io/emulated/EmulatedUsbPaths.h"
#include "io/linux/CupsRegistry.h"
#include "io/linux/CupsSpooler.h"
#include "io/linux/CupsUsbPaths.h"

#include <mutex>
#include <optional>

namespace qorvan {
namespace sys {

namespace {

std::mutex installedMutex;
std::optional<SystemServices> installed;

} // namespace

SystemServices System::emulated(const std::string& path) {
    std::string error;
    // A failed load is only logged; the services are still built from whatever load returned.
    auto system = emulated::EmulatedSystem::load(path, &error);
    if (!system)
        QOR_LOG_ERROR << "the emulated system can't be read: " << error;
    SystemServices services;
    services.spooler = std::make_shared<emulated::EmulatedSpooler>(system);
    services.registry = std::make_shared<emulated::EmulatedRegistry>(system);
    services.usbPaths = std::make_shared<emulated::EmulatedUsbPaths>(system);
    return services;
}

SystemServices System::linuxServices() {
    // One CUPS spooler instance is shared by the registry and the USB path resolver built on it.
    auto cups = std::make_shared<linuxos::CupsSpooler>();
    SystemServices services;
    services.spooler = cups;
    services.registry = std::make_shared<linuxos::CupsRegistry>(cups);
    services.usbPaths = std::make_shared<linuxos::CupsUsbPaths>(cups);
    return services;
}

SystemServices System::current() {
    std::optional<SystemServices> chosen;
    {
        std::lock_guard<std::mutex> lock(installedMutex);
        // The set is copied under the lock, so building fallbacks below runs unlocked and a
        // concurrent uninstall cannot change the copy.
        chosen = installed;
    }
    // usbInterfaces is not required here, since Linux has none; a set with the other three filled
    // is returned unchanged.
    if (chosen && chosen->spooler && chosen->registry && chosen->usbPaths)
        return *chosen;
    auto path = emulated::EmulatedSystem::configuredPath();
    SystemServices fallback = path ? emulated(*path) : linuxServices();
    if (!chosen)
        return fallback;
    if (!chosen->spooler)
        chosen->spooler = fallback.spooler;
    if (!chosen->registry)
        chosen->registry = fallback.registry;
    if (!chosen->usbPaths)
        chosen->usbPaths = fallback.usbPaths;
    if (!chosen->usbInterfaces)
        chosen->usbInterfaces = fallback.usbInterfaces;
    return *chosen;
}

void System::install(const SystemServices& services) {
    std::lock_guard<std::mutex> lock(installedMutex);
    installed = services;
}

void System::uninstall() {
    std::lock_guard<std::mutex> lock(installedMutex);
    installed.reset();
}

} // namespace sys
} // namespace qorvan
