// qorvan-printer-sim: simulated printers for tests and demos.

#include "ConfigLoader.h"
#include "FirmwareImage.h"
#include "Simulator.h"

#include <Poco/JSON/Stringifier.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace printersim;

namespace {

// Printed to stdout for help, and to stderr with exit status 2 on any argument error.
const char kUsage[] =
    "usage:\n"
    "  qorvan-printer-sim [--config FILE] [--printer NAME[,key=value...]]...\n"
    "                     [--control-port N] [--service-dir DIR] [--state-file FILE]\n"
    "  qorvan-printer-sim make-image --kind printer|lcd|scanner --version V --checksum C\n"
    "                     [--model M] [--size BYTES] -o FILE\n"
    "Prints one JSON line when ready; see README.md.\n";

// Options are name/value pairs; an unknown option or one missing its value prints the usage and
// returns 2. Size defaults to 4096.
int makeImage(const std::vector<std::string>& args) {
    std::string kind, version, checksum, model, output;
    std::size_t size = 4096;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--kind" && hasValue)
            kind = args[++i];
        else if (a == "--version" && hasValue)
            version = args[++i];
        else if (a == "--checksum" && hasValue)
            checksum = args[++i];
        else if (a == "--model" && hasValue)
            model = args[++i];
        else if (a == "--size" && hasValue)
            size = std::strtoul(args[++i].c_str(), nullptr, 10);
        else if ((a == "-o" || a == "--output") && hasValue)
            output = args[++i];
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    // The kind must be one of three names; version, checksum and output are required, and version
    // and checksum may not contain a newline.
    if ((kind != "printer" && kind != "lcd" && kind != "scanner") || version.empty() ||
        checksum.empty() || output.empty() || version.find('\n') != std::string::npos ||
        checksum.find('\n') != std::string::npos) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string image = FirmwareImage::make(kind, version, checksum, model, size);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    // Checked after close, so a failure to open, write or close the output all give exit status 1.
    if (!out) {
        std::cerr << "cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // With SIGPIPE ignored, sending to a client that closed its socket fails with an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    // make-image is recognised only as the first argument; the arguments after it go to makeImage.
    if (!args.empty() && args[0] == "make-image")
        return makeImage(std::vector<std::string>(args.begin() + 1, args.end()));

    SimConfig config;
    std::string error;
    // Options apply left to right: --config and --printer add to the configuration, a later
    // --control-port overrides an earlier one, and a loader error stops with status 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == "--config" && hasValue)
            ok = ConfigLoader::loadFile(args[++i], config, error);
        else if (a == "--printer" && hasValue)
            ok = ConfigLoader::addPrinterText(args[++i], config, error);
        else if (a == "--control-port" && hasValue)
            config.controlPort = std::atoi(args[++i].c_str());
        else if (a == "--service-dir" && hasValue) {
            // --service-dir also turns service mode on.
            config.service = true;
            config.serviceDir = args[++i];
        } else if (a == "--service")
            config.service = true;
        else if (a == "--state-file" && hasValue)
            config.stateFile = args[++i];
        else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << kUsage;
            return 2;
        }
        if (!ok) {
            std::cerr << "qorvan-printer-sim: " << error << "\n";
            return 2;
        }
    }
    // Runs once all options are read, so it sees the complete configuration.
    if (!ConfigLoader::finish(config, error)) {
        std::cerr << "qorvan-printer-sim: " << error << "\n";
        return 2;
    }

    // Termination signals are taken by this thread only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Blocked before the Simulator starts its threads, so they inherit the mask and the signals
    // stay pending for sigtimedwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Simulator sim(config);
    if (!sim.start(error)) {
        std::cerr << "qorvan-printer-sim: " << error << "\n";
        // Stop is called on failure too, to end whatever had already started.
        sim.stop();
        return 1;
    }
    // One condensed JSON line, flushed by endl, tells a reading process that the simulator is
    // ready.
    Poco::JSON::Stringifier::condense(sim.readiness(), std::cout);
    std::cout << std::endl;

    const timespec tick{0, 100 * 1000 * 1000};
    while (!sim.quitRequested()) {
        // sigtimedwait returns -1 after the 100 ms tick, so quitRequested is checked at least that
        // often; any of the three signals ends the loop.
        const int s = sigtimedwait(&signals, nullptr, &tick);
        if (s > 0)
            break;
    }
    sim.stop();
    // _Exit does not flush stdio buffers, so pending output is flushed first.
    std::cout.flush();
    // Connection threads are detached; leave without waiting for them.
    std::_Exit(0);
}
