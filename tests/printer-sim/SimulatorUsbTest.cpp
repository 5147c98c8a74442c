// The emulated USB printer: a device node opened, written and read per
// transfer, as the library's device helpers do.

#include "RawClient.h"
#include "UsbDevice.h"
#include "fakes/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SimulatorUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.reset(new PrinterSimProcess(R"({"printers": [
            {"name": "U", "usb": "${WORKDIR}/usb-lp0", "tcp": false, "serial": "NVU000042",
             "updateMs": 200, "restartMs": 500},
            {"name": "Old", "model": "Halden2", "usb": "${WORKDIR}/usb-lp1"}]})"));
        ASSERT_TRUE(sim->ready()) << sim->error();
        dev.path = sim->usbPath("U");
    }
    std::unique_ptr<PrinterSimProcess> sim;
    UsbDevice dev;
};

TEST_F(SimulatorUsbTest, CommandsAndStatusReadsThroughTheDeviceNode) {
    EXPECT_EQ(sim->usbPath("U"), sim->workDir() + "/usb-lp0");
    EXPECT_EQ(sim->port("U"), 0);
    // A read without a command is a status read.
    std::string r = dev.read();
    ASSERT_GE(r.size(), 24u);
    EXPECT_EQ(r[0], '\0');
    EXPECT_EQ(RawClient::block(r)[0], '\x10');

    r = dev.command("Rsn");
    EXPECT_EQ(RawClient::text(r), "NVU000042");
    EXPECT_EQ(RawClient::block(r)[0], '\x10');
    EXPECT_EQ(RawClient::text(dev.command("Echo;Ready")), "Ready");
    EXPECT_EQ(sim->received("U", "usb"),
              "\x1BRsn\r" + std::string(1, '\0') + "\x1B" + "Echo;Ready\r" + std::string(1, '\0'));
    EXPECT_EQ(sim->commands("U", "usb"), (std::vector<std::string>{"Rsn", "Echo;Ready"}));

    // The waiting status follows the printer: another client's session shows.
    ASSERT_TRUE(sim->hold("U", 77));
    EXPECT_TRUE(RawClient::waitFor([&] {
        const std::string b = RawClient::block(dev.read());
        return b.size() > 19 && uint8_t(b[19]) == 77;
    }));
}

TEST_F(SimulatorUsbTest, DeviceDisappearsWhileOfflineAndOverARestart) {
    ASSERT_TRUE(sim->setFault("U", "offline", true));
    EXPECT_TRUE(RawClient::waitFor([&] { return !dev.exists(); }));
    ASSERT_TRUE(sim->setFault("U", "offline", false));
    EXPECT_TRUE(RawClient::waitFor([&] { return dev.exists(); }));

    const std::string path = sim->workDir() + "/printer.firm";
    ASSERT_TRUE(PrinterSimProcess::makeImage("printer", "2127", "1234", path, 20000));
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string df = "Df;" + std::to_string(image.size()) + ";" + image;
    unsigned char x = 0;
    for (unsigned char c : df)
        x ^= c;
    df += ";";
    df.push_back(static_cast<char>(x));
    EXPECT_EQ(RawClient::text(dev.command(df)), "OK");
    EXPECT_TRUE(RawClient::waitFor([&] { return !dev.exists(); }));
    EXPECT_TRUE(RawClient::waitFor([&] { return dev.exists(); }));
    EXPECT_EQ(RawClient::text(dev.command("Rfv")), "2127");
}

TEST_F(SimulatorUsbTest, OldKindAnswersWithoutStatusAndKeepsNothingWaiting) {
    UsbDevice old{sim->usbPath("Old")};
    EXPECT_EQ(old.command("Rfv"), std::string("2126", 5));
    EXPECT_EQ(old.read(300), "");
}

} // namespace
