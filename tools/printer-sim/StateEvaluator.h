#pragma once

#include "StatusBlock.h"

#include <string>

namespace printersim {

/// Names the state of a printer from its status words, as the print
/// service reports it: "MAJOR,MINOR" (for example "READY,PRINTER_READY").
class StateEvaluator {
public:
    /// The state of a reachable printer with these words.
    static std::string evaluate(const StatusWords& words);

    /// The state of a printer that cannot be reached.
    static std::string offline() { return "OFF,PRINTER_OFFLINE"; }
};

} // namespace printersim
