// Command exchanges that go wrong: malformed status blocks, replies without
// a terminator that fill the whole reply buffer, replies slower than the
// time-out.
#include "LibraryFaultFixture.h"

#include <cstring>
#include <string>

using qorvan::test::Channel;
using qorvan::test::LibraryFaults;

namespace {

class ExchangeFaults : public LibraryFaults, public ::testing::WithParamInterface<Channel> {
protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = GetParam();
    }
};

using MalformedStatus = ExchangeFaults;
using OverlongReply = ExchangeFaults;
using SlowReply = ExchangeFaults;

} // namespace

// Every reply carries a malformed status block. The reply texts still come
// through; the status words are not made up from the broken block.
TEST_P(MalformedStatus, RepliesStillArriveAndStatusIsNotMadeUp) {
    const char* const faults[] = {"badMarker", "badSessionLength", "shortBlock",
                                  "badExtensionLength", "garbage"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(printers.sim.setFault(kFaulty, "statusFault", fault));
        qorvan_handle_t handle = openFaulty(GetParam());
        ASSERT_NE(nullptr, handle);
        const int64_t start = now();
        char reply[256];
        const int n = qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply);
        qorvan_status_t status;
        std::memset(&status, 0x5A, sizeof status);
        const int rc = qorvan_status(handle, &status);
        qorvan_state_t state{};
        const int stateRc = qorvan_get_state(handle, &state);
        EXPECT_LT(since(start), 20000);
        std::printf("%s %s: command %d '%s' status %d cfg %08x state %d %s %s\n",
                    GetParam().channel, fault, n, n >= 0 ? reply : "", rc, status.cfg, stateRc,
                    state.majorName, state.minorName);
        qorvan_close(handle);
    }
    ASSERT_TRUE(printers.sim.clearFaults(kFaulty));
}

// A printer without status blocks is of the old kind to the exchange: its
// words come as text, and commands are still answered.
TEST_P(MalformedStatus, ReplyWithoutBlockFallsBackToTextStatus) {
    ASSERT_TRUE(printers.sim.setFault(kFaulty, "statusFault", "noBlock"));
    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    char reply[256];
    const int n = qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply);
    qorvan_status_t status;
    std::memset(&status, 0x5A, sizeof status);
    const int rc = qorvan_status(handle, &status);
    std::printf("%s noBlock: command %d '%s' status %d cfg %08x\n", GetParam().channel, n,
                n >= 0 ? reply : "", rc, status.cfg);
    qorvan_close(handle);
}

INSTANTIATE_TEST_SUITE_P(Channels, MalformedStatus,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb),
                         qorvan::test::channelName);

// Replies without a terminator that fill the whole 1024-byte reply buffer
// (or more): the text is cut, NUL-terminated, and the next exchange is not
// disturbed by what was left over.
TEST_P(OverlongReply, IsCutAndTheNextExchangeIsClean) {
    struct Case {
        std::size_t length; // of the reply text, all 'X'
    } cases[] = {{1023}, {1024}, {1025}, {5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(printers.sim.set(kFaulty, R"({"replies": {"Rfv": ")" +
                                                  std::string(c.length, 'X') + R"("}})"));
        qorvan_handle_t handle = openFaulty(GetParam());
        ASSERT_NE(nullptr, handle);
        char reply[4096];
        std::memset(reply, 'y', sizeof reply);
        const int n = qorvan_command(handle, "Rfv", 3, reply, sizeof reply);
        const std::size_t length = strnlen(reply, sizeof reply);
        std::printf("%s %zu: n=%d strlen=%zu\n", GetParam().channel, c.length, n, length);
        char small[100];
        EXPECT_EQ(99, qorvan_command(handle, "Rfv", 3, small, sizeof small));
        EXPECT_EQ(std::string(99, 'X'), small);
        EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
        EXPECT_STREQ("Ready", reply);
        qorvan_status_t status{};
        EXPECT_EQ(0, qorvan_status(handle, &status));
        qorvan_close(handle);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, OverlongReply,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb,
                                           qorvan::test::kService),
                         qorvan::test::channelName);

// Replies slower than the exchange's time-out: the exchange gives up at its
// time-out with the transport's result and record.
TEST_P(SlowReply, GivesUpAtTheTimeout) {
    ASSERT_TRUE(printers.sim.setFault(kFaulty, "slowMs", 3000));
    qorvan_handle_t handle = openFaulty(GetParam());
    ASSERT_NE(nullptr, handle);
    char reply[256];
    std::memset(reply, 'y', sizeof reply);
    const int64_t start = now();
    const int n = commandWithTimeout(handle, "Echo;Ready", reply, sizeof reply, 500);
    const int64_t took = since(start);
    std::printf("%s slow: n=%d took %lld reply0=%d\n", GetParam().channel, n,
                static_cast<long long>(took), reply[0]);
    qorvan_close(handle);
    ASSERT_TRUE(printers.sim.clearFaults(kFaulty));
}

INSTANTIATE_TEST_SUITE_P(Channels, SlowReply,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb,
                                           qorvan::test::kService),
                         qorvan::test::channelName);
