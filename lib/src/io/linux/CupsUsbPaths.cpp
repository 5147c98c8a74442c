/*
 * Resolves a spooler port to a USB printer device path by scanning the spooler's queues in order.
 * The first queue on that port with the "USB Monitor" monitor (and the given make and model, if
 * one is given) whose device URI matches a sysfs printer sets path and gives 1; otherwise the
 * result is 0 and path is untouched.
 */
#include "io/linux/CupsUsbPaths.h"

#include "core/LogStream.h"
#include "io/linux/SysfsUsbPaths.h"

namespace qorvan {
namespace linuxos {

CupsUsbPaths::CupsUsbPaths(std::shared_ptr<CupsSpooler> spooler, std::string sysfsRoot)
    : _spooler(std::move(spooler)), _sysfsRoot(std::move(sysfsRoot)) {}

int CupsUsbPaths::find(const std::string& portName, const std::string& driverName,
                       std::string& path) {
    QOR_LOG_TRACE << "[getUsbPath] [Port: " << portName << "] [DrvName: " << driverName << "]";
    for (const auto& queue : _spooler->queues()) {
        if (queue.portName != portName || queue.monitor != "USB Monitor")
            continue;
        if (!driverName.empty() && queue.makeAndModel != driverName)
            continue;
        std::string found;
        // A new SysfsUsbPaths is built for each candidate queue, so sysfs is scanned again each
        // time.
        if (!SysfsUsbPaths(_sysfsRoot).find(queue.deviceUri, found))
            continue;
        QOR_LOG_TRACE << "[getUsbPath] [Port: " << portName << "] [DrvName: " << driverName
                      << "] [Search] [DevicePath: " << found << "] [" << queue.deviceUri
                      << "] [FOUND2]";
        path = found;
        return 1;
    }
    return 0;
}

} // namespace linuxos
} // namespace qorvan
