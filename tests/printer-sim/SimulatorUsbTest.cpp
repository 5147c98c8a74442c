// The emulated USB printer: a device node opened, written and read per
// transfer, as the library's device helpers do.

#include "RawClient.h"
#include "fakes/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// One transfer each: open the device, move the bytes, close it.
struct Device {
    std::string path;

    bool write(const std::string& bytes) const {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (k <= 0)
                break;
            done += static_cast<std::size_t>(k);
        }
        ::close(fd);
        return done == bytes.size();
    }

    /// Reads what one read delivers within the time-out ("" on time-out).
    std::string read(int timeoutMs = 5000) const {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return std::string();
        std::string out;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) > 0) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                out.assign(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return out;
    }

    /// A command as the library sends it: the frame in pieces of 4096
    /// bytes, the 0x00 byte, a pause, then one read.
    std::string command(const std::string& command) const {
        const std::string frame = "\x1B" + command + "\r";
        for (std::size_t at = 0; at < frame.size(); at += 4096)
            if (!write(frame.substr(at, 4096)))
                return std::string();
        if (!write(std::string(1, '\0')))
            return std::string();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return read();
    }

    bool exists() const {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }
};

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
    Device dev;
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
    Device old{sim->usbPath("Old")};
    EXPECT_EQ(old.command("Rfv"), std::string("2126", 5));
    EXPECT_EQ(old.read(300), "");
}

} // namespace
