// qorvanctl: Narvo and Qorvan card printers on the command line. See
// "qorvanctl --help" (Usage.cpp) for the commands, options and exit status.
#include "CommandLine.h"
#include "Commands.h"
#include "Output.h"
#include "Usage.h"

#include "qorvan/qorvan.h"

#include <cstdio>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    const CommandLine line(argc, argv);
    const Output output(line.json());
    if (line.help()) {
        std::cout << Usage::manual();
        return ExitSuccess;
    }
    if (line.version()) {
        std::cout << "qorvanctl 6.36.0\n";
        return ExitSuccess;
    }
    if (!line.ok()) {
        std::fprintf(stderr, "qorvanctl: %s\n%s", line.error().c_str(), Usage::synopsis());
        if (line.json())
            Output(true).fail(ExitUsage, line.error());
        return ExitUsage;
    }

    // The library log stays off the terminal unless asked for.
    if (!line.logFile().empty()) {
        qorvan_log_set_path(line.logFile().c_str());
        qorvan_log_set_level(line.verbosity() >= 2 ? 0 : 1);
    } else if (line.verbosity() > 0) {
        qorvan_log_set_path(nullptr);
        qorvan_log_set_level(line.verbosity() >= 2 ? 0 : 1);
    } else {
        qorvan_log_set_level(4);
    }

    try {
        Commands commands(line, output);
        return commands.run();
    } catch (const std::exception& e) {
        return output.fail(ExitFailure, std::string("internal error: ") + e.what());
    }
}
