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
// part of the download: the download fails at once with a transport error,
// the image is not taken, and the session is not left on the printer.
TEST_P(DroppedDownload, FailsWithoutTakingTheImage) {
    ASSERT_TRUE(printers.sim.setFault(kFaulty, "dropDownloadAfter", 20000));
    const std::string path = image("2131", 256 * 1024);
    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    const int64_t start = now();
    const int rc = qorvan_firmware_update(handle, path.c_str());
    const int64_t took = since(start);
    EXPECT_LT(rc, 0) << log.text();
    EXPECT_LT(took, 20000) << "a dropped download must not wait for the printer";
    qorvan_close(handle);

    bringBack();
    EXPECT_EQ("2126", faultyFirmware()) << "the image was not taken";
    EXPECT_TRUE(log.contains("qorvan_firmware_update(ctx=")) << log.text();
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
    constexpr int64_t kBoundMs = 1500;
    int version = 2140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(printers.sim.set(kFaulty, c.values));
        const std::string path = image(std::to_string(++version), 8192);
        qorvan_handle_t handle = openFaulty(GetParam());
        ASSERT_NE(nullptr, handle);
        shortenFirmwareWait(handle, kBoundMs, 100);
        const int64_t start = now();
        EXPECT_EQ(-1, qorvan_firmware_update(handle, path.c_str()));
        const int64_t took = since(start);
        EXPECT_GE(took, kBoundMs);
        EXPECT_LT(took, kBoundMs + 20000);
        EXPECT_TRUE(faultySawDownload(GetParam().channel));
        EXPECT_TRUE(log.contains("updateFirmware: the printer did not come back within 1500 ms"))
            << log.text();
        qorvan_close(handle);
        ASSERT_TRUE(printers.sim.set(kFaulty, R"({"restartMs": 600})"));
        bringBack();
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
    const std::string paths[] = {
        printers.sim.workDir(),                 // a directory
        regular + "/Printer.firm",              // a path under a regular file
        printers.sim.workDir() + "/none.firm",  // nothing there
    };
    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const int64_t start = now();
        EXPECT_EQ(-1, qorvan_firmware_update(handle, path.c_str()));
        EXPECT_LT(since(start), 10000);
        EXPECT_TRUE(log.contains("path=" + path + ")")) << log.text();
    }
    EXPECT_EQ(std::vector<std::string>{}, faultyCommands(""));
    qorvan_close(handle);
}

// A file that only its owner may read, downloaded by a process without the
// privilege to read it anyway: a child that drops root.
TEST_P(UnreadableImage, FileWithoutReadPermissionForTheUserIsMinusOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop privileges";
    Poco::TemporaryFile dir;
    Poco::File(dir.path()).createDirectories();
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    const std::string path = dir.path() + "/Printer.firm";
    ASSERT_TRUE(PrinterSimProcess::makeImage("printer", "2131", "ABCD", path, 4096));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0600));

    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // No test machinery in the child: only the call and its result.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(qorvan_firmware_update(handle, path.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the download did not fail with -1; 3: no setuid";
    EXPECT_EQ(std::vector<std::string>{}, faultyCommands(""));
    qorvan_close(handle);
}

INSTANTIATE_TEST_SUITE_P(Channels, UnreadableImage,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb,
                                           qorvan::test::kService),
                         qorvan::test::channelName);
