/*
 * Parses qorvanctl's command line in two steps. _parse sorts arguments into flags, option values
 * and plain words; the first word becomes the command and the rest its arguments. Unless parsing
 * failed or help or version was asked for, _checkArguments then checks the command name, its
 * argument count, empty arguments and the use of --model. Only the first error is kept.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

/// Arguments each command takes.
const std::map<std::string, std::size_t>& commandArity() {
    // Exact counts: "update" with one or three arguments is rejected.
    static const std::map<std::string, std::size_t> arity = {
        {"list", 0}, {"status", 1}, {"info", 1}, {"update", 2}, {"command", 2}};
    return arity;
}

// Accepts one to six characters read as a positive decimal number: "42" passes, "0", "12a" and
// "1234567" fail.
bool parseModel(const std::string& text, int32_t& model) {
    if (text.empty() || text.size() > 6)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end || value <= 0)
        return false;
    model = static_cast<int32_t>(value);
    return true;
}

} // namespace

CommandLine::CommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    _parse(args);
    if (_error.empty() && !_help && !_version)
        _checkArguments();
}

void CommandLine::_fail(const std::string& error) {
    // The first error is the one to report; parsing goes on so that --json
    // and --help are seen wherever they stand.
    if (_error.empty())
        _error = error;
}

void CommandLine::_parse(const std::vector<std::string>& args) {
    bool optionsEnded = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and any argument after "--" are plain words, so "--" lets an argument start
        // with a dash.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            _help = true;
        } else if (arg == "--version") {
            _version = true;
        } else if (arg == "-j" || arg == "--json") {
            _json = true;
        } else if (arg == "-s" || arg == "--supervised") {
            _supervised = true;
        } else if (arg == "-f" || arg == "--force") {
            _force = true;
        } else if (arg == "-q" || arg == "--quiet") {
            _quiet = true;
        } else if (arg == "-v" || arg == "--verbose") {
            // Each -v raises verbosity by one up to 2; three -v give 2, the same as -vv.
            _verbosity = std::min(_verbosity + 1, 2);
        } else if (arg == "-vv") {
            _verbosity = 2;
        } else if (arg == "-m" || arg == "--model" || arg == "-l" || arg == "--log") {
            // The next argument is taken as the value even if it starts with a dash; a value
            // option at the end records an error.
            if (i + 1 >= args.size()) {
                _fail("option " + arg + " needs a value");
                continue;
            }
            const std::string& value = args[++i];
            if (arg == "-l" || arg == "--log") {
                _logFile = value;
                continue;
            }
            int32_t model = 0;
            if (!parseModel(value, model)) {
                _fail("bad model identifier: " + value);
                continue;
            }
            // Repeated --model options add up to a list of models.
            _models.push_back(model);
        } else {
            _fail("unknown option: " + arg);
        }
    }
    if (!words.empty()) {
        _command = words.front();
        _arguments.assign(words.begin() + 1, words.end());
    }
}

bool CommandLine::_checkArguments() {
    if (_command.empty()) {
        _error = "no command given";
        return false;
    }
    const auto found = commandArity().find(_command);
    if (found == commandArity().end()) {
        _error = "unknown command: " + _command;
        return false;
    }
    // The message spells the plural from the table: "status takes 1 argument", "update takes 2
    // arguments".
    if (_arguments.size() != found->second) {
        _error = _command + " takes " + std::to_string(found->second) + " argument" +
                 (found->second == 1 ? "" : "s");
        return false;
    }
    for (const std::string& argument : _arguments) {
        if (argument.empty()) {
            _error = _command + ": empty argument";
            return false;
        }
    }
    // Model filters only make sense for list, so any other command with --model fails.
    if (!_models.empty() && _command != "list") {
        _error = "--model applies to list only";
        return false;
    }
    return true;
}
