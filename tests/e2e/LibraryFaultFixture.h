#pragma once
// The library end to end under faults: two printers of the simulator (one
// to break, one that stays healthy) installed in an emulated system on TCP,
// on USB and behind the print service, the library log in a file at trace
// level, and what the process held before each case.

#include "fakes/LogFileCapture.h"
#include "fakes/ProcessResources.h"
#include "library/SimulatedPrinters.h"

#include "qorvan/qorvan.h"
#include "qorvan/qorvan_ext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qorvan::test {

/// One way to reach the two simulated printers.
struct Channel {
    const char* channel;     // as the simulator records it: "tcp", "usb", "service"
    const char16_t* faulty;  // spooler name of the printer that gets the faults
    const char16_t* healthy; // spooler name of the printer that stays healthy
    bool supervised;         // through the print service
};

void PrintTo(const Channel& channel, std::ostream* out);

/// The channel's name as a test name suffix.
std::string channelName(const ::testing::TestParamInfo<Channel>& info);

extern const Channel kTcp;
extern const Channel kUsb;
extern const Channel kService;

class LibraryFaults : public ::testing::Test {
protected:
    /// Simulator name of the printer that gets the faults, and of the healthy one.
    static constexpr const char* kFaulty = "Faulty";
    static constexpr const char* kHealthy = "Healthy";

    void SetUp() override;
    /// Shows that the healthy printer is still served over the channel of
    /// the case, that SIGPIPE kept its default, and that no descriptor or
    /// thread was left behind.
    void TearDown() override;

    /// Opens a printer by its spooler name; fails the test when it cannot.
    qorvan_handle_t open(const char16_t* name, bool supervised);
    qorvan_handle_t openFaulty(const Channel& channel) {
        return open(channel.faulty, channel.supervised);
    }

    /// Shortens the bound and poll period of a handle's firmware download wait.
    static void shortenFirmwareWait(qorvan_handle_t handle, int64_t boundMs, int64_t pollMs);

    /// One command with a time-out of its own, through the handle's
    /// connection (the C interface always waits 30 s).
    static int commandWithTimeout(qorvan_handle_t handle, const std::string& command, char* reply,
                                  int replySize, int timeoutMs);

    /// A firmware image in the simulator's format.
    std::string image(const std::string& version, std::size_t size = 4096);

    /// Commands the faulty printer received over a channel.
    std::vector<std::string> faultyCommands(const std::string& channel);
    bool faultySawDownload(const std::string& channel);
    /// Session held on a simulated printer (-1 when it cannot be asked).
    int session(const std::string& printer);
    /// The faulty printer's firmware version as it answers now over TCP.
    std::string faultyFirmware();

    /// Ends any update, restart or neverBack of the faulty printer and
    /// clears its faults.
    void bringBack();
    /// Sets print service faults ({"fault": ...}); "" clears them.
    bool serviceFault(const std::string& valuesJson);

    /// True when SIGPIPE has its default disposition and is not blocked (a
    /// SIGPIPE would kill us).
    static bool sigpipeIsDefault();

    SimulatedPrinters printers;
    LogFileCapture log;
    /// The channel over which TearDown checks the healthy printer.
    Channel healthyOver = kTcp;
    ProcessResources before;

public:
    /// faultyMembers: more members of the faulty printer's configuration
    /// (e.g. faults it has from the start), as JSON text without braces.
    explicit LibraryFaults(const std::string& faultyMembers = std::string());
};

} // namespace qorvan::test
