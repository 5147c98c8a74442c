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
        std::string manufacturer; ///< 1284 MANUFACTURER, else MFG
        std::string model;        ///< 1284 MODEL, else MDL, without a leading make
        std::string deviceModel;  ///< 1284 MODEL, else MDL, as the printer gives it
        std::string serial;       ///< 1284 SERIALNUMBER, SERN or SN
        std::string usbSerial;    ///< the USB device's serial attribute
    };

    /// root: the sysfs mount point ("/sys", or a tree built by a test).
    explicit SysfsUsbPaths(std::string root = "/sys");

    /// Every printer under root/class/usbmisc/lp*, in lp number order.
    std::vector<Printer> printers() const;

    /// Resolves a CUPS URI usb://MAKE/MODEL?serial=SN (parts percent-encoded):
    /// the device of the first printer whose manufacturer and model equal
    /// MAKE and MODEL (ignoring case; MODEL with or without the make) and,
    /// when the URI has a serial, whose 1284 or USB serial equals it. 1 and
    /// the path when found, else 0 and path untouched.
    int find(const std::string& usbUri, std::string& path) const;

    /// The value of a key of an IEEE 1284 device ID ("KEY:value;..."), the
    /// first of the given keys present; empty when none is.
    static std::string deviceIdValue(const std::string& deviceId,
                                     const std::vector<std::string>& keys);

    /// The model as the URI names it: without the make and the blanks after
    /// it when the model begins with the make (ignoring case).
    static std::string modelWithoutMake(const std::string& model, const std::string& make);

private:
    std::string _root;
};

} // namespace linuxos
} // namespace qorvan
