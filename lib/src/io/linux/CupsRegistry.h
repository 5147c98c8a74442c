#pragma once

#include "io/linux/CupsSpooler.h"
#include "io/system/Registry.h"

#include <memory>

namespace qorvan {
namespace linuxos {

/// The registry on Linux: answers the standard TCP/IP port monitor's keys
/// for the socket ports of the CUPS queues ("IPAddress" for a numeric IPv4
/// host, else "HostName"; "PortNumber" always). Nothing else is there.
class CupsRegistry : public sys::Registry {
public:
    explicit CupsRegistry(std::shared_ptr<CupsSpooler> spooler);

    std::unique_ptr<sys::RegistryKey> openLocalMachine(const std::u16string& path,
                                                       sys::RegistryView view) override;

private:
    std::shared_ptr<CupsSpooler> _spooler;
};

} // namespace linuxos
} // namespace qorvan
