#pragma once

#include "PrinterSettings.h"

#include <string>
#include <vector>

namespace printersim {

/// The whole simulator configuration.
struct SimConfig {
    std::string controlHost = "127.0.0.1";
    int controlPort = 0;    ///< 0 = pick a free port
    bool service = false;   ///< run the print service
    std::string serviceDir; ///< directory of its socket; empty = QORVAN_PIPE_DIR or /run/qorvan
    std::string stateFile;  ///< readiness line also written here (atomically)
    std::vector<PrinterSettings> printers;
};

} // namespace printersim
