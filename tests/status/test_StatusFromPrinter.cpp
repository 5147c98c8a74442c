// Status blocks and status texts as the printer simulator sends them, read
// through the TCP transport and evaluated.

#ifdef QORVAN_PRINTER_SIM

#include "StatusTestSupport.h"

#include "fakes/PrinterSimProcess.h"
#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"
#include "io/QorIpConnectionIo.h"
#include "io/StateNames.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qorvan;

namespace {

// The simulator runs two printers: "A" answers with status blocks, and "Old" is read through the
// text-status path.
const char* kConfig = R"({
  "printers": [
    {"name": "A", "model": "Narvo100", "lcd": false},
    {"name": "Old", "model": "Halden2", "lcd": false}
  ]
})";

// One simulator process serves the whole suite, so state set by one case stays for the next until
// setPrinter overwrites it.
class StatusFromPrinter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new PrinterSimProcess(kConfig); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    // An ASSERT in SetUp ends the test at once and prints the simulator's own error when it failed
    // to start.
    void SetUp() override { ASSERT_TRUE(sim->ready()) << sim->error(); }

    /// Sets the printer's status and faults, as JSON members.
    void setPrinter(const std::string& printer, const std::string& members) {
        // Every word is reset to 0, the extension list is emptied and faults are cleared before
        // the given members, so a case names only what differs. With "", the printer sends a ready
        // status.
        ASSERT_TRUE(sim->set(printer, "{\"cfg\": 0, \"inf\": 0, \"def\": 0, \"err\": 0, "
                                      "\"ext\": [], \"faults\": {\"clear\": true}" +
                                          (members.empty() ? "" : ", " + members) + "}"));
    }

    // The copy is marked as read so that evaluate judges the words themselves. The minor comes
    // back as the return value and the major through the out parameter.
    static int32_t evaluateMinor(const QorHwStatus& status, int32_t& major) {
        QorHwStatus read = status;
        read.connectivity = HardwareStatus::ConnectivityStatusRead;
        QorDeviceState state;
        major = state.evaluate(read);
        return state.minor();
    }

    static PrinterSimProcess* sim;
};

PrinterSimProcess* StatusFromPrinter::sim = nullptr;

// The expected words come first, then the expected minor and major after evaluation.
struct BlockCase {
    const char* name;
    std::string members;
    uint32_t cfg, inf, def, err, ext0, ext1;
    int32_t minor, major;
};

// Each case reads the block that arrives with an ordinary command reply. "feeder error first"
// shows err winning over def. "feeder empty suppressed" shows def 0x01000000 ignored when inf
// 0x02000000 is set.
TEST_F(StatusFromPrinter, StatusBlockBehindEachReply) {
    const BlockCase cases[] = {
        {"ready", "", 0, 0, 0, 0, 0, 0, MinorPrinterReady, MajorReady},
        {"printing", R"("inf": "0x80", "cfg": "0x00520000")", 0x00520000, 0x80, 0, 0, 0, 0,
         MinorInfPrintingRunning, MajorReady},
        {"lamination mechanical", R"("ext": ["0x80000", "0x20"])", 0, 0, 0, 0, 0x80000, 0x20,
         MinorErrLamiMechanical, MajorError},
        {"feeder error first", R"("err": "0x08000000", "def": "0x40000000")", 0, 0, 0x40000000,
         0x08000000, 0, 0, MinorErrFeederError, MajorError},
        {"feeder empty suppressed", R"("def": "0x01000000", "inf": "0x02000000")", 0, 0x02000000,
         0x01000000, 0, 0, 0, MinorPrinterReady, MajorReady},
        {"four extension words", R"("ext": ["0x8000", "0", "3", "4"])", 0, 0, 0, 0, 0x8000, 0,
         MinorInfLamiTempNotReady, MajorWarning},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        setPrinter("A", c.members);
        // A fresh connection per case keeps words from an earlier block out of the check.
        QorIpConnectionIo io(sim->uri("A"));
        char reply[256] = {};
        ASSERT_EQ(io.sendCommand("Echo;Ready", reply, sizeof reply, 10000), 5);
        const QorHwStatus& status = io.status();
        EXPECT_EQ(status.cfg, c.cfg);
        EXPECT_EQ(status.inf, c.inf);
        EXPECT_EQ(status.def, c.def);
        EXPECT_EQ(status.err, c.err);
        EXPECT_EQ(status.ext[0], c.ext0);
        EXPECT_EQ(status.ext[1], c.ext1);
        // extCount is 4 even when the printer sends two extension words, as in the lamination
        // case.
        EXPECT_EQ(status.extCount, 4);
        int32_t major = -1;
        EXPECT_EQ(evaluateMinor(status, major), c.minor);
        EXPECT_EQ(major, c.major);
    }
}

// An extension entry with a bad length keeps the main words (inf 0x100) but not the entries that
// follow it.
TEST_F(StatusFromPrinter, BadExtensionLengthIsLoggedAndTheBlockKept) {
    setPrinter("A", R"("inf": "0x100", "faults": {"statusFault": "badExtensionLength"})");
    qorvan::test::LogFileCapture log;
    QorIpConnectionIo io(sim->uri("A"));
    char reply[256] = {};
    EXPECT_EQ(io.sendCommand("Echo;Ready", reply, sizeof reply, 10000), 5);
    EXPECT_EQ(io.status().inf, 0x100u);
    EXPECT_EQ(io.status().ext[0], 0u); // the proper entry after the bad one is not taken
    EXPECT_NE(log.text().find("> setData: error: extension n\u00b00 length is 2 bytes ("),
              std::string::npos)
        << log.text();
}

// The connection is made before the first block and reused for the second, so the words from the
// first block are what a broken block must leave in place.
TEST_F(StatusFromPrinter, MalformedBlocksLeaveTheWordsAlone) {
    for (const char* fault : {"badMarker", "shortBlock", "garbage", "badSessionLength"}) {
        SCOPED_TRACE(fault);
        QorIpConnectionIo io(sim->uri("A"));
        setPrinter("A", R"("def": "0x00020000")");
        char reply[256] = {};
        ASSERT_EQ(io.sendCommand("Echo;Ready", reply, sizeof reply, 10000), 5);
        ASSERT_EQ(io.status().def, 0x00020000u);

        setPrinter("A", std::string(R"("err": "0x02000000", "faults": {"statusFault": ")") + fault +
                            "\"}");
        io.sendCommand("Echo;Ready", reply, sizeof reply, 10000);
        // A block that breaks after the words keeps them; one that breaks
        // before keeps the previous ones.
        const bool wordsTaken = std::string(fault) == "badSessionLength";
        // For badMarker, for example, err stays 0 and def keeps 0x00020000; only badSessionLength
        // swaps them.
        EXPECT_EQ(io.status().err, wordsTaken ? 0x02000000u : 0u);
        EXPECT_EQ(io.status().def, wordsTaken ? 0u : 0x00020000u);
    }
}

// Old printers report their status as text fetched by separate commands and parsed by
// setTextStatus. The result must land in the same words as a block would fill. def 0x01000000
// alone here yields DefFeederEmpty.
TEST_F(StatusFromPrinter, OldPrinterStatusTextsComeBackInTheCurrentLayout) {
    struct Case {
        const char* name;
        std::string members;
        uint32_t cfg, inf, def, err, ext0;
        int32_t minor;
    } cases[] = {
        {"cleaning required", R"("inf": "0x100")", 0, 0x100, 0, 0, 0, MinorInfCleaningRequired},
        {"options", R"("cfg": "0x00420000", "ext": ["0x40080000"])", 0x00420000, 0, 0, 0,
         0x40080000, MinorPrinterReady},
        {"lamination running", R"("ext": ["0x00010000"])", 0, 0, 0, 0, 0x00010000,
         MinorPrinterReady},
        {"hopper full", R"("def": "0x00100000")", 0, 0, 0x00100000, 0, 0, MinorDefHopperFull},
        {"wait card", R"("def": "0x01000000")", 0, 0, 0x01000000, 0, 0, MinorDefFeederEmpty},
        {"cover open", R"("err": "0x02000000")", 0, 0, 0, 0x02000000, 0, MinorErrCoverOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPrinter("Old", c.members);
        QorIpConnectionIo io(sim->uri("Old"));
        // As the printer-port transport sets up printers of the old kind.
        io.setLegacyStatus(true);
        io.setSessionsEnabled(false);
        io.setStatusInReplies(false);

        char status[64] = {};
        char session[8] = {};
        ASSERT_GT(io.sendCommand("Rpst", status, sizeof status, 10000), 0);
        ASSERT_GT(io.sendCommand("Rsid", session, sizeof session, 10000), 0);
        // Sending the commands must not turn status-in-replies back on.
        EXPECT_FALSE(io.statusInReplies());
        // The status text and the session text are parsed together; parsing must succeed before
        // the words are checked.
        ASSERT_TRUE(io.setTextStatus(status, session));
        const QorHwStatus& s = io.status();
        EXPECT_EQ(s.cfg, c.cfg);
        EXPECT_EQ(s.inf, c.inf);
        EXPECT_EQ(s.def, c.def);
        EXPECT_EQ(s.err, c.err);
        EXPECT_EQ(s.ext[0], c.ext0);
        int32_t major = -1;
        EXPECT_EQ(evaluateMinor(s, major), c.minor);
    }
}

} // namespace

#endif
