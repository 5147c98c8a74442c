// The simulator on the wire: replies, status blocks, sessions, old-kind printers.

#include "RawClient.h"
#include "fakes/PrinterSimProcess.h"

#include <gtest/gtest.h>

namespace {

// A gets two extension words and its own firmware values; Old is of the older Halden2 kind, whose
// replies are checked in a different layout.
const char* kConfig = R"({
  "printers": [
    {"name": "A", "model": "Narvo100", "serial": "NV7000123", "firmwareVersion": "2125",
     "firmwareChecksum": "11AA", "cfg": "0x00400200", "inf": "0x100", "ext": ["0x80000", "0x20"]},
    {"name": "Old", "model": "Halden2", "firmwareVersion": "0300",
     "cfg": "0x00400200", "inf": "0x100"}
  ]
})";

// One simulator is shared by the whole suite, so SetUp clears recordings and releases A to keep
// each test from seeing the previous one.
class SimulatorWireTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new PrinterSimProcess(kConfig); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sim->ready()) << sim->error();
        sim->resetRecordings();
        sim->release("A");
    }
    // Sends one framed command to the printer's own address and port, returning what came back.
    RawClient::Result ask(const std::string& printer, const std::string& command) {
        return RawClient::exchange(sim->host(printer), sim->port(printer),
                                   RawClient::frame(command));
    }
    static PrinterSimProcess* sim;
};

PrinterSimProcess* SimulatorWireTest::sim = nullptr;

TEST_F(SimulatorWireTest, PrintersHaveTheirOwnLoopbackAddressAndPort) {
    EXPECT_NE(sim->host("A"), sim->host("Old"));
    EXPECT_EQ(sim->host("A").compare(0, 8, "127.0.0."), 0);
    EXPECT_GT(sim->port("A"), 0);
    EXPECT_EQ(sim->uri("A"), "socket://" + sim->host("A") + ":" + std::to_string(sim->port("A")));
    // An unknown printer has port -1.
    EXPECT_EQ(sim->port("nobody"), -1);
}

TEST_F(SimulatorWireTest, CommandsAnswerTheirValues) {
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"Echo;Ready", "Ready"},
        {"Rfv", "2125"},
        {"Rck", "11AA"},
        {"Rsn", "NV7000123"},
        {"Rtp", "Narvo100"},
        {"Rtp;d", "21"},
        {"Rsid", "0"},
        {"Clcd;Rfv", "1955"},
        {"Clcd;Rck", "EAEE"},
        {"Rpst", "004002000000010000000000000000000008000000000020"},
        {"Rco;s;1", "1000 200 "},
        {"Rco;r", "1500 "},
        {"Pem;38", "ERROR PARAMETERS"},
        {"Nonsense", "ERROR UNKNOWN COMMAND"},
    };
    // Rpst for A splits into 00400200, 00000100, two zero words, 00080000 and 00000020: cfg, inf,
    // then the two extension words from kConfig.
    for (const auto& c : cases) {
        const auto r = ask("A", c.command);
        ASSERT_TRUE(r.connected);
        EXPECT_EQ(RawClient::text(r.bytes), c.reply) << c.command;
    }
}

TEST_F(SimulatorWireTest, ReplyCarriesTheStatusBlockWithExtensionWords) {
    const auto r = ask("A", "Rfv");
    const std::string b = RawClient::block(r.bytes);
    // 20 base bytes, plus two extensions of one length byte and a four-byte word each, plus a
    // trailing zero byte: 31.
    ASSERT_EQ(b.size(), 20u + 2 * 5 + 1);
    EXPECT_EQ(b[0], '\x10');
    EXPECT_EQ(RawClient::word(b, 1), 0x00400200u);
    EXPECT_EQ(RawClient::word(b, 5), 0x100u);
    EXPECT_EQ(RawClient::word(b, 9), 0u);
    EXPECT_EQ(RawClient::word(b, 13), 0u);
    // Bytes 18 and 19 hold the session, high byte first, 0 here because SetUp released A.
    EXPECT_EQ(b[17], '\x02');
    EXPECT_EQ(b[18], 0);
    EXPECT_EQ(b[19], 0);
    // Each extension is a length byte of 4 followed by its big-endian word.
    EXPECT_EQ(b[20], '\x04');
    EXPECT_EQ(RawClient::word(b, 21), 0x80000u);
    EXPECT_EQ(b[25], '\x04');
    EXPECT_EQ(RawClient::word(b, 26), 0x20u);
    EXPECT_EQ(b[30], '\0');
}

TEST_F(SimulatorWireTest, ConnectionWithoutCommandGetsTheStatusAlone) {
    const auto r = RawClient::exchange(sim->host("A"), sim->port("A"), "");
    ASSERT_GE(r.bytes.size(), 24u);
    // With no command the reply starts with a zero byte and then the status block.
    EXPECT_EQ(r.bytes[0], '\0');
    EXPECT_EQ(RawClient::block(r.bytes)[0], '\x10');
    EXPECT_TRUE(sim->commands("A").empty());
}

TEST_F(SimulatorWireTest, RecordsTheBytesAsReceivedEvenInTinyPieces) {
    const std::string request = RawClient::frame("Rfv") + RawClient::frame("Rsn");
    // Both frames are sent in pieces of one byte over one connection; the text checked is the
    // answer to Rfv, the first command.
    const auto r = RawClient::exchange(sim->host("A"), sim->port("A"), request, 10000, 1);
    EXPECT_EQ(RawClient::text(r.bytes), "2125");
    EXPECT_EQ(sim->received("A", "tcp"), request);
    EXPECT_EQ(sim->commands("A"), (std::vector<std::string>{"Rfv", "Rsn"}));
    EXPECT_EQ(sim->connections("A", "tcp"), 1);
}

TEST_F(SimulatorWireTest, SessionsOfThisAndOtherClients) {
    ASSERT_TRUE(sim->hold("A", 77));
    auto r = ask("A", "Rsid");
    EXPECT_EQ(RawClient::text(r.bytes), "77");
    std::string b = RawClient::block(r.bytes);
    // Session 77 is 0x004D, so byte 18 is 0 and byte 19 is 77.
    EXPECT_EQ((uint8_t(b[18]) << 8) | uint8_t(b[19]), 77);

    r = ask("A", "Psid;9;45");
    EXPECT_EQ(RawClient::text(r.bytes), "OK");
    b = RawClient::block(r.bytes);
    EXPECT_EQ((uint8_t(b[18]) << 8) | uint8_t(b[19]), 9);
    EXPECT_EQ(sim->state("A")->getValue<int>("session"), 9);

    // Psid with session 0 clears the session again, as the following Rsid shows.
    EXPECT_EQ(RawClient::text(ask("A", "Psid;0;45").bytes), "OK");
    EXPECT_EQ(RawClient::text(ask("A", "Rsid").bytes), "0");
    EXPECT_EQ(RawClient::text(ask("A", "Psid;x;45").bytes), "ERROR PARAMETERS");

    ASSERT_TRUE(sim->setFault("A", "refuseSession", true));
    EXPECT_EQ(RawClient::text(ask("A", "Psid;9;45").bytes), "ERROR SESSION");
    // Faults survive between tests, since SetUp does not clear them, so this test removes its own.
    ASSERT_TRUE(sim->clearFaults("A"));
}

TEST_F(SimulatorWireTest, OldKindRepliesWithoutBlockAndOldBitLayout) {
    auto r = ask("Old", "Rfv");
    // The old kind replies with the bare text and its terminating zero byte: five bytes, no status
    // block.
    EXPECT_EQ(r.bytes, std::string("0300", 5));
    r = ask("Old", "Rpst");
    // Ethernet 0x00400000 -> old 0x00000100, LCD stays, cleaning required
    // 0x100 -> old 0x00040000.
    EXPECT_EQ(RawClient::text(r.bytes), "00000300000400000000000000000000");
    // Four status words instead of six: 32 hex digits plus the terminating byte.
    EXPECT_EQ(r.bytes.size(), 33u);
    EXPECT_EQ(RawClient::text(ask("Old", "Rtp").bytes), "Halden2");
}

TEST_F(SimulatorWireTest, ControlRejectsBadRequestsWithoutChangingAnything) {
    // The set is refused as a whole for its unknown key, so the valid firmwareVersion is not
    // applied either, as the final Rfv shows.
    EXPECT_FALSE(sim->set("A", R"({"firmwareVersion": "9999", "noSuchThing": 1})"));
    EXPECT_FALSE(sim->set("A", R"({"port": 1})"));
    EXPECT_FALSE(sim->setFault("A", "statusFault", "noSuchFault"));
    EXPECT_FALSE(sim->set("nobody", R"({"serial": "X"})"));
    // Even unparsable control input gets an answer, with ok false.
    auto garbage = sim->control("{not json");
    ASSERT_TRUE(garbage);
    EXPECT_FALSE(garbage->getValue<bool>("ok"));
    EXPECT_EQ(RawClient::text(ask("A", "Rfv").bytes), "2125");
}

} // namespace
