#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The parsed command line of qorvanctl: options anywhere before or after
/// the command, "--" ends the options.
class CommandLine {
public:
    /// Parses argv; check ok() and error() afterwards.
    CommandLine(int argc, char** argv);

    /// False when the command line is not usable; error() says why.
    bool ok() const { return _error.empty(); }
    const std::string& error() const { return _error; }

    bool help() const { return _help; }
    bool version() const { return _version; }
    bool json() const { return _json; }
    bool supervised() const { return _supervised; }
    bool force() const { return _force; }
    bool quiet() const { return _quiet; }
    /// 0 no library log, 1 debug records, 2 trace records.
    int verbosity() const { return _verbosity; }
    /// File for the library log; empty for none (or stderr with -v).
    const std::string& logFile() const { return _logFile; }
    /// Models of --model, to filter "list".
    const std::vector<int32_t>& models() const { return _models; }

    /// The command ("list", "status", ...) and its arguments.
    const std::string& command() const { return _command; }
    const std::vector<std::string>& arguments() const { return _arguments; }

private:
    void _parse(const std::vector<std::string>& args);
    bool _checkArguments();
    void _fail(const std::string& error);

    std::string _error;
    bool _help = false;
    bool _version = false;
    bool _json = false;
    bool _supervised = false;
    bool _force = false;
    bool _quiet = false;
    int _verbosity = 0;
    std::string _logFile;
    std::vector<int32_t> _models;
    std::string _command;
    std::vector<std::string> _arguments;
};
