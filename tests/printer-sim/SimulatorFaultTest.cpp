// Faults on demand: each one as a client on the wire sees it.

#include "RawClient.h"
#include "fakes/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/un.h>

namespace {

// All tests in the suite share one simulator with printer "F". SetUp and TearDown clear faults, so
// a fault set by one test does not leak into the next.
class SimulatorFaultTest : public ::testing::Test {
protected:
    // The process starts once per suite; if it never became ready, every test fails in SetUp.
    static void SetUpTestSuite() {
        sim = new PrinterSimProcess(R"({"printers": [{"name": "F"}]})");
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready()) << sim->error();
        ASSERT_TRUE(sim->clearFaults("F"));
    }
    void TearDown() override { sim->clearFaults("F"); }
    // Sends one framed command on a fresh connection and waits at most timeoutMs, 10 s by default.
    RawClient::Result ask(const std::string& command, int timeoutMs = 10000) {
        return RawClient::exchange(sim->host("F"), sim->port("F"), RawClient::frame(command),
                                   timeoutMs);
    }
    bool connects() {
        return RawClient::exchange(sim->host("F"), sim->port("F"), "", 2000).connected;
    }
    static PrinterSimProcess* sim;
};

PrinterSimProcess* SimulatorFaultTest::sim = nullptr;

// Each fault leaves the text "2126" intact and changes only the status block behind it; each case
// checks that block's size and one byte at a known offset.
TEST_F(SimulatorFaultTest, MalformedStatusBlocks) {
    const struct {
        const char* fault;
        std::size_t size; // of the block behind the text
        std::size_t at;   // offset of the telling byte
        char value;
    } cases[] = {
        {"badMarker", 31, 0, '\x11'},
        {"badSessionLength", 31, 17, '\x03'},
        {"shortBlock", 17, 0, '\x10'},
        {"badExtensionLength", 29, 20, '\x02'},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sim->setFault("F", "statusFault", c.fault)) << c.fault;
        const auto r = ask("Rfv");
        EXPECT_EQ(RawClient::text(r.bytes), "2126") << c.fault;
        const std::string b = RawClient::block(r.bytes);
        ASSERT_EQ(b.size(), c.size) << c.fault;
        EXPECT_EQ(b[c.at], c.value) << c.fault;
    }
    ASSERT_TRUE(sim->setFault("F", "statusFault", "noBlock"));
    // std::string("2126", 5) includes the terminating NUL, so "noBlock" sends the text and its NUL
    // with nothing after.
    EXPECT_EQ(ask("Rfv").bytes, std::string("2126", 5));
    ASSERT_TRUE(sim->setFault("F", "statusFault", "garbage"));
    // A well-formed block starts with 0x10; with "garbage" it does not.
    EXPECT_NE(RawClient::block(ask("Rfv").bytes)[0], '\x10');
}

TEST_F(SimulatorFaultTest, WrongOverlongAndFixedReplies) {
    ASSERT_TRUE(
        sim->set("F", R"({"faults": {"replies": {"Rfv": "2126\r\n", "Echo;Ready": "Ready!"}}})"));
    EXPECT_EQ(RawClient::text(ask("Rfv").bytes), "2126\r\n");
    EXPECT_EQ(RawClient::text(ask("Echo;Ready").bytes), "Ready!");
    // A command without a fixed reply answers normally.
    EXPECT_EQ(RawClient::text(ask("Rck").bytes), "74CD");

    // A fixed reply wins over the overlong one.
    ASSERT_TRUE(sim->setFault("F", "overlongReply", 3000));
    EXPECT_EQ(RawClient::text(ask("Rfv").bytes), "2126\r\n");
    const auto r = ask("Rck");
    EXPECT_EQ(RawClient::text(r.bytes), std::string(3000, 'X'));
    EXPECT_EQ(RawClient::block(r.bytes)[0], '\x10');
}

TEST_F(SimulatorFaultTest, OfflineRefusesConnectionsUntilCleared) {
    ASSERT_TRUE(sim->setFault("F", "offline", true));
    // waitFor retries the check, since going offline and coming back need not take effect at once.
    EXPECT_TRUE(RawClient::waitFor([&] { return !connects(); }));
    ASSERT_TRUE(sim->setFault("F", "offline", false));
    EXPECT_TRUE(RawClient::waitFor([&] { return connects(); }));
    EXPECT_EQ(RawClient::text(ask("Rfv").bytes), "2126");
}

TEST_F(SimulatorFaultTest, SilentSlowAndHangingUpPrinters) {
    // The connection is accepted but nothing comes back, even for an empty payload, so both
    // exchanges time out at 300 ms with no bytes.
    ASSERT_TRUE(sim->setFault("F", "noReply", true));
    auto r = ask("Rfv", 300);
    EXPECT_TRUE(r.connected);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.bytes.empty());
    r = RawClient::exchange(sim->host("F"), sim->port("F"), "", 300);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.bytes.empty());

    ASSERT_TRUE(sim->clearFaults("F"));
    // The printer closes the connection itself, so the client sees the close before its timeout
    // and gets no bytes.
    ASSERT_TRUE(sim->setFault("F", "closeWithoutReply", true));
    r = ask("Rfv");
    EXPECT_TRUE(r.connected);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.bytes.empty());

    ASSERT_TRUE(sim->clearFaults("F"));
    // A 200 ms delay must show in the elapsed time without changing the reply.
    ASSERT_TRUE(sim->setFault("F", "slowMs", 200));
    const auto start = std::chrono::steady_clock::now();
    r = ask("Rfv");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(RawClient::text(r.bytes), "2126");
}

TEST(SimulatorSurvivalTest, ClientsThatVanishDoNotKillIt) {
    // The 30 ms delay keeps each reply pending long enough for the client to reset the connection
    // first.
    PrinterSimProcess sim(R"({"service": {}, "printers": [{"name": "V",
        "faults": {"slowMs": 30}}]})");
    ASSERT_TRUE(sim.ready()) << sim.error();
    for (int i = 0; i < 20; ++i) {
        // Send a command, then reset the connection before the reply comes.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(sim.port("V")));
        ::inet_pton(AF_INET, sim.host("V").c_str(), &addr.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string frame = RawClient::frame("Rrt;all");
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        // Linger on with a zero timeout makes close reset the connection instead of closing it in
        // order.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);

        // The service socket also gets a JSON-RPC request whose answer is never read; MSG_NOSIGNAL
        // keeps a closed peer from raising SIGPIPE in the test process.
        const int un = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un ua{};
        ua.sun_family = AF_UNIX;
        std::strncpy(ua.sun_path, sim.servicePath().c_str(), sizeof ua.sun_path - 1);
        ASSERT_EQ(::connect(un, reinterpret_cast<sockaddr*>(&ua), sizeof ua), 0);
        const std::string req =
            R"({"id":"1","jsonrpc":"2.0","method":"CMD.GetStatus","params":{"device":"V"}})";
        ::send(un, req.data(), req.size(), MSG_NOSIGNAL);
        ::close(un);
    }
    // Garbage of every kind on every endpoint: random bytes with ESC, CR,
    // NUL and half-announced downloads among them.
    ASSERT_TRUE(sim.clearFaults("V"));
    // A fixed seed makes the junk the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        std::string junk;
        for (int i = 0; i < 20000; ++i)
            junk.push_back(static_cast<char>(random()));
        // The junk ends with a download announcing 99999999 bytes but supplying only 100.
        junk += "\x1B"
                "Df;99999999;" +
                junk.substr(0, 100);
        RawClient::exchange(sim.host("V"), sim.port("V"), junk, 2000, 977);
        const int un = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un ua{};
        ua.sun_family = AF_UNIX;
        std::strncpy(ua.sun_path, sim.servicePath().c_str(), sizeof ua.sun_path - 1);
        ASSERT_EQ(::connect(un, reinterpret_cast<sockaddr*>(&ua), sizeof ua), 0);
        ::send(un, junk.data(), junk.size(), MSG_NOSIGNAL);
        ::close(un);
        // One line of junk on the control port gets one error answer.
        std::string line = junk.substr(0, 500);
        // The junk is limited to 500 bytes with newlines turned into spaces, so it reaches the
        // control port as one line and must get exactly one answer with ok false.
        std::replace(line.begin(), line.end(), '\n', ' ');
        auto answer = sim.control(line);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->getValue<bool>("ok"));
    }
    // A short pause gives any late crash from the junk time to happen before the process is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(sim.running());
    const auto r = RawClient::exchange(sim.host("V"), sim.port("V"), RawClient::frame("Rfv"));
    EXPECT_EQ(RawClient::text(r.bytes), "2126");
}

TEST(PrinterSimProcessTest, BadConfigurationIsReportedNotHung) {
    // An unknown setting fails the start, and the error text names that setting; two printers with
    // the same name also fail.
    PrinterSimProcess bad(R"({"printers": [{"name": "X", "noSuchSetting": 1}]})");
    EXPECT_FALSE(bad.ready());
    EXPECT_NE(bad.error().find("noSuchSetting"), std::string::npos) << bad.error();

    PrinterSimProcess twice(R"({"printers": [{"name": "X"}, {"name": "X"}]})");
    EXPECT_FALSE(twice.ready());
}

TEST(PrinterSimProcessTest, KillEndsTheChildAndItsPorts) {
    // Port 0 lets the simulator pick a port; the first line of the state file must contain the
    // port it reports.
    PrinterSimProcess sim(R"({"stateFile": "${WORKDIR}/state.json", "service": {},
        "printers": [{"name": "K", "port": 0, "usb": "${WORKDIR}/dev/usb-lp0"}]})");
    ASSERT_TRUE(sim.ready()) << sim.error();
    // The state file holds the readiness report.
    const std::string stateFile = sim.workDir() + "/state.json";
    std::ifstream in(stateFile);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("\"port\":" + std::to_string(sim.port("K"))), std::string::npos) << line;
    EXPECT_TRUE(Poco::File(sim.usbPath("K")).exists());
    EXPECT_TRUE(Poco::File(sim.servicePath()).exists());
    const std::string host = sim.host("K");
    const int port = sim.port("K");
    EXPECT_TRUE(RawClient::exchange(host, port, "").connected);
    EXPECT_TRUE(sim.running());
    // After kill, the TCP port, the control channel, the state file, the USB path and the service
    // pipe are all gone.
    sim.kill();
    EXPECT_FALSE(sim.running());
    EXPECT_FALSE(RawClient::exchange(host, port, "").connected);
    EXPECT_FALSE(sim.control(R"({"cmd": "ping"})"));
    // It cleaned up after itself.
    EXPECT_FALSE(Poco::File(stateFile).exists());
    EXPECT_FALSE(Poco::File(sim.workDir() + "/dev/usb-lp0").exists());
    EXPECT_FALSE(Poco::File(sim.pipeDir() + "/Qlmr2Server00").exists());
}

} // namespace
