#pragma once

#include "io/system/Registry.h"
#include "io/system/Spooler.h"
#include "io/system/UsbInterfaces.h"
#include "io/system/UsbPathResolver.h"

#include <memory>

namespace qorvan {
namespace sys {

/// The implementations of the seams that the library uses.
struct SystemServices {
    std::shared_ptr<Spooler> spooler;
    std::shared_ptr<Registry> registry;
    std::shared_ptr<UsbInterfaces> usbInterfaces; ///< null where there are none (Linux)
    std::shared_ptr<UsbPathResolver> usbPaths;
};

/// Chooses the seams at run time: services installed by a test first, then
/// the emulated system when QORVAN_SYSTEM names a file, else the Linux ones
/// (CUPS, sysfs). Each call builds them anew, so nothing is kept between
/// enumerations.
class System {
public:
    /// The services to use now. Members a test did not install come from the
    /// environment.
    static SystemServices current();

    /// Makes these services the current ones until uninstall (for tests).
    static void install(const SystemServices& services);
    static void uninstall();

    /// The emulated system's services from that file; an unreadable file
    /// gives empty ones and an error record.
    static SystemServices emulated(const std::string& path);
    /// CUPS, the registry derived from it and the sysfs USB paths.
    static SystemServices linuxServices();
};

/// Installs services for the lifetime of the object (for tests).
class ScopedSystem {
public:
    explicit ScopedSystem(const SystemServices& services) { System::install(services); }
    ~ScopedSystem() { System::uninstall(); }
    ScopedSystem(const ScopedSystem&) = delete;
    ScopedSystem& operator=(const ScopedSystem&) = delete;
};

} // namespace sys
} // namespace qorvan
