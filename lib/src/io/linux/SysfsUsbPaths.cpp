#include "io/linux/SysfsUsbPaths.h"

#include <Poco/Ascii.h>
#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace qorvan {
namespace linuxos {

namespace {

// A small sysfs attribute: its first line, without the line end.
std::string attribute(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (file)
        std::getline(file, line);
    if (line.size() > 4096)
        line.resize(4096);
    return Poco::trim(line);
}

// "lp12" -> 12; -1 for other names.
long lpNumber(const std::string& name) {
    if (name.size() < 3 || name.compare(0, 2, "lp") != 0 ||
        name.find_first_not_of("0123456789", 2) != std::string::npos || name.size() > 12)
        return -1;
    return std::stol(name.substr(2));
}

} // namespace

SysfsUsbPaths::SysfsUsbPaths(std::string root) : _root(std::move(root)) {}

std::string SysfsUsbPaths::deviceIdValue(const std::string& deviceId,
                                         const std::vector<std::string>& keys) {
    for (const auto& wanted : keys) {
        std::istringstream fields(deviceId);
        std::string field;
        while (std::getline(fields, field, ';')) {
            auto colon = field.find(':');
            if (colon == std::string::npos)
                continue;
            if (Poco::icompare(Poco::trim(field.substr(0, colon)), wanted) == 0)
                return Poco::trim(field.substr(colon + 1));
        }
    }
    return {};
}

std::string SysfsUsbPaths::modelWithoutMake(const std::string& model, const std::string& make) {
    // "Qorvan Narvo100" of make "Qorvan" is "Narvo100" in the URI.
    if (make.empty() || model.size() <= make.size() ||
        Poco::icompare(model.substr(0, make.size()), make) != 0 ||
        !Poco::Ascii::isSpace(model[make.size()]))
        return model;
    std::size_t start = make.size();
    while (start < model.size() && Poco::Ascii::isSpace(model[start]))
        ++start;
    return model.substr(start);
}

std::vector<SysfsUsbPaths::Printer> SysfsUsbPaths::printers() const {
    std::vector<std::pair<long, std::string>> names;
    const std::string classDir = _root + "/class/usbmisc";
    if (DIR* dir = ::opendir(classDir.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            long number = lpNumber(entry->d_name);
            if (number >= 0)
                names.emplace_back(number, entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<Printer> printers;
    for (const auto& name : names) {
        const std::string device = classDir + "/" + name.second + "/device";
        std::string deviceId = attribute(device + "/ieee1284_id");
        Printer printer;
        printer.device = "/dev/usb/" + name.second;
        // The make and model as the CUPS usb backend puts them in the URI.
        printer.manufacturer = deviceIdValue(deviceId, {"MANUFACTURER", "MFG"});
        printer.deviceModel = deviceIdValue(deviceId, {"MODEL", "MDL"});
        printer.model = modelWithoutMake(printer.deviceModel, printer.manufacturer);
        printer.serial = deviceIdValue(deviceId, {"SERIALNUMBER", "SERN", "SN"});
        // The USB device above the interface holds the descriptor's serial.
        printer.usbSerial = attribute(device + "/../serial");
        printers.push_back(printer);
    }
    return printers;
}

int SysfsUsbPaths::find(const std::string& usbUri, std::string& path) const {
    // usb://MAKE/MODEL?serial=SN with each part percent-encoded: split the
    // raw text first, so that an encoded "/", "?" or "&" stays in its part.
    static const std::string scheme = "usb://";
    if (usbUri.size() <= scheme.size() ||
        Poco::icompare(usbUri.substr(0, scheme.size()), scheme) != 0)
        return 0;
    std::string rest = usbUri.substr(scheme.size());
    std::string query;
    if (auto mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark + 1);
        rest.resize(mark);
    }
    const std::size_t slash = rest.find('/');
    std::string make;
    std::string model;
    std::string serial;
    try {
        Poco::URI::decode(rest.substr(0, slash), make);
        if (slash != std::string::npos)
            Poco::URI::decode(rest.substr(slash + 1), model);
        std::istringstream pairs(query);
        std::string pair;
        while (std::getline(pairs, pair, '&'))
            if (pair.compare(0, 7, "serial=") == 0) {
                serial.clear();
                Poco::URI::decode(pair.substr(7), serial);
            }
    } catch (const Poco::Exception&) {
        return 0; // a broken escape: no URI CUPS would write
    }
    if (make.empty())
        return 0;
    for (const auto& printer : printers()) {
        // A URI written by hand may keep the make in the model.
        if (Poco::icompare(printer.manufacturer, make) != 0 ||
            (Poco::icompare(printer.model, model) != 0 &&
             Poco::icompare(printer.deviceModel, model) != 0))
            continue;
        // The URI's serial is the 1284 one when the printer gives it, else
        // the descriptor's; either identifies the printer.
        if (!serial.empty() && printer.serial != serial && printer.usbSerial != serial)
            continue;
        path = printer.device;
        return 1;
    }
    return 0;
}

} // namespace linuxos
} // namespace qorvan
