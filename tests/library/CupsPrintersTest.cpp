// The C interface with printers installed in a private CUPS: queues whose
// device URI is the simulated printer's raw TCP port (the port number kept
// from the URI), and the same printers through the print service.
#include "cups/CupsDaemon.h"
#include "fakes/PrinterSimProcess.h"
#include "qorvan/qorvan.h"

#include <Poco/File.h>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using qorvan::test::CupsDaemon;

namespace {

// Each test runs a private cupsd with three queues: two on the simulated printers' ports and one
// IPP queue that gets no channel.
class CupsPrinters : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the CUPS programs the tests are skipped, not failed.
        if (!CupsDaemon::available())
            GTEST_SKIP() << "cupsd and lpadmin are not installed (cups-daemon, cups-client)";
        ASSERT_TRUE(sim.ready()) << sim.error();
        std::string reason;
        ASSERT_TRUE(daemon.start(reason)) << reason;
        ::setenv("CUPS_SERVER", daemon.socket().c_str(), 1);
        cupsSetServer(daemon.socket().c_str());
        ::setenv("QORVAN_STATE_DIR", (daemon.directory() + "/qorvan-state").c_str(), 1);
        ::setenv("QORVAN_PIPE_DIR", sim.pipeDir().c_str(), 1);
        ::unsetenv("QORVAN_SYSTEM");
        ASSERT_TRUE(daemon.addQueue("Card_A", sim.uri("Card_A"), "Narvo100"));
        ASSERT_TRUE(daemon.addQueue("Card_B", sim.uri("Card_B"), "Narvo200"));
        // A queue of the ipp scheme, which is listed as a device but offers no channel.
        ASSERT_TRUE(daemon.addQueue("Remote", "ipp://127.0.0.1:1/printers/x", "Narvo200"));
    }

    void TearDown() override {
        ::unsetenv("QORVAN_STATE_DIR");
        ::unsetenv("QORVAN_PIPE_DIR");
        ::unsetenv("CUPS_SERVER");
        // Goes back to the default server, so later tests do not reach this daemon.
        cupsSetServer(nullptr);
    }

    // The lcd flags differ, so the status check can tell the two printers apart.
    PrinterSimProcess sim{R"({"service": {}, "printers": [
        {"name": "Card_A", "model": "Narvo100", "lcd": true},
        {"name": "Card_B", "model": "Narvo200", "lcd": false}]})"};
    CupsDaemon daemon;
};

} // namespace

TEST_F(CupsPrinters, ListedOpenedAndAnswering) {
    qorvan_device_t* devices = nullptr;
    const int count = qorvan_get_devices(&devices, 21, 22, 0);
    // All three queues, in the order the expectations below list them.
    ASSERT_EQ(3, count);
    struct Expected {
        std::u16string name;
        int32_t model;
        int32_t portType;
        bool lcd;
    } expected[] = {{u"Card_A", 21, 1, true}, {u"Card_B", 22, 1, false}, {u"Remote", 22, 0, false}};
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].name, std::u16string(devices[i].name));
        EXPECT_EQ(expected[i].model, devices[i].model);
        EXPECT_EQ(expected[i].portType, devices[i].portType);
        // Every device id is 40 characters long.
        EXPECT_EQ(40u, std::strlen(devices[i].id));
        qorvan_handle_t handle = qorvan_open(devices[i].name, false);
        ASSERT_NE(nullptr, handle);
        char reply[256];
        qorvan_status_t status{};
        if (expected[i].portType == 0) {
            // A queue of another scheme gets no channel.
            EXPECT_EQ(-1, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
        } else {
            EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
            ASSERT_EQ(0, qorvan_status(handle, &status));
            // The LCD bit of the configuration word follows the simulator's lcd setting.
            EXPECT_EQ(expected[i].lcd, (status.cfg & QORVAN_CFG_LCD) != 0);
        }
        qorvan_close(handle);
    }
    // The array from qorvan_get_devices is given back once every handle has been closed.
    qorvan_free_devices(devices);
}

TEST_F(CupsPrinters, SupervisedThroughThePrintService) {
    // Skipped when the simulator started without a print service.
    if (sim.servicePath().empty())
        GTEST_SKIP() << "the simulator offers no print service";
    // true asks for the supervised path through the print service.
    qorvan_handle_t handle = qorvan_open(u"Card_B", true);
    ASSERT_NE(nullptr, handle);
    char reply[256];
    EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
    qorvan_status_t status{};
    EXPECT_EQ(0, qorvan_status(handle, &status));
    qorvan_close(handle);
}
