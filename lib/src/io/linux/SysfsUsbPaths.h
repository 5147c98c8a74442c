#pragma once

#include <string>
#include <vector>

namespace qorvan {
namespace linuxos {

/// The usblp printers that sysfs shows, matched against a CUPS usb URI.
class SysfsUsbPaths {
public:
    /// One printer interface of usblp.
    struct Printer {
        std::string device;       ///< "/dev/usb/lpN"
        std::string manufacturer; ///< 1284 MFG or MANUFACTURER
        std::string model;        ///< 1284 MDL or MODEL
        std::string serial;       ///< the USB device's serial, else 1284 SN or SERN
    };

    /// root: the sysfs mount point ("/sys", or a tree built by a test).
    explicit SysfsUsbPaths(std::string root = "/sys");

    /// Every printer under root/class/usbmisc/lp*, in lp number order.
    std::vector<Printer> printers() const;

    /// Resolves a CUPS URI usb://MAKE/MODEL?serial=SN: the device of the
    /// first printer whose manufacturer and model equal MAKE and MODEL
    /// (ignoring case) and, when the URI has a serial, whose serial equals it.
    /// 1 and the path when found, else 0 and path untouched.
    int find(const std::string& usbUri, std::string& path) const;

    /// The value of a key of an IEEE 1284 device ID ("KEY:value;..."), the
    /// first of the given keys present; empty when none is.
    static std::string deviceIdValue(const std::string& deviceId,
                                     const std::vector<std::string>& keys);

private:
    std::string _root;
};

} // namespace linuxos
} // namespace qorvan
