#pragma once

#include <cstdint>
#include <string>

namespace printersim {

class Printer;

/// What a printer does about one command.
struct Reply {
    std::string text;    ///< reply text (without NUL and status block)
    bool silent = false; ///< no answer at all (fault "noReply")
    bool hangUp = false; ///< close the connection instead (fault "closeWithoutReply")
    int delayMs = 0;     ///< wait before answering (fault "slowMs")
};

/// The printer's command language: executes one command against a
/// printer and produces the reply; encodes replies for the wire.
class CommandInterpreter {
public:
    explicit CommandInterpreter(Printer& printer);

    /// Executes one command (the bytes between ESC and CR) received on a
    /// channel ("tcp", "usb", "service") and records it.
    Reply execute(const std::string& command, const std::string& channel);

    /// The reply as it goes on TCP and USB: text, NUL, two filler bytes and
    /// the status block; printers of the old kind send text and NUL only.
    std::string wire(const std::string& text);

    /// The answer to a read without a command (a status read): empty text
    /// with the status block, under the same faults as a command.
    Reply statusRead();

    /// True while the printer's "noReply" fault is on.
    bool stillSilent();

    /// Status text for the print service: hex words, ":", session.
    std::string serviceStatus();

private:
    std::string _answer(const std::string& command, int64_t now);
    std::string _download(const std::string& command, int64_t now);
    bool _fixedReply(const std::string& command, std::string& text);
    bool _configuration(const std::string& command, std::string& reply);
    bool _cardMove(const std::string& command, int64_t now, std::string& reply);
    bool _magnetic(const std::string& command, std::string& reply);
    void _moved(const std::string& command);

    Printer& _printer;
};

} // namespace printersim
