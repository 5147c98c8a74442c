#pragma once

#include "CommandLine.h"
#include "Output.h"

#include <string>

class PrinterHandle;

/// The commands of qorvanctl over the library's public interface; each
/// returns the program's exit status.
class Commands {
public:
    Commands(const CommandLine& commandLine, const Output& output)
        : _line(commandLine), _out(output) {}

    /// Runs the command of the command line.
    int run();

    int list();
    int status(const std::string& printer);
    int info(const std::string& printer);
    int update(const std::string& printer, const std::string& file);
    int command(const std::string& printer, const std::string& text);

private:
    /// Opens the printer; on failure reports it and sets exitStatus.
    bool _open(PrinterHandle& handle, const std::string& printer, int& exitStatus);

    const CommandLine& _line;
    const Output& _out;
};
