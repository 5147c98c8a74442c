/*
 * Executes the simulated printer's command language against a shared Printer. execute records each
 * command under its channel, takes the printer's mutex and answers in a fixed order. The noReply
 * and closeWithoutReply faults come first, then any fixed reply configured for the command. Only
 * after those does the real effect run through _answer, which handles plain reads itself and hands
 * the rest to the configuration, card-move and magnetic helpers in turn. Those helpers change the
 * printer's settings and card state and run only under that lock. wire, statusRead and
 * serviceStatus take the same mutex to turn text and status words into what each channel sends.
 */
#include "CommandInterpreter.h"

#include "FirmwareImage.h"
#include "Printer.h"
#include "SimClock.h"
#include "StatusBlock.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace printersim {

namespace {

// Compares the first strlen(prefix) characters of s; when s is shorter the comparison fails, so
// "Rm" does not start with "Rmb;".
bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Accepts one to nine digits only, so any accepted text stays below 10^9 and converts with atol or
// strtoul without overflow; signs, spaces and the empty string are refused.
bool isNumber(const std::string& s) {
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

/// True when the text is `count` decimal numbers separated by ";".
bool numbers(const std::string& text, int count) {
    // Only the last field may lack a following ";". For "10;20;30" with count 3 the fields are
    // "10", "20" and the rest, "30". "10;20" fails at its second field, which has no ";" after it,
    // and "1;2;3;4" fails because the third field still finds one.
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t semi = text.find(';', at);
        const bool last = i == count - 1;
        if (last != (semi == std::string::npos))
            return false;
        if (!isNumber(text.substr(at, last ? std::string::npos : semi - at)))
            return false;
        at = semi + 1;
    }
    return true;
}

/// Track number of "<prefix><digit>" commands: 0 to 2, or -1.
int trackAt(const std::string& command, std::size_t at) {
    // Maps '1'..'3' at position at to 0..2, so "Rmb;2" at 4 gives 1; a missing or different
    // character gives -1.
    if (command.size() <= at || command[at] < '1' || command[at] > '3')
        return -1;
    return command[at] - '1';
}

/// Letters of the card path modes the printer accepts.
bool validMode(const std::string& letter, const char* allowed) {
    // Accepts exactly one character from allowed, so "" and "FM" are refused.
    return letter.size() == 1 && std::string(allowed).find(letter[0]) != std::string::npos;
}

} // namespace

CommandInterpreter::CommandInterpreter(Printer& printer) : _printer(printer) {}

// The delay is set before the fault checks, so a silent or hung-up reply still carries slowMs.
// noReply wins over closeWithoutReply, and both win over fixed replies. overlongReply then
// replaces only text that _answer produced, never a fixed reply.
Reply CommandInterpreter::execute(const std::string& command, const std::string& channel) {
    // Recorded before the lock and before any fault check, so even commands that get no answer
    // appear in the recordings.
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
    if (_fixedReply(command, r.text))
        return r;
    r.text = _answer(command, now);
    if (s.faults.overlongReply > 0)
        r.text.assign(static_cast<std::size_t>(s.faults.overlongReply), 'X');
    return r;
}

// Unlike execute, silent and hangUp can both be set at once here, and the text always stays empty.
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

    // Read commands answer straight from the settings and change nothing on the printer.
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
        // For "Psid;5;30" the number is "5", and the lease "30" is only checked to be digits,
        // never stored; "Psid;5;" and "Psid;70000" are refused. The refuseSession fault is checked
        // after the parameters, so a malformed command still gets ERROR PARAMETERS.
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
        // The LCD check comes first, so every sub-command, even an unknown one, answers ERROR NO
        // LCD while no LCD is present.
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
    if (command == "Sscan" || startsWith(command, "Sscan;")) {
        // Sscan or Sscan;<offset>;<length>;<speed>: the card passes the scanner.
        if (!s.scanner)
            return "ERROR NO SCANNER";
        // substr(6) is the text after "Sscan;"; "Sscan;" alone gives empty text and is refused.
        if (command != "Sscan" && !numbers(command.substr(6), 3))
            return bad;
        _moved(command);
        return ok;
    }

    // Counters and ribbon.
    if (command == "Rco;c")
        return std::to_string(s.totalCards);
    if (command == "Rco;clp")
        return std::to_string(s.cardsBeforeWarning);
    // These two replies keep their trailing spaces.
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

    std::string reply;
    // Each helper returns false for commands it does not know, so the first one that recognises
    // the command fills reply.
    if (_configuration(command, reply) || _cardMove(command, now, reply) ||
        _magnetic(command, reply))
        return reply;
    return "ERROR UNKNOWN COMMAND";
}

// An exact key wins outright. Otherwise keys ending in "*" match on the text before the "*". For
// "Pmt;2;1" both "Pmt;*" and "Pmt;2;*" match, and the six-character prefix beats the
// four-character one. Among equally long prefixes the later key in map order wins, because only
// shorter ones are skipped.
bool CommandInterpreter::_fixedReply(const std::string& command, std::string& text) {
    const std::map<std::string, std::string>& replies = _printer.settings().faults.replies;
    auto exact = replies.find(command);
    if (exact != replies.end()) {
        text = exact->second;
        return true;
    }
    // "Pmt;2;*" answers every command that begins with "Pmt;2;"; the longest wins.
    std::size_t longest = 0;
    bool found = false;
    for (const auto& kv : replies) {
        const std::string& key = kv.first;
        if (key.back() != '*' || key.size() - 1 < longest)
            continue;
        if (command.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0 &&
            command.size() >= key.size() - 1) {
            longest = key.size() - 1;
            text = kv.second;
            found = true;
        }
    }
    return found;
}

// Records a card movement for later checks; "Scs" and "Srs" never come here.
void CommandInterpreter::_moved(const std::string& command) {
    CardState& card = _printer.card();
    card.lastMove = command;
    ++card.moves;
}

bool CommandInterpreter::_configuration(const std::string& command, std::string& reply) {
    PrinterSettings& s = _printer.settings();
    // Error management: 0, 2 and 38 exist; only 0 and 2 can be set.
    if (command == "Rem;1") {
        reply = std::to_string(s.errorManagement);
    } else if (startsWith(command, "Pem;")) {
        const std::string v = command.substr(4);
        // "Pem;38" is refused even though 38 can be read back, and "Pem;02" fails too, because
        // only the exact texts match.
        if (v == "0" || v == "2") {
            s.errorManagement = std::atoi(v.c_str());
            reply = "OK";
        } else {
            reply = "ERROR PARAMETERS";
        }
    } else if (command == "Rcim") {
        reply = "(" + s.insertionMode + ")";
    } else if (command == "Rcem") {
        reply = "(" + s.ejectionMode + ")";
    } else if (command == "Rcrm") {
        reply = "(" + s.rejectionMode + ")";
    } else if (startsWith(command, "Pcim;") || startsWith(command, "Pcem;") ||
               startsWith(command, "Pcrm;")) {
        // Insertion letters F M C I B N R (R cannot be read back as such by
        // the library, but the printer takes it); ejection D M R N I K L;
        // rejection R M D I K L.
        const char path = command[2];
        // command[2] picks the path: "Pcem;D" has 'e' and sets the ejection mode, and 'r' is the
        // remaining case.
        const char* allowed = path == 'i' ? "FMCIBNR" : path == 'e' ? "DMRNIKL" : "RMDIKL";
        std::string& mode = path == 'i'   ? s.insertionMode
                            : path == 'e' ? s.ejectionMode
                                          : s.rejectionMode;
        const std::string letter = command.substr(5);
        if (validMode(letter, allowed)) {
            mode = letter;
            reply = "OK";
        } else {
            reply = "ERROR PARAMETERS";
        }
    } else {
        return false;
    }
    return true;
}

bool CommandInterpreter::_cardMove(const std::string& command, int64_t now, std::string& reply) {
    static const char* const moves[] = {"Si", "Sib", "Sie", "Sce", "Ser", "Sis", "Sic", "Siscan"};
    // Only exact commands count as moves, so "Si;1" falls through to the later checks.
    for (const char* move : moves) {
        if (command == move) {
            _moved(command);
            reply = "OK";
            return true;
        }
    }
    if (command == "Scs") {
        reply = "OK";
        return true;
    }
    if (command == "Srs") {
        // Answers, then goes down a little later and comes back after restartMs.
        _printer.startReset(now);
        reply = "OK";
        return true;
    }
    return false;
}

bool CommandInterpreter::_magnetic(const std::string& command, std::string& reply) {
    PrinterSettings& s = _printer.settings();
    CardState& card = _printer.card();
    const std::string bad = "ERROR PARAMETERS";
    if (startsWith(command, "Pmc;")) {
        // Pmc;<coercivity code>: one visible character.
        const bool valid = command.size() == 5 &&
                           std::isgraph(static_cast<unsigned char>(command[4])) &&
                           command[4] != ';';
        if (valid)
            s.coercivity = command.substr(4);
        reply = valid ? "OK" : bad;
    } else if (startsWith(command, "Pmt;")) {
        // Pmt;<track 1-3>;<format 1-7>; "-" leaves the track without a
        // format (reported as 0), which the printer accepts.
        const int track = trackAt(command, 4);
        // "Pmt;2;5" sets trackFormats[1] to 5 and "Pmt;3;-" sets trackFormats[2] to 0; the
        // required length of 7 refuses anything after the format.
        const bool valid = track >= 0 && command.size() == 7 && command[5] == ';' &&
                           ((command[6] >= '1' && command[6] <= '7') || command[6] == '-');
        if (valid)
            s.trackFormats[track] = command[6] == '-' ? 0 : command[6] - '0';
        reply = valid ? "OK" : bad;
    } else if (command == "Smr") {
        // Reads the stripe into the encoder; "Rmb" hands out the tracks.
        for (int i = 0; i < 3; ++i)
            card.read[i] = s.tracks[i];
        ++card.magneticReads;
        reply = "OK";
    } else if (startsWith(command, "Rmb;")) {
        const int track = trackAt(command, 4);
        // A track left empty, including one asked for before any "Smr", answers ERROR BLANK TRACK.
        if (track < 0 || command.size() != 5)
            reply = bad;
        else
            reply = card.read[track].empty() ? "ERROR BLANK TRACK" : card.read[track];
    } else if (startsWith(command, "Dm;")) {
        // Dm;<track>;<data>: data for the next "Smw".
        const int track = trackAt(command, 3);
        // The size checks come before the subtraction, so it cannot wrap. "Dm;1;ABC" stores "ABC"
        // for track 0, and "Dm;1;" stores empty data but still marks the track as given; data
        // longer than kTrackMax is refused.
        if (track < 0 || command.size() < 5 || command[4] != ';' ||
            command.size() - 5 > kTrackMax) {
            reply = bad;
        } else {
            card.pending[track] = command.substr(5);
            card.pendingSet[track] = true;
            reply = "OK";
        }
    } else if (command == "Smw") {
        // Writes the tracks given by "Dm" to the stripe; nothing given is an error.
        bool any = false;
        // Pending data is cleared even when nothing was set, so each "Smw" consumes all "Dm" data;
        // the write counter grows only when some track was written.
        for (int i = 0; i < 3; ++i) {
            if (card.pendingSet[i]) {
                s.tracks[i] = card.pending[i];
                any = true;
            }
            card.pending[i].clear();
            card.pendingSet[i] = false;
        }
        if (any)
            ++card.magneticWrites;
        reply = any ? "OK" : "ERROR MAGN DATA";
    } else {
        return false;
    }
    return true;
}

std::string CommandInterpreter::_download(const std::string& command, int64_t now) {
    PrinterSettings& s = _printer.settings();
    // Df;<size>;<image>;<xor of everything before the last ";">
    const std::size_t semi = command.find(';', 3);
    // The size field must be non-empty digits. For "Df;3;abc;" plus one byte, imageAt is 5, so the
    // command must be exactly 10 bytes long with ";" at index 8, and byte 9 must equal the xor of
    // the first 8 bytes. Because the image is taken by length, it may itself contain ";".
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
    // This fault is tested only after the frame checks pass, so a malformed download still reports
    // its own error.
    if (s.faults.refuseDownload)
        return "ERROR DOWNLOAD REFUSED";
    FirmwareImage image;
    std::string why;
    if (!FirmwareImage::parse(command.substr(imageAt, size), image, why))
        return "ERROR FIRMWARE IMAGE";
    // An image without a model is accepted for any printer.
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
    // For "OK" a current printer sends 'O', 'K', NUL, two NUL fillers and then the binary status
    // block, shaped by statusFault. Legacy printers and the "noBlock" fault stop after the first
    // NUL.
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
    // A printer held under session 77, for example, gives its hex status text followed by ":77".
    return (s.legacy ? StatusBlock::legacyHexText(w) : StatusBlock::hexText(w)) + ":" +
           std::to_string(w.session);
}

} // namespace printersim
