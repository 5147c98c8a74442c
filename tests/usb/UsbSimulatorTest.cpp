// The USB transport against the printer simulator's emulated USB printer,
// found through the emulated system's USB section as the library finds it.

#include "TestIo.h"
#include "fakes/LogCapture.h"
#include "fakes/PrinterSimProcess.h"
#include "io/ModelCatalogue.h"
#include "io/QorHwStatus.h"
#include "io/QorUsbConnectionIo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Runs QorUsbConnectionIo against a separate simulator process that serves one emulated USB
// printer, "U", with a fixed serial number and fixed status words. SetUp starts the simulator and
// takes the device path it reports. It then writes a system.json whose USB section maps port
// USB001 and driver Narvo100 to that path, and points QORVAN_SYSTEM at the file, so the transport
// resolves kUri to the path the simulator serves. Each test drives the transport and checks both
// its results and what the simulator recorded. Every test skips when the simulator offers no USB
// printer.
const char* const kUri = "usb://USB001/Narvo100";

// Polls every 20 ms until the condition holds (returns true) or the deadline passes (returns
// false); the condition is checked before the deadline, so it runs at least once even with a zero
// time-out.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class UsbSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<PrinterSimProcess>(R"({"printers": [
            {"name": "U", "usb": "${WORKDIR}/usb-lp0", "tcp": false, "serial": "NVU000042",
             "inf": 18, "def": 3, "err": 0, "ext": [7, 9]}]})");
        ASSERT_TRUE(sim->ready()) << sim->error();
        link = sim->usbPath("U");
        if (link.empty())
            GTEST_SKIP() << "this simulator has no emulated USB printer";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before QORVAN_SYSTEM points at it.
        std::ofstream(dir.file("system.json"))
            << R"({"usb": {"devices": [{"port": "USB001", "driver": "Narvo100", "path": ")" << link
            << R"("}]}})";
        env = std::make_unique<ScopedEnv>("QORVAN_SYSTEM", dir.file("system.json"));
    }

    void TearDown() override {
        env.reset();
        sim.reset();
    }

    TempDir dir;
    std::unique_ptr<PrinterSimProcess> sim;
    std::unique_ptr<ScopedEnv> env;
    std::string link;
};

} // namespace

TEST_F(UsbSimulatorTest, FullExchangeWithStatusWords) {
    QorUsbConnectionIo usb(kUri);
    EXPECT_EQ(link, usb.devicePath()); // from the emulated system's USB section
    EXPECT_EQ(std::wstring(L"USB001"), usb.displayName());
    ASSERT_TRUE(usb.open());

    char reply[128];
    ASSERT_EQ(4, usb.sendCommand("Rfv", reply, sizeof(reply), 10000));
    EXPECT_STREQ("2126", reply);
    const auto state = sim->state("U");
    ASSERT_TRUE(state);
    // cfg is not set in the simulator configuration, so it is compared with what the simulator
    // itself reports rather than with a constant.
    EXPECT_EQ(state->getValue<uint32_t>("cfg"), usb.status().cfg);
    EXPECT_EQ(18u, usb.status().inf);
    EXPECT_EQ(3u, usb.status().def);
    EXPECT_EQ(0u, usb.status().err);
    EXPECT_EQ(7u, usb.status().ext[0]);
    EXPECT_EQ(9u, usb.status().ext[1]);
    EXPECT_EQ(0, usb.status().sessionId);
    // The simulator saw exactly ESC, the command, CR and a NUL; the length argument keeps the
    // embedded NUL in the expected string.
    EXPECT_EQ(std::string("\x1bRfv\r\0", 6), sim->received("U", "usb"));

    ASSERT_EQ(9, usb.sendCommand("Rsn", reply, sizeof(reply), 10000));
    EXPECT_STREQ("NVU000042", reply);
    EXPECT_EQ(21, usb.model()); // identified with "Rtp" over the same device
    EXPECT_EQ(brandOfModel(21), usb.brand());
    EXPECT_TRUE(usb.isOpen());
}

TEST_F(UsbSimulatorTest, SessionsOverUsb) {
    QorUsbConnectionIo usb(kUri);
    usb.open();
    // Another holder takes the printer under session 77; the transport learns this only from a
    // later status read, hence the polling.
    ASSERT_TRUE(sim->hold("U", 77));
    char reply[64];
    EXPECT_TRUE(waitFor([&] { return usb.readStatus(5000) && usb.status().sessionId == 77; }));
    // Cleared so that the check below shows the refused command wrote nothing at all.
    sim->resetRecordings("U");
    EXPECT_EQ(-10, usb.sendCommand("Rfv", reply, sizeof(reply), 5000));
    EXPECT_EQ("", sim->received("U", "usb")); // nothing was written

    ASSERT_TRUE(sim->release("U"));
    EXPECT_TRUE(waitFor([&] { return usb.readStatus(5000) && usb.status().sessionId == 0; }));
    // With the printer free again, reserve returns the session it took, and release puts the
    // transport's session back to 0.
    EXPECT_EQ(9, usb.reserve(9, false));
    EXPECT_EQ(9, usb.sessionId());
    EXPECT_EQ(4, usb.sendCommand("Rfv", reply, sizeof(reply), 5000));
    EXPECT_TRUE(usb.release(false));
    EXPECT_EQ(0, usb.sessionId());
}

// While the printer is off its device node is gone: every transfer fails to
// open; once it is back the next transfer opens it again.
TEST_F(UsbSimulatorTest, OfflinePrinterFailsEveryTransferUntilItReturns) {
    QorUsbConnectionIo usb(kUri);
    usb.open();
    ASSERT_TRUE(sim->setFault("U", "offline", true));
    // Waits until the simulator has removed the device node, so the transfers below cannot reach
    // it.
    ASSERT_TRUE(waitFor([&] { return ::access(link.c_str(), F_OK) != 0; }));

    LogCapture log;
    char reply[64];
    EXPECT_EQ(-1, usb.sendCommand("Rfv", reply, sizeof(reply), 2000)); // its status read fails
    EXPECT_EQ(-1, usb.internalWrite("x", 1, 1000));
    EXPECT_FALSE(usb.isOpen());
    EXPECT_EQ(-1, usb.internalRead(reply, sizeof(reply), 1000));
    EXPECT_FALSE(usb.readStatus(1000));
    // Each of the four failed transfers above is expected to log an open failure for the same
    // path.
    EXPECT_GE(log.countPrefix("open: " + link + ": can't connect to the device, path=" + link +
                              ", GetLastError()="),
              4u);

    ASSERT_TRUE(sim->setFault("U", "offline", false));
    ASSERT_TRUE(waitFor([&] { return ::access(link.c_str(), F_OK) == 0; }));
    usb.open();
    EXPECT_EQ(4, usb.sendCommand("Rfv", reply, sizeof(reply), 10000));
    EXPECT_STREQ("2126", reply);
}

// A printer that takes commands but does not answer: the exchange ends
// within its time-out with nothing, and the transport recovers afterwards.
TEST_F(UsbSimulatorTest, SilentPrinterEndsWithinTheTimeout) {
    QorUsbConnectionIo usb(kUri);
    usb.open();
    char reply[64];
    ASSERT_EQ(4, usb.sendCommand("Rfv", reply, sizeof(reply), 10000));
    ASSERT_TRUE(sim->setFault("U", "noReply", true));
    const int n = usb.sendCommand("Rfv", reply, sizeof(reply), 500);
    EXPECT_LE(n, 0);
    // reply still held "2126" from the first command, so this shows that the call empties the
    // buffer even when nothing arrives.
    EXPECT_STREQ("", reply);

    ASSERT_TRUE(sim->clearFaults("U"));
    usb.open();
    EXPECT_EQ(4, usb.sendCommand("Rfv", reply, sizeof(reply), 10000));
    EXPECT_STREQ("2126", reply);
}

TEST_F(UsbSimulatorTest, PortWithoutDeviceInTheSystemGivesAnEmptyPath) {
    LogCapture log;
    QorUsbConnectionIo usb("usb://USB009/Narvo100");
    // USB009 has no entry in system.json, so no device path is found, and the constructor logs its
    // empty path once.
    EXPECT_EQ("", usb.devicePath());
    EXPECT_EQ(1u, log.count("new QorUsbConnectionIo(usb://USB009/Narvo100) path="));
    char reply[64];
    usb.open();
    EXPECT_EQ(-1, usb.sendCommand("Rfv", reply, sizeof(reply), 1000));
    // With sessions disabled, the command skips its status read, so this call fails on the write
    // to the empty path instead.
    usb.setSessionsEnabled(false); // straight to the write
    EXPECT_EQ(-1, usb.sendCommand("Rfv", reply, sizeof(reply), 1000));
    EXPECT_FALSE(usb.isOpen());
}
