#pragma once

#include <string>
#include <vector>

/// What one run of qorvanctl gave.
struct CtlRun {
    int exitCode = -1; ///< exit status; -1 when it did not exit by itself
    std::string out;   ///< standard output
    std::string err;   ///< standard error
};

/// Runs the built qorvanctl with the arguments (standard input from
/// /dev/null, the test's environment) and collects its output. With
/// errOnTerminal, standard error is a pseudo-terminal (as when a person runs
/// it). A run longer than timeoutMs is killed and gives exitCode -1.
CtlRun runCtl(const std::vector<std::string>& args, int timeoutMs = 120000,
              bool errOnTerminal = false);
