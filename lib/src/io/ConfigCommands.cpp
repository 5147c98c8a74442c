/*
 * Implements the configuration commands as short text exchanges. Each method builds a command
 * string, sends it through send or accepted, and reads the reply text, often checking only for
 * "OK". Card path modes become letters and back through CardPathModes. The magnetic operations
 * send the format commands before reading or writing. reset polls the status until the printer has
 * gone away and answers again.
 */
#include "io/ConfigCommands.h"

#include "core/LogStream.h"
#include "io/CardPathModes.h"
#include "io/Clock.h"
#include "io/DecimalText.h"
#include "io/MagneticTracks.h"
#include "io/QorConnection.h"
#include "io/QorHwStatus.h"

#include <cstring>
#include <vector>

// The records of these operations belong to the connection.
#define QOR_CONNECTION_LOG(prio)                                                                   \
    ::qorcore::LogStream(::qorcore::Log::get(::qorcore::kLibLogName), (prio),                      \
                         "src/io/QorConnection", __LINE__)

namespace qorvan {

namespace {

// Indexed by the movement number 0 to 7 that moveCard checks, so the order of entries is the
// numbering.
const char* const kMoveCommands[] = {"Si", "Sib", "Sie", "Sce", "Ser", "Sis", "Sic", "Siscan"};

// Replies that arrive in a track slot but mean the track was not read; each is matched exactly.
const char* const kTrackErrors[] = {"ERROR PARAMETRES", "ERROR MAGN CHEKSUM", "ERROR MAGN DATA",
                                    "ERROR BLANK TRACK"};

// The letter between "(" and the ")" two characters after it; 0 when the
// reply has no such pair.
char letterInParentheses(const std::string& reply) {
    const std::size_t open = reply.find('(');
    // Both the letter and the closing parenthesis must lie inside the reply: "mode (F)" gives F,
    // while "mode (F" gives 0.
    if (open == std::string::npos || open + 2 >= reply.size() || reply[open + 2] != ')')
        return 0;
    return reply[open + 1];
}

} // namespace

int ConfigCommands::send(const std::string& command, int replySize, int timeout,
                         std::string& text) {
    // The buffer is one byte longer than replySize and filled with NULs, so the reply stays
    // terminated even when all replySize bytes are used.
    std::vector<char> reply(static_cast<std::size_t>(replySize) + 1, '\0');
    const int n = _connection.sendCommand(command.c_str(), reply.data(), replySize, timeout);
    // A failed or empty exchange gives empty text rather than the buffer's contents. The text
    // stops at the reply's first NUL.
    text.assign(n > 0 ? reply.data() : "");
    return n;
}

bool ConfigCommands::accepted(const std::string& command, int replySize, int timeout) {
    std::string text;
    // n must also be exactly 2, so "OK" followed by more bytes after a NUL is refused.
    return send(command, replySize, timeout, text) == 2 && text == "OK";
}

bool ConfigCommands::getErrorManagement(int* value) {
    if (!value)
        return false;
    *value = -1;
    std::string text;
    // From here on every failure leaves *value at -1.
    if (send("Rem;1", 16, kTimeoutMs, text) < 1) {
        QOR_CONNECTION_LOG(qorcore::PrioError) << "error getting error management value";
        return false;
    }
    // Only a number is a value: text that merely starts like none is not 0.
    int64_t read = -1;
    // Trailing spaces and line ends are cut before parsing: "2 \r\n" reads as 2, while "2x" or an
    // empty reply is not a number.
    const std::size_t end = text.find_last_not_of(" \r\n");
    const bool number =
        end != std::string::npos && DecimalText::parseInt64(text.substr(0, end + 1), read);
    // Only 0, 2 and 38 are accepted; any other number is logged and refused like text.
    if (number && (read == 0 || read == 2 || read == 38)) {
        *value = static_cast<int>(read);
        return true;
    }
    QOR_CONNECTION_LOG(qorcore::PrioError) << "unknown error management value: " << text;
    return false;
}

bool ConfigCommands::setErrorManagement(int value) {
    // Only 0 and 2 can be set, although getErrorManagement also reports 38.
    if (value != 0 && value != 2) {
        QOR_CONNECTION_LOG(qorcore::PrioDebug) << "can't set error management value: " << value;
        return false;
    }
    std::string text;
    // Unlike accepted, any positive n counts here, provided the text up to the first NUL is "OK";
    // runScs checks the same way.
    return send("Pem;" + std::to_string(value), 16, kTimeoutMs, text) > 0 && text == "OK";
}

bool ConfigCommands::runScs() {
    std::string text;
    return send("Scs", 8, kTimeoutMs, text) > 0 && text == "OK";
}

bool ConfigCommands::setCardInsertionMode(int mode) {
    std::string command = "Pcim;";
    // A mode without a letter sends "Pcim;" with nothing after it.
    if (const char letter = CardPathModes::letterOf(CardPathModes::Insertion, mode))
        command += letter;
    return accepted(command, 3);
}

bool ConfigCommands::getCardInsertionMode(int* mode) {
    std::string text;
    if (!mode || send("Rcim", 16, kTimeoutMs, text) <= 0)
        return false;
    const char letter = letterInParentheses(text);
    if (!letter)
        return false;
    const int found = CardPathModes::modeOf(CardPathModes::Insertion, letter);
    if (!found) {
        QOR_CONNECTION_LOG(qorcore::PrioError)
            << "invalid card insertion mode received by the printer";
        QOR_CONNECTION_LOG(qorcore::PrioError) << "  Rcim=" << text;
        return false;
    }
    *mode = found;
    return true;
}

bool ConfigCommands::setCardExitMode(int mode, bool rejection) {
    // Modes 2 and 16 are refused for both exits, and 32 only for rejection, before anything is
    // sent.
    if (mode == 2 || mode == 16 || (rejection && mode == 32))
        return false;
    std::string command = "Pc-m;-";
    // The template is filled in place: index 2 takes e or r and index 5 the letter, so ejection
    // mode 8 sends "Pcem;R". Without a letter the '-' stays.
    command[2] = rejection ? 'r' : 'e';
    const char letter = CardPathModes::letterOf(
        rejection ? CardPathModes::Rejection : CardPathModes::Ejection, mode);
    if (letter)
        command[5] = letter;
    return accepted(command, 3);
}

bool ConfigCommands::getCardExitMode(int* mode, bool rejection) {
    std::string text;
    if (!mode || send(rejection ? "Rcrm" : "Rcem", 16, kTimeoutMs, text) <= 0)
        return false;
    const char letter = letterInParentheses(text);
    if (!letter)
        return false;
    const int found = CardPathModes::modeOf(
        rejection ? CardPathModes::Rejection : CardPathModes::Ejection, letter);
    if (!found) {
        QOR_CONNECTION_LOG(qorcore::PrioError)
            << "invalid card insertion mode received by the printer";
        QOR_CONNECTION_LOG(qorcore::PrioError) << "  Rcrm=" << text;
        return false;
    }
    *mode = found;
    return true;
}

bool ConfigCommands::moveCard(int movement) {
    // The range check keeps the index inside kMoveCommands's eight entries.
    if (movement < 0 || movement > 7)
        return false;
    return accepted(kMoveCommands[movement], 3);
}

int ConfigCommands::setMagneticFormat(const MagneticTracks& tracks) {
    // A NUL coercivity cannot travel inside a frame: the command ends there.
    std::string coercivity = "Pmc;";
    if (tracks.coercivity)
        coercivity += tracks.coercivity;
    if (!accepted(coercivity, 16, 5000))
        return -1;
    for (int track = 0; track < MagneticTracks::kTrackCount; ++track) {
        const int format = tracks.trackFormats[track];
        std::string command = "Pmt;";
        command += static_cast<char>('1' + track);
        command += ';';
        // Formats 1 to 7 travel as their digit and anything else as '-'; the second track with
        // format 3 sends "Pmt;2;3".
        command += (format >= 1 && format <= 7) ? static_cast<char>('0' + format) : '-';
        // The first refused track stops the loop, so the tracks after it are not sent.
        if (!accepted(command, 16, 5000))
            return -2;
    }
    return 0;
}

int ConfigCommands::readMagnetic(MagneticTracks& tracks) {
    // The formats go first, and a refusal there returns its -1 or -2 unchanged.
    const int format = _connection.setMagneticFormat(tracks);
    if (format < 0)
        return format;
    // Smr must be accepted before any track is fetched.
    if (!accepted("Smr", 32, 20000))
        return -4;
    for (int track = 0; track < MagneticTracks::kTrackCount; ++track) {
        const std::string command = std::string("Rmb;") + static_cast<char>('1' + track);
        char* slot = tracks.tracks[track];
        // The reply is written straight into the track slot, at most kTrackSize bytes.
        const int n =
            _connection.sendCommand(command.c_str(), slot, MagneticTracks::kTrackSize, 5000);
        if (n < 1)
            return -3;
        // The last byte is forced to NUL so strcmp stops inside the slot, even though this cuts
        // the last character of a full track.
        slot[MagneticTracks::kTrackSize - 1] = '\0';
        for (const char* error : kTrackErrors)
            if (std::strcmp(slot, error) == 0)
                return -3;
    }
    return 0;
}

int ConfigCommands::writeMagnetic(const MagneticTracks& tracks) {
    const int format = _connection.setMagneticFormat(tracks);
    if (format < 0)
        return format;
    for (int track = 0; track < MagneticTracks::kTrackCount; ++track) {
        // A slot without its NUL ends at its size.
        const char* data = tracks.tracks[track];
        const std::size_t length = strnlen(data, MagneticTracks::kTrackSize);
        std::string command = "Dm;-;";
        command[3] = static_cast<char>('1' + track);
        // The first track with data "ABC" sends "Dm;1;ABC".
        command.append(data, length);
        if (!accepted(command, 32, 5000))
            return -3;
    }
    // Smw is sent only after every track was accepted, with the longest time-out of the file, 60
    // s.
    return accepted("Smw", 32, 60000) ? 0 : -4;
}

bool ConfigCommands::reset(bool mode, int timeoutSeconds, bool* timedOut) {
    // start is taken before "Srs" is sent, so the bound also counts that exchange.
    const int64_t start = nowMs();
    if (timedOut)
        *timedOut = false;
    // A true mode is refused before anything is sent, with timedOut false.
    if (mode)
        return false;
    if (!accepted("Srs", 3))
        return false;
    QOR_CONNECTION_LOG(qorcore::PrioDebug) << "reset command sent";

    // Without a bound of the caller's, a printer that never stops answering
    // would hold the thread for ever.
    const int64_t boundMs =
        int64_t(timeoutSeconds > 0 ? timeoutSeconds : kDefaultResetTimeoutS) * 1000;
    int phase = 0;
    // Phase 0 waits for the status to fail, phase 1 reopens until a status succeeds, 2 means
    // success and 3 a time-out; the loop ends on 2 or 3.
    while (phase < 2) {
        QorHwStatus status;
        if (phase == 0) {
            QOR_CONNECTION_LOG(qorcore::PrioDebug) << "wait for stop";
            if (!_connection.getStatus(&status, true))
                phase = 1;
        } else {
            QOR_CONNECTION_LOG(qorcore::PrioDebug) << "wait for printer ready";
            if (_connection.open() && _connection.getStatus(&status, true))
                phase = 2;
            else
                _connection.close();
        }
        // The bound is checked only while not yet successful, so a success found in the last round
        // still returns true.
        if (phase < 2 && nowMs() - start >= boundMs) {
            phase = 3;
            if (timedOut)
                *timedOut = true;
        }
        // The sleep also runs after the last round, so success returns about kResetPollMs later.
        sleepMs(kResetPollMs);
    }
    return phase == 2;
}

} // namespace qorvan
