// The command exchange and the TCP transport against the printer simulator,
// a separate process with printers on their own loopback addresses.

#include "fakes/FakeClock.h"
#include "fakes/LogCapture.h"
#include "fakes/PrinterSimProcess.h"
#include "io/ModelCatalogue.h"
#include "io/QorHwStatus.h"
#include "io/QorIpConnectionIo.h"
#include "io/StateNames.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using qorvan::QorIpConnectionIo;
using qorvan::test::FakeClock;
using qorvan::test::LogCapture;

namespace {

// Five simulated printers. Fields that are left out take the simulator's defaults, as the serial
// NV1000001 expected for C and Lam shows.
const char* kConfig = R"({
  "printers": [
    {"name": "A", "model": "Narvo100", "serial": "NV7000123", "firmwareVersion": "2125"},
    {"name": "B", "model": "Narvo200", "serial": "NV8000456", "inf": "0x2"},
    {"name": "C", "model": "Narvo100", "err": "0x02000000"},
    {"name": "Lam", "model": "Narvo100", "ext": ["0x80000", "0x20"]},
    {"name": "Old", "model": "Halden2", "cfg": "0x00400200"}
  ]
})";

// Blocking connect probe that is true while the port still accepts. It is used to wait until the
// simulator has closed an offline printer's port.
bool acceptsConnections(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

class SimulatorExchange : public ::testing::Test {
protected:
    // One simulator process serves every test in the suite. It is started before the first test
    // and deleted after the last.
    static void SetUpTestSuite() { sim = new PrinterSimProcess(kConfig); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    // The simulator is shared, so each test starts from printers with no faults, no session and
    // empty recordings.
    void SetUp() override {
        // A simulator that failed to start fails each test here, with its error message.
        ASSERT_TRUE(sim->ready()) << sim->error();
        for (const char* name : {"A", "B", "C", "Lam", "Old"}) {
            sim->clearFaults(name);
            sim->release(name);
        }
        sim->resetRecordings();
    }
    // Gives -1 when the simulator returns no state for the printer; otherwise the state's
    // "session" value, which also defaults to -1.
    static int printerSession(const std::string& name) {
        auto state = sim->state(name);
        return state ? state->optValue<int>("session", -1) : -1;
    }

    static PrinterSimProcess* sim;
    char reply[2048];
};

PrinterSimProcess* SimulatorExchange::sim = nullptr;

TEST_F(SimulatorExchange, PrintersAnswerAndReportStatusAndState) {
    struct Case {
        const char* name;
        const char* serial;
        int model;
        uint32_t inf;
        uint32_t err;
        int major;
        int minor;
    } cases[] = {
        {"A", "NV7000123", 21, 0, 0, qorvan::MajorReady, qorvan::MinorPrinterReady},
        {"B", "NV8000456", 22, 0x2, 0, qorvan::MajorReady, qorvan::MinorInfUpdatingFirmware},
        {"C", "NV1000001", 21, 0, 0x02000000, qorvan::MajorError, qorvan::MinorErrCoverOpen},
        {"Lam", "NV1000001", 21, 0, 0, qorvan::MajorError, qorvan::MinorErrLamiMechanical},
    };
    // Each printer gets its own connection object. status() is checked after the commands, whose
    // replies carry the status block.
    for (const Case& c : cases) {
        QorIpConnectionIo io(sim->uri(c.name));
        ASSERT_TRUE(io.open());
        // "Echo;Ready" comes back as the 5 characters after the separator.
        EXPECT_EQ(io.sendCommand("Echo;Ready", reply, sizeof reply, 5000), 5) << c.name;
        EXPECT_STREQ(reply, "Ready");
        EXPECT_GT(io.sendCommand("Rsn", reply, sizeof reply, 5000), 0);
        EXPECT_STREQ(reply, c.serial) << c.name;
        EXPECT_EQ(io.status().inf, c.inf) << c.name;
        EXPECT_EQ(io.status().err, c.err) << c.name;
        EXPECT_TRUE(io.statusInReplies());
        EXPECT_EQ(io.model(), c.model) << c.name;
        EXPECT_EQ(io.brand(), qorvan::BrandNarvo) << c.name;
        int major = -1;
        int minor = -1;
        EXPECT_TRUE(io.getState(major, minor, 5000));
        // The minor state's name is added to the failure message so a mismatch is readable.
        EXPECT_EQ(minor, c.minor) << c.name << ": " << qorvan::minorStateName(minor);
        EXPECT_EQ(major, c.major) << c.name;
    }
}

TEST_F(SimulatorExchange, RfvOnTheWire) {
    QorIpConnectionIo io(sim->uri("A"));
    io.open();
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 4);
    EXPECT_STREQ(reply, "2125");
    // The status read of the write guard sends nothing.
    EXPECT_EQ(sim->received("A", "tcp"), std::string("\x1bRfv\r") + std::string(1, '\0'));
    EXPECT_EQ(sim->commands("A", "tcp"), std::vector<std::string>{"Rfv"});
    // Two connections reach the printer: one for the guard's status read and one for Rfv.
    EXPECT_EQ(sim->connections("A", "tcp"), 2);
}

TEST_F(SimulatorExchange, LongWriteArrivesWhole) {
    QorIpConnectionIo io(sim->uri("A"));
    io.open();
    // With sessions off, the write goes out with no status read or Psid before it.
    io.setSessionsEnabled(false);
    std::string command = "Echo;";
    // Padded to exactly 10000 bytes: 5 for "Echo;" plus 9995 'e'.
    command.append(10000 - command.size(), 'e');
    EXPECT_EQ(io.write(command.data(), static_cast<int>(command.size()), 5000), 10000);
    io.close();
    // The simulator records the bytes as it reads them: wait (bounded).
    const std::string expected = command + std::string(1, '\0');
    std::string received;
    // Up to 500 polls 10 ms apart, about 5 s, until all the bytes have been recorded.
    for (int i = 0; i < 500 && received.size() < expected.size(); ++i) {
        received = sim->received("A", "tcp");
        if (received.size() < expected.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST_F(SimulatorExchange, SessionHeldElsewhere) {
    FakeClock clock; // the reservation retries need no wall time
    // Another client holds printer A with session 77 from here on.
    ASSERT_TRUE(sim->hold("A", 77));
    QorIpConnectionIo io(sim->uri("A"));
    io.open();
    // The write guard sees session 77, answers -10 and sends nothing, as the empty command list
    // confirms.
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), -10);
    EXPECT_TRUE(sim->commands("A", "tcp").empty());
    EXPECT_EQ(io.reserve(9, false), -11);
    // Neither reserve form sends Psid while another client holds the printer.
    EXPECT_EQ(io.reserveWait(9, 1000, false), -11);
    EXPECT_TRUE(sim->commands("A", "tcp").empty());
    // An unforced release by a client that owns nothing answers false and leaves 77 in place.
    EXPECT_FALSE(io.release(false));
    EXPECT_EQ(printerSession("A"), 77);
    // A forced release gives the printer back even though another holds it.
    EXPECT_TRUE(io.release(true));
    EXPECT_EQ(printerSession("A"), 0);
    EXPECT_EQ(sim->commands("A", "tcp"), std::vector<std::string>{"Psid;0;45"});
}

TEST_F(SimulatorExchange, ReserveAndReleaseBetweenTwoClients) {
    FakeClock clock;
    QorIpConnectionIo first(sim->uri("B"));
    QorIpConnectionIo second(sim->uri("B"));
    first.open();
    second.open();
    // reserve(0) picks a number of at least 10, and the simulator then shows that number.
    const int session = first.reserve(0, false);
    ASSERT_GE(session, 10);
    EXPECT_EQ(printerSession("B"), session);
    EXPECT_TRUE(first.hasSession());
    EXPECT_GT(first.sendCommand("Rfv", reply, sizeof reply, 5000), 0);
    // The second client is refused by the guard, since the printer shows the first client's
    // session.
    EXPECT_EQ(second.sendCommand("Rfv", reply, sizeof reply, 5000), -10);
    EXPECT_EQ(second.reserve(12, false), -11);
    EXPECT_TRUE(first.release(false));
    EXPECT_EQ(printerSession("B"), 0);
    clock.advance(250); // the second client's status is no longer fresh
    // Its status is read anew, finds printer B free, and the reservation of 12 succeeds.
    EXPECT_EQ(second.reserve(12, false), 12);
    EXPECT_TRUE(second.release(false));
}

TEST_F(SimulatorExchange, StatusInRepliesFollowsThePrinter) {
    QorIpConnectionIo io(sim->uri("A"));
    io.open();
    io.setSessionsEnabled(false);
    // With noBlock, replies come without a status block and statusInReplies turns false. Clearing
    // the fault brings it back on the next command.
    ASSERT_TRUE(sim->setFault("A", "statusFault", "noBlock"));
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 4);
    EXPECT_FALSE(io.statusInReplies());
    ASSERT_TRUE(sim->clearFaults("A"));
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 4);
    EXPECT_TRUE(io.statusInReplies());
}

TEST_F(SimulatorExchange, MalformedStatusLeavesTheRecord) {
    QorIpConnectionIo io(sim->uri("C"));
    io.open();
    io.setSessionsEnabled(false);
    ASSERT_GT(io.sendCommand("Rfv", reply, sizeof reply, 5000), 0);
    // The time of the last good status block. Each faulty block below must change neither the
    // status nor this time.
    const int64_t taken = io.statusTime();
    for (const char* fault : {"badMarker", "shortBlock", "garbage"}) {
        ASSERT_TRUE(sim->setFault("C", "statusFault", fault));
        EXPECT_GT(io.sendCommand("Rfv", reply, sizeof reply, 5000), 0) << fault;
        // C's error bits stay as they were first read.
        EXPECT_EQ(io.status().err, 0x02000000u) << fault;
        EXPECT_EQ(io.statusTime(), taken) << fault;
    }
}

TEST_F(SimulatorExchange, OldKindOfPrinter) {
    QorIpConnectionIo io(sim->uri("Old"));
    io.open();
    io.setSessionsEnabled(false);
    // This printer sends no status block in replies. The status comes from the Rpst words and Rsid
    // session passed to setTextStatus.
    io.setLegacyStatus(true);
    io.setStatusInReplies(false);
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 4);
    EXPECT_FALSE(io.statusInReplies());
    char words[64];
    char session[8];
    ASSERT_GT(io.sendCommand("Rpst", words, sizeof words, 5000), 0);
    ASSERT_GT(io.sendCommand("Rsid", session, sizeof session, 5000), 0);
    EXPECT_TRUE(io.setTextStatus(words, session));
    // Old cfg 0x100 is the Ethernet bit 0x00400000; 0x200 (LCD) stays.
    EXPECT_EQ(io.status().cfg, 0x00400200u);
    EXPECT_TRUE(io.isStatusFresh());
    EXPECT_EQ(io.model(), 1);
}

TEST_F(SimulatorExchange, FaultsOnTheConnection) {
    // One capture spans all five blocks, and log.clear() before a command keeps that block's
    // counts separate.
    LogCapture log;
    {
        // The printer closes without replying. The transport fails with -1, logs a recv() error
        // and ends up closed.
        ASSERT_TRUE(sim->setFault("A", "closeWithoutReply", true));
        QorIpConnectionIo io(sim->uri("A"));
        io.open();
        io.setSessionsEnabled(false);
        EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), -1);
        EXPECT_FALSE(io.isOpen());
        EXPECT_GE(log.countContaining("recv() error errno="), 1) << log.dump();
        sim->clearFaults("A");
    }
    {
        // A 300 ms delay stays inside the 5000 ms time-out, so the reply still arrives whole.
        ASSERT_TRUE(sim->setFault("A", "slowMs", 300));
        QorIpConnectionIo io(sim->uri("A"));
        io.open();
        EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 4);
        EXPECT_STREQ(reply, "2125");
        sim->clearFaults("A");
    }
    {
        // A 5000-byte reply into a 100-byte buffer yields 99 'X' plus the terminator. With the
        // 2048-byte buffer, the count stops at 1024.
        ASSERT_TRUE(sim->setFault("A", "overlongReply", 5000));
        QorIpConnectionIo io(sim->uri("A"));
        io.open();
        io.setSessionsEnabled(false);
        char small[100];
        EXPECT_EQ(io.sendCommand("Rfv", small, sizeof small, 5000), 99);
        EXPECT_EQ(std::string(small), std::string(99, 'X'));
        EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 1024);
        sim->clearFaults("A");
    }
    {
        ASSERT_TRUE(sim->setFault("A", "noReply", true));
        QorIpConnectionIo io(sim->uri("A"));
        io.open();
        io.setSessionsEnabled(false);
        log.clear();
        // The 500 ms time-out keeps this wait short; exactly one EAGAIN recv error must be logged.
        EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 500), -1);
        // The read ended at its time-out, with nothing received.
        EXPECT_EQ(log.countContaining("recv() error errno=" + std::to_string(EAGAIN) + ":"), 1)
            << log.dump();
        sim->clearFaults("A");
    }
    {
        // Last: the port takes a moment to come back after this fault.
        ASSERT_TRUE(sim->setFault("A", "offline", true));
        // The simulator closes its port shortly after: wait (bounded) until
        // connections are refused.
        for (int i = 0; i < 250 && acceptsConnections(sim->host("A"), sim->port("A")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QorIpConnectionIo io(sim->uri("A"));
        io.open();
        log.clear();
        EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), -1);
        EXPECT_FALSE(io.isOpen());
        EXPECT_GE(log.countContaining("connect() FAILED"), 1);
        // Refused at once, never waited out.
        EXPECT_EQ(log.countContaining("connect() error errno=" + std::to_string(ETIMEDOUT) + ":"),
                  0)
            << log.dump();
        // The offline fault is cleared so that the port comes back for later tests.
        sim->clearFaults("A");
    }
}

} // namespace
