/*
 * Answers the printer status request for simulated USB printers from the emulated system file. It
 * matches the open descriptor against the path of each listed device with stat. control asks
 * listedStatus first; any other request, or a handle that matches no listed device, falls through
 * to the POSIX control. Apart from the file's path, nothing is kept between calls.
 */
#include "io/emulated/EmulatedDeviceIo.h"

#include "io/emulated/EmulatedSystem.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cerrno>
#include <cstring>
#include <linux/lp.h>
#include <sys/stat.h>

namespace qorvan {

namespace {

// The same node: the same device number for device nodes (a pseudo-terminal
// reached through a link), else the same file.
bool sameNode(const struct stat& a, const struct stat& b) {
    // Two character devices, or two block devices, are compared by device number, so a
    // pseudo-terminal opened through a link matches its listed node.
    if ((S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) || (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

EmulatedDeviceIo::EmulatedDeviceIo(std::string systemPath) : _systemPath(std::move(systemPath)) {}

bool EmulatedDeviceIo::listedStatus(int handle, int& status) const {
    struct stat opened;
    if (handle < 0 || ::fstat(handle, &opened) != 0)
        return false;
    // A file that fails to load lists nothing, so the request goes to the real device.
    const auto system = emulated::EmulatedSystem::load(_systemPath, nullptr);
    if (!system)
        return false;
    try {
        const auto& document = system->root();
        if (!document.isObject("usb"))
            return false;
        const auto usb = document.getObject("usb");
        if (!usb->isArray("devices"))
            return false;
        const auto devices = usb->getArray("devices");
        for (std::size_t i = 0; i < devices->size(); ++i) {
            const auto device = devices->getObject(static_cast<unsigned>(i));
            if (!device || !device->has("path") || !device->get("path").isString())
                continue;
            struct stat listed;
            const std::string path = device->getValue<std::string>("path");
            // stat follows links, so a listed path that is a symlink is compared with its target.
            if (::stat(path.c_str(), &listed) != 0 || !sameNode(opened, listed))
                continue;
            // The first listed device that matches wins. A non-numeric "lpStatus" is ignored and
            // the default is kept.
            status = kDefaultLpStatus;
            if (device->has("lpStatus") && device->get("lpStatus").isNumeric())
                status = device->getValue<int>("lpStatus");
            return true;
        }
    } catch (const std::exception&) {
        // A malformed section lists nothing.
    }
    return false;
}

int EmulatedDeviceIo::control(int handle, unsigned long request, void* out, std::size_t outSize,
                              int timeoutMs, int& error) {
    int status = 0;
    if (request != LPGETSTATUS || !listedStatus(handle, status))
        return PosixDeviceIo::control(handle, request, out, outSize, timeoutMs, error);
    error = 0;
    // The caller's buffer must hold an int, or the call fails with EINVAL.
    if (!out || outSize < sizeof(int)) {
        error = EINVAL;
        return -1;
    }
    if (status < 0) {
        error = EIO;
        return -1;
    }
    std::memcpy(out, &status, sizeof(int));
    // Like the ioctl path, it returns the number of bytes written.
    return static_cast<int>(sizeof(int));
}

} // namespace qorvan
