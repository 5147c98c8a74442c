#include "io/linux/SysfsUsbPaths.h"

#include <Poco/String.h>
#include <cups/http.h>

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
        printer.manufacturer = deviceIdValue(deviceId, {"MFG", "MANUFACTURER"});
        printer.model = deviceIdValue(deviceId, {"MDL", "MODEL"});
        // The USB device above the interface holds the serial CUPS puts in the URI.
        printer.serial = attribute(device + "/../serial");
        if (printer.serial.empty())
            printer.serial = deviceIdValue(deviceId, {"SN", "SERN", "SERIALNUMBER"});
        printers.push_back(printer);
    }
    return printers;
}

int SysfsUsbPaths::find(const std::string& usbUri, std::string& path) const {
    char scheme[32] = "", user[256] = "", host[256] = "", resource[1024] = "";
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, usbUri.c_str(), scheme, sizeof(scheme), user,
                        sizeof(user), host, sizeof(host), &port, resource,
                        sizeof(resource)) < HTTP_URI_STATUS_OK ||
        std::string(scheme) != "usb")
        return 0;
    std::string make = host;
    std::string rest = resource;
    std::string query;
    if (auto mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark + 1);
        rest.resize(mark);
    }
    std::string model = rest.empty() || rest[0] != '/' ? rest : rest.substr(1);
    std::string serial;
    std::istringstream pairs(query);
    std::string pair;
    while (std::getline(pairs, pair, '&'))
        if (pair.compare(0, 7, "serial=") == 0)
            serial = pair.substr(7);
    for (const auto& printer : printers()) {
        if (Poco::icompare(printer.manufacturer, make) != 0 ||
            Poco::icompare(printer.model, model) != 0)
            continue;
        if (!serial.empty() && printer.serial != serial)
            continue;
        path = printer.device;
        return 1;
    }
    return 0;
}

} // namespace linuxos
} // namespace qorvan
