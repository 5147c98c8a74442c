#pragma once

#include "SimConfig.h"

#include <Poco/JSON/Object.h>

#include <string>
#include <vector>

namespace printersim {

/// Builds the configuration from a JSON file or text and command-line
/// options (see README).
class ConfigLoader {
public:
    /// Reads the JSON text of a configuration into config (printers are
    /// appended). False with a reason on any error.
    static bool loadText(const std::string& text, SimConfig& config, std::string& error);

    /// Reads a configuration file.
    static bool loadFile(const std::string& path, SimConfig& config, std::string& error);

    /// Adds a printer from "NAME[,key=value...]" of the command line.
    static bool addPrinterText(const std::string& text, SimConfig& config, std::string& error);

    /// Gives printers without a host their own loopback address
    /// (127.0.0.2, .3, ...) and checks that names are unique.
    static bool finish(SimConfig& config, std::string& error);

    /// Settings of one printer from its JSON object.
    static bool printerFromJson(const Poco::JSON::Object& object, PrinterSettings& out,
                                std::string& error);
};

} // namespace printersim
