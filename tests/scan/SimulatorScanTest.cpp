// Scan sessions against the printer simulator through its print service:
// the simulator's scanner ("Rscan", "Sscan", the SCAN methods).
#include "../library/SimulatedPrinters.h"

#include "io/ConnectionIo.h"
#include "io/Context.h"
#include "io/PrinterInfos.h"
#include "io/QorConnection.h"
#include "scan/ScanSessionFactory.h"
#include "scan/SrvScanSession.h"

#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Simulator configuration with an empty service section and one printer named "Scan"; SetUp refers
// to that printer by the same name when it sends the scanner settings and adds the TCP printer.
const char* const kConfig = R"({
  "service": {},
  "printers": [
    {"name": "Scan", "model": "Narvo100"}
  ]
})";

/// The scanner module, with fixed answers to three module commands.
const char* const kScanner = R"({"cmd": "set", "printer": "Scan", "values": {
  "scanner": true, "scanParameters": "E 120 860 3", "scannerVersion": "Telvano 1.0.7",
  "scanReplies": {
    "#NONE": {"code": 0, "data": "ignored"},
    "#RAW": {"code": 1, "data": "plain"},
    "#ABC": "abc"
  }
}})";

// Renders a control answer as one line of JSON for failure messages; a null pointer gives "no
// answer", so a missing answer still prints something and is never dereferenced.
std::string text(const Poco::JSON::Object::Ptr& object) {
    if (!object)
        return "no answer";
    std::ostringstream out;
    object->stringify(out);
    return out.str();
}

// Each test gets a fresh simulator, with the scanner switched on before the printer is installed
// and the connection opened, so that createScanSession finds a scanner. Any failed ASSERT in SetUp
// stops the test before its body runs.
class SimulatorScan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printers.sim.ready()) << printers.sim.error();
        Poco::JSON::Parser parser;
        const auto request = parser.parse(kScanner).extract<Poco::JSON::Object::Ptr>();
        // The simulator reports success with an "ok" member; optValue defaults to false, so an
        // answer without "ok" counts as a failure, just like a null answer.
        const Poco::JSON::Object::Ptr answer = printers.sim.control(request);
        ASSERT_TRUE(answer && answer->optValue<bool>("ok", false))
            << "the simulator's scanner: " << text(answer);
        printers.addTcpPrinter("Scan", "Narvo100", "Scan");
        printers.install();
        std::unique_ptr<Connection> c = createConnection(u"Scan", true);
        // The fixture needs the QorConnection type to reach io() and getInfos; a failed cast
        // leaves connection null, and the next assertion stops the test.
        connection.reset(dynamic_cast<QorConnection*>(c.release()));
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->io()->isSupervised());
        connection->open();
        // Takes a raw pointer, so the session must not outlive connection; member order below
        // guarantees that.
        session = createScanSession(connection.get());
        ASSERT_TRUE(session) << "the printer has a scanner";
    }

    // Members are destroyed in reverse order: session first, then connection, and the simulator
    // last, after everything that talks to it.
    SimulatedPrinters printers{kConfig};
    std::unique_ptr<QorConnection> connection;
    std::unique_ptr<ScanSession> session;
};

} // namespace

// The scanner setting "E 120 860 3" supplies offset 120, length 860 and speed 3. These show up in
// the scan command "Sscan;120;860;3" and again as CARD_OFFSET, CARD_LENGTH and CARD_SPEED in the
// options text, where HEIGHT also equals the length 860.
TEST_F(SimulatorScan, SessionReadsTheScanParametersAndTheVersion) {
    // The factory must have chosen the session kind that goes through the print service.
    auto* srv = dynamic_cast<SrvScanSession*>(session.get());
    ASSERT_NE(nullptr, srv);
    EXPECT_EQ("Scan", srv->deviceName());
    EXPECT_EQ("Telvano 1.0.7", session->version());
    EXPECT_EQ("Sscan;120;860;3", session->scanCommand());
    EXPECT_EQ("WIDTH=540,HEIGHT=860,DPI=600,CARD_OFFSET=120,CARD_LENGTH=860,CARD_SPEED=3",
              session->optionsText());

    // Printer infos read through the connection must agree with the session: the scanner is
    // present and has the same firmware version.
    PrinterInfos infos;
    ASSERT_TRUE(connection->getInfos(infos, true));
    EXPECT_TRUE(infos.hasScanner);
    EXPECT_EQ("Telvano 1.0.7", infos.scannerFwVersion);
}

TEST_F(SimulatorScan, ModuleCommandsAndAcquisition) {
    char reply[64] = {};
    // "#GV" has no fixed reply in kScanner, so the simulator answers it itself; the result is the
    // number of characters written, and the buffer must hold exactly that many before its
    // terminator.
    const int n = session->sendModuleCommand("#GV", reply, sizeof reply);
    EXPECT_GT(n, 0);
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(reply));

    ASSERT_TRUE(session->acquire());
    // The loop relies on the image keys being consecutive integers from Top to BottomIr; each one
    // must have a non-empty image after acquire.
    for (int key = ScanSession::Top; key <= ScanSession::BottomIr; ++key)
        EXPECT_FALSE(session->images().at(key).empty()) << key;
}

TEST_F(SimulatorScan, SendCommandResultsFromThePrintService) {
    // The module's answer: its code, and its data as Base64 or as it goes.
    struct Case {
        const char* command;
        int result;
        const char* reply; // the buffer afterwards
    } const cases[] = {
        {"#NONE", 0, "untouched"}, // code 0: nothing is copied
        {"#ABC", 3, "abc"},        // code 1, data "base64:YWJj"
        {"#RAW", 5, "plain"},      // code 1, data without the prefix
        {"#GV", 13, "Telvano 1.0.7"}, {"#OTHER", 2, "OK"},
    };
    // Each case starts with "untouched" in the buffer, so a call that copies nothing is visible.
    // Each result is the copied length: 3 for "abc", 5 for "plain", 13 for the version text, 2 for
    // "OK".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // 32 bytes holds the longest reply, the 13-character version, plus its terminator.
        char reply[32];
        std::strcpy(reply, "untouched");
        EXPECT_EQ(c.result, session->sendModuleCommand(c.command, reply, sizeof reply));
        EXPECT_STREQ(c.reply, reply);
    }
    // The simulator's record of what the service received for printer "Scan" must contain "SCAN "
    // followed by each command, which shows every call went through the print service.
    const auto received = printers.sim.commands("Scan", "service");
    for (const Case& c : cases)
        EXPECT_NE(received.end(),
                  std::find(received.begin(), received.end(), std::string("SCAN ") + c.command))
            << c.command;

    // A reply buffer smaller than the data keeps its terminator.
    char small[3];
    // The three-byte buffer takes two data bytes and the terminator; the result counts the 2
    // copied bytes, not the 3 bytes of data.
    EXPECT_EQ(2, session->sendModuleCommand("#ABC", small, sizeof small));
    EXPECT_STREQ("ab", small);
}
