// Command exchanges that go wrong: malformed status blocks, replies without
// a terminator that fill the whole reply buffer, replies slower than the
// time-out.
#include "LibraryFaultFixture.h"

#include <algorithm>
#include <cstring>
#include <string>

using qorvan::test::Channel;
using qorvan::test::kTcp;
using qorvan::test::kUsb;
using qorvan::test::LibraryFaults;

namespace {

class ExchangeFaults : public LibraryFaults, public ::testing::WithParamInterface<Channel> {
protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = GetParam();
    }
};

using OverlongReply = ExchangeFaults;

/// A status block fault of the simulator and what the library makes of it.
struct StatusCase {
    Channel channel;
    const char* fault;
    int command;        // result of "Echo;Ready"
    int status;         // result of qorvan_status
    const char* minor;  // state evaluated by qorvan_get_state
    const char* record; // in the library log
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.channel.channel << " " << c.fault;
}

/// The faulty printer sends the malformed block from the start, so that no
/// good status is ever at hand.
class MalformedStatus : public LibraryFaults, public ::testing::WithParamInterface<StatusCase> {
public:
    MalformedStatus()
        : LibraryFaults(std::string(R"("faults": {"statusFault": ")") + GetParam().fault + "\"}") {}

protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = GetParam().channel;
    }
};

} // namespace

// Every reply carries a malformed status block. A block that breaks after
// the words still gives them; one that breaks before them or in the session
// gives no status: no words are made up, the printer counts as offline, and
// no command is sent, since the printer's session cannot be checked. Without
// any block, a USB printer's words are read as text instead.
TEST_P(MalformedStatus, NoWordsAreMadeUp) {
    const StatusCase& c = GetParam();
    qorvan_handle_t handle = openFaulty(c.channel);
    ASSERT_NE(nullptr, handle);
    char reply[256];
    EXPECT_EQ(c.command, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
    EXPECT_STREQ(c.command > 0 ? "Ready" : "", reply);
    qorvan_status_t status;
    std::memset(&status, 0x5A, sizeof status);
    EXPECT_EQ(c.status, qorvan_status(handle, &status));
    EXPECT_EQ(c.status == 0 ? 0x00400200u : 0x5A5A5A5Au, status.cfg)
        << "the words are the printer's own, or the record is untouched";
    qorvan_state_t state{};
    EXPECT_EQ(0, qorvan_get_state(handle, &state));
    EXPECT_STREQ(c.minor, state.minorName);
    EXPECT_TRUE(log.contains(c.record)) << log.text();
    qorvan_close(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedStatus,
    ::testing::Values(
        StatusCase{kTcp, "badMarker", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kTcp, "shortBlock", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kTcp, "garbage", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kTcp, "badSessionLength", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kTcp, "badExtensionLength", 5, 0, "PRINTER_READY", "setData: error"},
        StatusCase{kTcp, "noBlock", -1, -1, "PRINTER_OFFLINE", "no status in the reply"},
        StatusCase{kUsb, "badMarker", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kUsb, "shortBlock", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kUsb, "garbage", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kUsb, "badSessionLength", -1, -1, "PRINTER_OFFLINE", "malformed status block"},
        StatusCase{kUsb, "badExtensionLength", 5, 0, "PRINTER_READY", "setData: error"},
        StatusCase{kUsb, "noBlock", 5, 0, "PRINTER_STATUS_DISABLED", "sendCommand(cmd=\"Rpst\""}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
        return std::string(info.param.channel.channel) + "_" + info.param.fault;
    });

namespace {

/// A USB printer whose replies carry no status block, and whose status text
/// is not one.
class BadStatusText : public LibraryFaults {
public:
    BadStatusText()
        : LibraryFaults(R"("faults": {"statusFault": "noBlock"}, "replies": {"Rpst": "12"})") {}

protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = kUsb;
    }
};

} // namespace

// Words read as text that do not parse are no status either.
TEST_F(BadStatusText, IsNoStatus) {
    qorvan_handle_t handle = openFaulty(kUsb);
    ASSERT_NE(nullptr, handle);
    char reply[256];
    EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
    qorvan_status_t status;
    std::memset(&status, 0x5A, sizeof status);
    EXPECT_EQ(-1, qorvan_status(handle, &status));
    EXPECT_EQ(0x5A5A5A5Au, status.cfg) << "the record is untouched";
    EXPECT_TRUE(log.contains("getStatus: invalid status text \"12\"")) << log.text();
    // Asked again at once, the printer is asked again: the rejected text
    // did not make the words at hand fresh.
    EXPECT_EQ(-1, qorvan_status(handle, &status));
    EXPECT_EQ(0x5A5A5A5Au, status.cfg);
    qorvan_close(handle);
}

// Replies without a terminator that fill the whole 1024-byte reply buffer
// (or more): the text is cut, NUL-terminated, and the next exchanges are not
// disturbed by what was left over. The print service hands the reply over
// as one text, which is cut one character earlier to keep its terminator.
TEST_P(OverlongReply, IsCutAndTheNextExchangeIsClean) {
    const std::size_t longest = GetParam().supervised ? 1023 : 1024;
    for (const std::size_t length :
         {std::size_t(1023), std::size_t(1024), std::size_t(1025), std::size_t(5000)}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(printers.sim.set(kFaulty, R"({"replies": {"Rfv": ")" +
                                                  std::string(length, 'X') + R"("}})"));
        qorvan_handle_t handle = openFaulty(GetParam());
        ASSERT_NE(nullptr, handle);
        char reply[4096];
        std::memset(reply, 'y', sizeof reply);
        const std::size_t expected = std::min(length, longest);
        EXPECT_EQ(static_cast<int>(expected),
                  qorvan_command(handle, "Rfv", 3, reply, sizeof reply));
        EXPECT_EQ(std::string(expected, 'X'), std::string(reply, strnlen(reply, sizeof reply)));
        char small[100];
        EXPECT_EQ(99, qorvan_command(handle, "Rfv", 3, small, sizeof small));
        EXPECT_EQ(std::string(99, 'X'), small);
        EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
        EXPECT_STREQ("Ready", reply);
        qorvan_status_t status{};
        EXPECT_EQ(0, qorvan_status(handle, &status));
        EXPECT_EQ(0x00400200u, status.cfg) << "the printer's own words";
        qorvan_close(handle);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, OverlongReply,
                         ::testing::Values(qorvan::test::kTcp, qorvan::test::kUsb,
                                           qorvan::test::kService),
                         qorvan::test::channelName);

namespace {

/// Replies slower than the exchange's time-out, per channel.
struct SlowCase {
    Channel channel;
    int result;         // of the timed-out exchange
    const char* record; // in the library log
};

void PrintTo(const SlowCase& c, std::ostream* out) {
    *out << c.channel.channel;
}

class SlowReply : public LibraryFaults, public ::testing::WithParamInterface<SlowCase> {
protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = GetParam().channel;
    }
};

} // namespace

// The exchange gives up at its time-out with the transport's result and
// record: TCP and the print service fail (-1), USB reports the time-out
// (-3). The reply that comes late is not taken for the next command's.
TEST_P(SlowReply, GivesUpAtTheTimeout) {
    const SlowCase& c = GetParam();
    ASSERT_TRUE(printers.sim.setFault(kFaulty, "slowMs", 1500));
    qorvan_handle_t handle = openFaulty(c.channel);
    ASSERT_NE(nullptr, handle);
    char reply[256];
    std::memset(reply, 'y', sizeof reply);
    EXPECT_EQ(c.result, commandWithTimeout(handle, "Echo;Late", reply, sizeof reply, 300));
    // Nothing of the reply that comes after 1.5 s: the wait ended before it.
    EXPECT_STREQ("", reply);
    EXPECT_TRUE(log.contains(c.record)) << log.text();

    ASSERT_TRUE(printers.sim.clearFaults(kFaulty));
    EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
    EXPECT_STREQ("Ready", reply);
    qorvan_close(handle);
}

INSTANTIATE_TEST_SUITE_P(Channels, SlowReply,
                         ::testing::Values(SlowCase{kTcp, -1, "recv() error"},
                                           SlowCase{kUsb, -3, "read error"},
                                           SlowCase{qorvan::test::kService, -1, "request failed"}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                             return std::string(info.param.channel.channel);
                         });
