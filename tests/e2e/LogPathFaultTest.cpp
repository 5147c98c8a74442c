// A log file that cannot be written (its directory would be under a regular
// file, which even root cannot make): the library goes on working and gives
// its normal results; only the records are lost.
#include "LibraryFaultFixture.h"

#include <Poco/File.h>

#include <cstring>
#include <string>

using qorvan::test::Channel;
using qorvan::test::LibraryFaults;

namespace {

class UnwritableLog : public LibraryFaults, public ::testing::WithParamInterface<Channel> {
protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = GetParam();
    }
};

} // namespace

TEST_P(UnwritableLog, LibraryKeepsWorking) {
    const std::string blocker = printers.sim.workDir() + "/not-a-directory";
    ASSERT_TRUE(Poco::File(blocker).createFile());
    const std::string path = blocker + "/logs/LibQorvan.log";
    qorvan_log_set_path(path.c_str());
    qorvan_log_set_level(0);

    qorvan_device_t* devices = nullptr;
    EXPECT_EQ(4, qorvan_get_devices(&devices, 0));
    qorvan_free_devices(devices);
    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    char reply[256];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
        EXPECT_STREQ("Ready", reply);
    }
    EXPECT_EQ(4, qorvan_command(handle, "Rfv", 3, reply, sizeof reply));
    EXPECT_STREQ("2126", reply);
    qorvan_status_t status{};
    EXPECT_EQ(0, qorvan_status(handle, &status));
    EXPECT_EQ(0u, status.err);
    qorvan_state_t state{};
    EXPECT_EQ(0, qorvan_get_state(handle, &state));
    EXPECT_STREQ("READY", state.majorName);
    EXPECT_EQ(-1, qorvan_firmware_update(handle, "/nonexistent/Printer.firm"));
    qorvan_close(handle);
    EXPECT_FALSE(Poco::File(blocker).isDirectory());

    // Back to a file that works: records are written again.
    qorvan_log_set_path(log.path().c_str());
    qorvan_close(nullptr);
    EXPECT_TRUE(log.contains("qorvan_log_set_path(")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Channels, UnwritableLog,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb,
                                           qorvan::test::kService),
                         qorvan::test::channelName);
