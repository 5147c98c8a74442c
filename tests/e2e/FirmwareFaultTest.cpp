// Firmware downloads that go wrong: the connection dropped halfway, a
// printer that does not come back in time, an image file that cannot be
// read.
#include "LibraryFaultFixture.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using qorvan::test::Channel;
using qorvan::test::LibraryFaults;

namespace {

class FirmwareFaults : public LibraryFaults, public ::testing::WithParamInterface<Channel> {
protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = GetParam();
    }
};

using DroppedDownload = FirmwareFaults;
using PrinterNotBack = FirmwareFaults;
using UnreadableImage = FirmwareFaults;

} // namespace

// The printer resets the connection (TCP) or drops off the bus (USB) after
// part of the download: the download fails at once with a transport error
// and its record, the image is not taken, and no session is left on the
// printer.
TEST_P(DroppedDownload, FailsWithoutTakingTheImage) {
    ASSERT_TRUE(printers.sim.setFault(kFaulty, "dropDownloadAfter", 20000));
    const std::string path = image("2131", 256 * 1024);
    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(-1, qorvan_firmware_update(handle, path.c_str()));
    EXPECT_FALSE(log.contains("did not come back")) << "a dropped download must not wait for "
                                                       "the printer";
    // TCP: the reset shows in a send or in the receive of the reply; USB:
    // the device is gone for the rest of the download.
    const std::string text = log.text();
    const bool tcp = std::string(GetParam().channel) == "tcp";
    EXPECT_TRUE(tcp ? text.find("() error errno=") != std::string::npos
                    : text.find("can't connect to the device") != std::string::npos ||
                          text.find("write error") != std::string::npos)
        << text;
    qorvan_close(handle);

    bringBack();
    EXPECT_EQ("2126", faultyFirmware()) << "the image was not taken";
    EXPECT_EQ(0, session(kFaulty));
}

INSTANTIATE_TEST_SUITE_P(Channels, DroppedDownload,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb),
                         qorvan::test::channelName);

// The printer takes the image and goes off for good, or restarts for longer
// than the download's bound: -1 once the (shortened) bound has passed, with
// the record that says so.
TEST_P(PrinterNotBack, FailsAtTheBound) {
    struct Case {
        const char* what;
        const char* values; // settings of the faulty printer
    } cases[] = {
        {"never back", R"({"faults": {"neverBack": true}})"},
        {"restart longer than the bound", R"({"restartMs": 20000})"},
    };
    constexpr int64_t kBoundMs = 1000;
    int version = 2140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(printers.sim.set(kFaulty, c.values));
        const std::string path = image(std::to_string(++version), 8192);
        qorvan_handle_t handle = openFaulty(GetParam());
        ASSERT_NE(nullptr, handle);
        shortenFirmwareWait(handle, kBoundMs, 100);
        EXPECT_EQ(-1, qorvan_firmware_update(handle, path.c_str()));
        EXPECT_TRUE(faultySawDownload(GetParam().channel));
        EXPECT_TRUE(log.contains("updateFirmware: the printer did not come back within 1000 ms"))
            << log.text();
        qorvan_close(handle);
        ASSERT_TRUE(printers.sim.set(kFaulty, R"({"restartMs": 600})"));
        bringBack();
        EXPECT_EQ(0, session(kFaulty)) << "no session is left on the printer";
        printers.sim.resetRecordings();
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, PrinterNotBack,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb,
                                           qorvan::test::kService),
                         qorvan::test::channelName);

// An image that cannot be read is -1 before anything reaches the printer.
TEST_P(UnreadableImage, IsMinusOneAndNothingIsSent) {
    const std::string regular = printers.sim.workDir() + "/regular.firm";
    ASSERT_TRUE(PrinterSimProcess::makeImage("printer", "2131", "ABCD", regular, 4096));
    const std::string fifo = printers.sim.workDir() + "/fifo.firm";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string paths[] = {
        printers.sim.workDir(),                // a directory
        regular + "/Printer.firm",             // a path under a regular file
        printers.sim.workDir() + "/none.firm", // nothing there
        fifo,                                  // a FIFO that nobody writes to
    };
    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(-1, qorvan_firmware_update(handle, path.c_str()));
        EXPECT_TRUE(log.contains("path=" + path + ")")) << log.text();
    }
    EXPECT_EQ(std::vector<std::string>{}, faultyCommands(""));
    qorvan_close(handle);
}

// A file that only its owner may read, downloaded by a process without the
// privilege to read it anyway: a child that drops root. The file is read
// before any transport is used, so one channel shows it.
TEST_F(LibraryFaults, FirmwareFileWithoutReadPermissionForTheUserIsMinusOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop privileges";
    Poco::TemporaryFile dir;
    Poco::File(dir.path()).createDirectories();
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    const std::string path = dir.path() + "/Printer.firm";
    ASSERT_TRUE(PrinterSimProcess::makeImage("printer", "2131", "ABCD", path, 4096));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0600));

    qorvan_handle_t handle = openFaulty(qorvan::test::kTcp);
    ASSERT_NE(nullptr, handle);
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // No test machinery in the child: only the call and its result.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        if (::access(path.c_str(), R_OK) == 0)
            ::_exit(4); // still readable: the download would really run
        ::_exit(qorvan_firmware_update(handle, path.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "1: the download did not fail with -1; 3: no setuid; 4: still readable";
    EXPECT_EQ(std::vector<std::string>{}, faultyCommands(""));
    qorvan_close(handle);
}

INSTANTIATE_TEST_SUITE_P(Channels, UnreadableImage,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb,
                                           qorvan::test::kService),
                         qorvan::test::channelName);
