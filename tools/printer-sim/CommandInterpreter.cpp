#include "CommandInterpreter.h"

#include "FirmwareImage.h"
#include "Printer.h"
#include "SimClock.h"
#include "StatusBlock.h"

#include <cctype>
#include <cstdlib>

namespace printersim {

namespace {

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool isNumber(const std::string& s) {
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

/// Letters of the card path modes the printer accepts.
bool validMode(const std::string& letter, const char* allowed) {
    return letter.size() == 1 && std::string(allowed).find(letter[0]) != std::string::npos;
}

} // namespace

CommandInterpreter::CommandInterpreter(Printer& printer) : _printer(printer) {}

Reply CommandInterpreter::execute(const std::string& command, const std::string& channel) {
    _printer.recorder().addCommand(channel, command);
    const int64_t now = nowMs();
    std::lock_guard<std::mutex> lock(_printer.mutex());
    PrinterSettings& s = _printer.settings();
    Reply r;
    r.delayMs = s.faults.slowMs;
    if (s.faults.noReply) {
        r.silent = true;
        return r;
    }
    if (s.faults.closeWithoutReply) {
        r.hangUp = true;
        return r;
    }
    // A fixed reply for the command replaces its effect entirely.
    auto fixed = s.faults.replies.find(command);
    if (fixed != s.faults.replies.end()) {
        r.text = fixed->second;
        return r;
    }
    r.text = _answer(command, now);
    if (s.faults.overlongReply > 0)
        r.text.assign(static_cast<std::size_t>(s.faults.overlongReply), 'X');
    return r;
}

Reply CommandInterpreter::statusRead() {
    std::lock_guard<std::mutex> lock(_printer.mutex());
    const PrinterFaults& f = _printer.settings().faults;
    Reply r;
    r.delayMs = f.slowMs;
    r.silent = f.noReply;
    r.hangUp = f.closeWithoutReply;
    return r;
}

bool CommandInterpreter::stillSilent() {
    std::lock_guard<std::mutex> lock(_printer.mutex());
    return _printer.settings().faults.noReply;
}

std::string CommandInterpreter::_answer(const std::string& command, int64_t now) {
    PrinterSettings& s = _printer.settings();
    const std::string ok = "OK";
    const std::string bad = "ERROR PARAMETERS";

    if (startsWith(command, "Df;"))
        return _download(command, now);
    if (startsWith(command, "Echo;"))
        return command.substr(5);

    if (command == "Rfv")
        return s.firmwareVersion;
    if (command == "Rck")
        return s.firmwareChecksum;
    if (command == "Rsn")
        return s.serial;
    if (command == "Rtp")
        return s.model;
    if (command == "Rtp;d")
        return std::to_string(s.modelNumber);
    if (command == "Rkn")
        return s.kitNumber;
    if (command == "Rzp")
        return s.zone;
    if (command == "Rsid")
        return std::to_string(s.session);
    if (command == "Rpst") {
        const StatusWords w = _printer.status(now);
        return s.legacy ? StatusBlock::legacyHexText(w) : StatusBlock::hexText(w);
    }
    if (startsWith(command, "Psid;")) {
        // Psid;<session>;<lease>: 0 releases, any other number takes the printer.
        const std::string rest = command.substr(5);
        const std::size_t semi = rest.find(';');
        const std::string number = rest.substr(0, semi);
        if (!isNumber(number) || std::atol(number.c_str()) > 65535)
            return bad;
        if (semi != std::string::npos && !isNumber(rest.substr(semi + 1)))
            return bad;
        if (s.faults.refuseSession)
            return "ERROR SESSION";
        s.session = static_cast<uint16_t>(std::atol(number.c_str()));
        return ok;
    }
    if (startsWith(command, "Clcd;")) {
        if (!_printer.lcdPresent(now))
            return "ERROR NO LCD";
        const std::string sub = command.substr(5);
        if (sub == "Rfv")
            return s.lcdVersion;
        if (sub == "Rck")
            return s.lcdChecksum;
        if (sub == "Rbmp")
            return s.lcdGraphVersion;
        return "ERROR UNKNOWN COMMAND";
    }

    // Card scanner.
    if (command == "Rscan")
        return s.scanner ? s.scanParameters : "ERROR NO SCANNER";
    if (command == "Sscan" || startsWith(command, "Sscan;"))
        return s.scanner ? ok : "ERROR NO SCANNER";

    // Counters and ribbon.
    if (command == "Rco;c")
        return std::to_string(s.totalCards);
    if (command == "Rco;clp")
        return std::to_string(s.cardsBeforeWarning);
    if (command == "Rco;s;1")
        return std::to_string(s.warrantyA) + " " + std::to_string(s.warrantyB) + " ";
    if (command == "Rco;r")
        return std::to_string(s.lastCleaning) + " ";
    if (command == "Rco;n")
        return std::to_string(s.regularCleanings);
    if (command == "Rco;cnac")
        return std::to_string(s.advancedCleanings);
    if (command == "Rrt;all")
        return s.ribbon.empty() ? "ERR NO RIBBON" : s.ribbon;

    // Configuration.
    if (command == "Rem;1")
        return std::to_string(s.errorManagement);
    if (startsWith(command, "Pem;")) {
        const std::string v = command.substr(4);
        if (v != "0" && v != "2")
            return bad;
        s.errorManagement = std::atoi(v.c_str());
        return ok;
    }
    if (startsWith(command, "Pcim;")) {
        const std::string l = command.substr(5);
        if (!validMode(l, "FMCIBNR"))
            return bad;
        s.insertionMode = l;
        return ok;
    }
    if (command == "Rcim")
        return "(" + s.insertionMode + ")";
    if (startsWith(command, "Pcem;")) {
        const std::string l = command.substr(5);
        if (!validMode(l, "DMRNIKL"))
            return bad;
        s.ejectionMode = l;
        return ok;
    }
    if (command == "Rcem")
        return "(" + s.ejectionMode + ")";
    if (startsWith(command, "Pcrm;")) {
        const std::string l = command.substr(5);
        if (!validMode(l, "RMDIKL"))
            return bad;
        s.rejectionMode = l;
        return ok;
    }
    if (command == "Rcrm")
        return "(" + s.rejectionMode + ")";
    if (command == "Si" || command == "Sib" || command == "Sie" || command == "Sce" ||
        command == "Ser" || command == "Sis" || command == "Sic" || command == "Siscan" ||
        command == "Scs" || command == "Smr" || command == "Smw")
        return ok;
    if (command == "Srs") {
        _printer.startRestart(now);
        return ok;
    }
    if (startsWith(command, "Pmc;"))
        return command.size() == 5 ? ok : bad;
    if (startsWith(command, "Pmt;")) {
        // Pmt;<track>;<format>
        if (command.size() != 7 || command[4] < '1' || command[4] > '3' || command[5] != ';')
            return bad;
        return ok;
    }
    if (startsWith(command, "Rmb;")) {
        if (command.size() != 5 || command[4] < '1' || command[4] > '3')
            return bad;
        const std::string& t = s.tracks[command[4] - '1'];
        return t.empty() ? "ERROR BLANK TRACK" : t;
    }
    if (startsWith(command, "Dm;")) {
        if (command.size() < 5 || command[3] < '1' || command[3] > '3' || command[4] != ';')
            return bad;
        s.tracks[command[3] - '1'] = command.substr(5);
        return ok;
    }
    return "ERROR UNKNOWN COMMAND";
}

std::string CommandInterpreter::_download(const std::string& command, int64_t now) {
    PrinterSettings& s = _printer.settings();
    // Df;<size>;<image>;<xor of everything before the last ";">
    const std::size_t semi = command.find(';', 3);
    if (semi == std::string::npos || semi == 3 || !isNumber(command.substr(3, semi - 3)))
        return "ERROR PARAMETERS";
    const std::size_t size = std::strtoul(command.substr(3, semi - 3).c_str(), nullptr, 10);
    const std::size_t imageAt = semi + 1;
    if (command.size() != imageAt + size + 2 || command[imageAt + size] != ';')
        return "ERROR DOWNLOAD LENGTH";
    unsigned char x = 0;
    for (std::size_t i = 0; i < imageAt + size; ++i)
        x ^= static_cast<unsigned char>(command[i]);
    if (x != static_cast<unsigned char>(command[imageAt + size + 1]))
        return "ERROR DOWNLOAD CHECKSUM";
    if (s.faults.refuseDownload)
        return "ERROR DOWNLOAD REFUSED";
    FirmwareImage image;
    std::string why;
    if (!FirmwareImage::parse(command.substr(imageAt, size), image, why))
        return "ERROR FIRMWARE IMAGE";
    if (!image.model.empty() && image.model != s.model)
        return "ERROR FIRMWARE MODEL";
    if (image.kind == "lcd" && !_printer.lcdPresent(now))
        return "ERROR NO LCD";
    if (image.kind == "scanner")
        return "ERROR FIRMWARE IMAGE"; // scanner images go through the print service
    _printer.startUpdate(image.kind, image.version, image.checksum, now);
    return "OK";
}

std::string CommandInterpreter::wire(const std::string& text) {
    std::lock_guard<std::mutex> lock(_printer.mutex());
    const PrinterSettings& s = _printer.settings();
    std::string out = text;
    out.push_back('\0');
    if (s.legacy)
        return out;
    if (s.faults.statusFault == "noBlock")
        return out;
    // Two bytes between the text and the block that carry no meaning.
    out.push_back('\0');
    out.push_back('\0');
    out += StatusBlock::binary(_printer.status(nowMs()), s.faults.statusFault);
    return out;
}

std::string CommandInterpreter::serviceStatus() {
    std::lock_guard<std::mutex> lock(_printer.mutex());
    const PrinterSettings& s = _printer.settings();
    const StatusWords w = _printer.status(nowMs());
    return (s.legacy ? StatusBlock::legacyHexText(w) : StatusBlock::hexText(w)) + ":" +
           std::to_string(w.session);
}

} // namespace printersim
