// The emulated USB printer: a device node opened, written and read per
// transfer, as the library's device helpers do.

#include "RawClient.h"
#include "UsbDevice.h"
#include "fakes/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

/// How long a writer waits for room on the line. While the printer reads,
/// room comes within milliseconds.
const int kRoomWaitMs = 4000;

/// Waits for room to write on fd. False when the wait took its whole
/// time-out: nobody woke the writer (poll then still reports the room that
/// was there all along, so its result alone does not tell).
bool roomCame(int fd) {
    const auto start = std::chrono::steady_clock::now();
    pollfd p{fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, kRoomWaitMs);
    return n > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kRoomWaitMs - 500);
}

/// Writes bytes through one open of the device node, waiting for room when
/// the line is full. Returns the bytes written; stalled tells whether a
/// wait for room ran out.
std::size_t writeThroughOneOpen(const std::string& path, const std::string& bytes, bool& stalled) {
    stalled = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t k = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (k > 0) {
            written += static_cast<std::size_t>(k);
        } else if (k == 0 || errno != EAGAIN) {
            break;
        } else if (!roomCame(fd)) {
            stalled = true;
            break;
        }
    }
    ::close(fd);
    return written;
}

// A host writing while the printer goes and comes back: a writer waiting
// for room on the line must be let go, whatever the printer does with the
// bytes. Each change of the printer's reachability is a chance to lose the
// writer's wake-up, so the printer flips many times under a steady writer.
TEST_F(SimulatorUsbTest, WriterWaitingForRoomIsLetGoWhenThePrinterGoesAndComesBack) {
    ASSERT_TRUE(sim->set("U", R"({"recordBytes": false})"));
    const int fd = ::open(dev.path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> stalled{false};
    std::thread writer([&] {
        // Stray bytes only: no frame begins, nothing is answered.
        const std::string bytes(65536, 'x');
        while (!stop && !stalled) {
            if (::write(fd, bytes.data(), bytes.size()) < 0 && errno == EAGAIN && !roomCame(fd))
                stalled = true;
        }
    });
    const auto linked = [&](bool present) {
        for (int look = 0; look < 20000 && dev.exists() != present; ++look)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        return dev.exists() == present;
    };
    // Flip for a while: most flips pass unharmed, and a stall shows only
    // once the writer's wait has run out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool flipped = true;
    while (flipped && !stalled && std::chrono::steady_clock::now() < until) {
        flipped = sim->setFault("U", "offline", true) && linked(false) &&
                  sim->setFault("U", "offline", false) && linked(true);
    }
    stop = true;
    writer.join();
    ::close(fd);
    EXPECT_TRUE(flipped);
    EXPECT_FALSE(stalled) << "the writer was left waiting for room that was there";
}

// The device drops off the bus in the middle of a download while the host
// waits for room: the host is let go (the gone device takes and loses what
// is written to it), and nothing of the cut download reaches the printer
// once it is back. The image holds whole command frames, so that any of its
// bytes taken after the return would show as commands.
TEST_F(SimulatorUsbTest, DroppedDownloadLetsTheWriterGoAndLeavesNothingBehind) {
    ASSERT_TRUE(sim->set("U", R"({"restartMs": 100, "faults": {"dropDownloadAfter": 100000}})"));
    std::string image;
    while (image.size() < 300000)
        image += "\x1B"
                 "Echo;left over\r";
    const std::string frame = "\x1B"
                              "Df;" +
                              std::to_string(image.size()) + ";" + image + ";x\r";
    const auto back = [&] {
        const auto state = sim->state("U");
        return state && state->getValue<bool>("reachable") && dev.exists();
    };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(RawClient::waitFor(back));
        ASSERT_TRUE(sim->resetRecordings("U"));
        bool stalled = false;
        const std::size_t written = writeThroughOneOpen(dev.path, frame, stalled);
        ASSERT_FALSE(stalled) << "the writer was left waiting after " << written << " bytes";
        ASSERT_EQ(written, frame.size());
        ASSERT_TRUE(RawClient::waitFor(back));
        EXPECT_EQ(RawClient::text(dev.command("Rfv")), "2126");
        ASSERT_EQ(sim->commands("U", "usb"), std::vector<std::string>{"Rfv"});
    }
}

TEST_F(SimulatorUsbTest, OldKindAnswersWithoutStatusAndKeepsNothingWaiting) {
    UsbDevice old{sim->usbPath("Old")};
    EXPECT_EQ(old.command("Rfv"), std::string("2126", 5));
    EXPECT_EQ(old.read(300), "");
}

} // namespace
