// qorvan-list: prints the maker's printers that the library finds in the
// spooler (CUPS, or the emulated system named by QORVAN_SYSTEM): model,
// brand, port type, address and printer identifier, one printer per line.
#include "io/Devices.h"
#include "io/ModelCatalogue.h"
#include "io/WindowsDevice.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* portTypeName(int32_t portType) {
    switch (portType) {
    case qorvan::Device::PortNetwork:
        return "network";
    case qorvan::Device::PortUsb:
        return "usb";
    case qorvan::Device::PortLocal:
        return "local";
    default:
        return "unknown";
    }
}

} // namespace

int main(int argc, char** argv) {
    // Optional arguments: the model identifiers to keep.
    std::vector<int32_t> models;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        long model = std::strtol(argv[i], &end, 10);
        if (!*argv[i] || *end || model <= 0 || model > 1000) {
            std::fprintf(stderr, "usage: %s [model identifier ...]\n", argv[0]);
            return 2;
        }
        models.push_back(static_cast<int32_t>(model));
    }
    auto devices = qorvan::getDevices(models);
    std::printf("%-20s %-6s %-24s %-8s %-8s %-28s %s\n", "NAME", "MODEL", "MODEL NAME", "BRAND",
                "PORT", "ADDRESS", "IDENTIFIER");
    for (const auto& device : devices) {
        std::printf("%-20s %-6d %-24s %-8s %-8s %-28s %s\n", device->narrowName().c_str(),
                    device->model(), qorvan::modelName(device->model()).c_str(),
                    qorvan::brandNameOfModel(device->model()).c_str(),
                    portTypeName(device->portType()), device->address().c_str(),
                    device->id().empty() ? "-" : device->id().c_str());
    }
    return 0;
}
