// qorvan-exchange: sends commands to printers given as socket:// URIs over
// the TCP transport and prints each reply, the status words behind it and
// the printer's state.

#include "core/Log.h"
#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"
#include "io/QorIpConnectionIo.h"
#include "io/StateNames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: qorvan-exchange [-c COMMAND]... [-t TIMEOUT_MS] [-n] [-l] [-v] URI...\n"
                 "  URI         socket://HOST[:PORT] (port 9100 when none)\n"
                 "  -c COMMAND  command to send (repeatable; default: Echo;Ready Rfv Rsn)\n"
                 "  -t MS       time-out of each exchange (default 30000)\n"
                 "  -n          no session check (printers without sessions)\n"
                 "  -l          printers of the old kind: no sessions, no status block;\n"
                 "              status from \"Rpst\" and \"Rsid\" in the old bit layout\n"
                 "  -v          library log on the console (trace level)\n");
}

void printStatus(qorvan::QorIpConnectionIo& io) {
    const qorvan::QorHwStatus& s = io.status();
    std::printf("  status   cfg=%08X inf=%08X def=%08X err=%08X", s.cfg, s.inf, s.def, s.err);
    for (int i = 0; i < s.extCount && i < 4; ++i)
        std::printf(" ext%d=%08X", i, s.ext[i]);
    std::printf(" session=%u%s\n", static_cast<unsigned>(s.sessionId),
                io.statusInReplies() ? "" : " (no status block in replies)");
}

/// How the status texts of a printer of the old kind were taken.
enum class TextStatus { Taken, NoAnswer, Rejected };

/// The status of a printer of the old kind, taken from its status texts,
/// and the state those words give. A text that is no status leaves the
/// words as they were and gives no state.
TextStatus textStatus(qorvan::QorIpConnectionIo& io, int timeout, int& major, int& minor,
                      std::string& text) {
    char words[64] = {};
    char session[8] = {};
    if (io.sendCommand("Rpst", words, sizeof words, timeout) < 0 ||
        io.sendCommand("Rsid", session, sizeof session, timeout) < 0)
        return TextStatus::NoAnswer;
    text = words;
    if (!io.setTextStatus(words, session))
        return TextStatus::Rejected;
    qorvan::QorDeviceState state;
    qorvan::QorHwStatus status = io.status();
    status.connectivity = qorvan::HardwareStatus::ConnectivityStatusRead;
    major = state.evaluate(status);
    minor = state.minor();
    return TextStatus::Taken;
}

/// Exchanges the commands with one printer and shows its status and state;
/// false when it did not answer or its status text was rejected.
bool talk(const std::string& uri, const std::vector<std::string>& commands, int timeout,
          bool sessions, bool legacy) {
    qorvan::QorIpConnectionIo io(uri);
    io.setSessionsEnabled(sessions && !legacy);
    io.setLegacyStatus(legacy);
    io.setStatusInReplies(!legacy);
    io.open();
    std::printf("%s (%s:%u)\n", uri.c_str(), io.address().c_str(),
                static_cast<unsigned>(io.port()));
    bool answered = false;
    for (const std::string& command : commands) {
        char reply[1024];
        const int n = io.sendCommand(command.c_str(), reply, sizeof reply, timeout);
        if (n < 0) {
            std::printf("  %-12s -> error %d%s\n", command.c_str(), n,
                        n == -10 ? " (reserved by another session)" : "");
            if (!io.isOpen())
                io.open(); // the next command reconnects
            continue;
        }
        answered = true;
        std::printf("  %-12s -> \"%s\"\n", command.c_str(), reply);
    }
    int major = 0;
    int minor = 0;
    TextStatus text = TextStatus::NoAnswer;
    std::string words;
    if (legacy)
        text = textStatus(io, timeout, major, minor, words);
    if (text == TextStatus::NoAnswer)
        io.getState(major, minor, timeout);
    if (text == TextStatus::Rejected) {
        // Old or empty words would pass for a state the printer never gave.
        std::printf("  status   rejected status text \"%s\"\n", words.c_str());
        std::printf("  state    unknown\n");
    } else {
        if (answered)
            printStatus(io);
        std::printf("  state    %s / %s (%d / %d)\n", qorvan::majorStateName(major).c_str(),
                    qorvan::minorStateName(minor).c_str(), major, minor);
    }
    const int model = answered ? io.model() : 0;
    if (model != 0)
        std::printf("  model    %d, brand %d\n", model, io.brand());
    io.close();
    return answered && text != TextStatus::Rejected;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> commands;
    std::vector<std::string> uris;
    int timeout = 30000;
    bool sessions = true;
    bool legacy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-c" && i + 1 < argc) {
            commands.push_back(argv[++i]);
        } else if (arg == "-t" && i + 1 < argc) {
            timeout = std::atoi(argv[++i]);
        } else if (arg == "-n") {
            sessions = false;
        } else if (arg == "-l") {
            legacy = true;
        } else if (arg == "-v") {
            qorcore::Log& root = qorcore::Log::get("");
            root.setConsoleOutput(true);
            root.setLevel(qorcore::PrioTrace);
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else if (arg.compare(0, 9, "socket://") == 0) {
            uris.push_back(arg);
        } else {
            std::fprintf(stderr, "qorvan-exchange: unexpected argument \"%s\"\n", arg.c_str());
            usage();
            return 2;
        }
    }
    if (uris.empty()) {
        usage();
        return 2;
    }
    if (commands.empty())
        commands = {"Echo;Ready", "Rfv", "Rsn"};
    int failed = 0;
    for (const std::string& uri : uris)
        failed += talk(uri, commands, timeout, sessions, legacy) ? 0 : 1;
    return failed == 0 ? 0 : 1;
}
