// Scan sessions against the printer simulator through its print service.
// The simulator's scanner ("Rscan", "Sscan", the SCAN methods) is checked
// first; until it offers them these cases are skipped.
#include "../library/SimulatedPrinters.h"

#include "io/ConnectionIo.h"
#include "io/Context.h"
#include "io/PrinterInfos.h"
#include "io/QorConnection.h"
#include "scan/ScanSessionFactory.h"
#include "scan/SrvScanSession.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qorvan;
using namespace qorvan::test;

namespace {

const char* const kConfig = R"({
  "service": {},
  "printers": [
    {"name": "Scan", "model": "Narvo100"}
  ]
})";

class SimulatorScan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printers.sim.ready()) << printers.sim.error();
        if (!printers.sim.set("Scan", R"({"scanner": true, "scanParameters": "E 120 860 3",
                                          "scannerVersion": "Telvano 1.0.7"})"))
            GTEST_SKIP() << "the simulator has no scanner yet";
        printers.addTcpPrinter("Scan", "Narvo100", "Scan");
        printers.install();
        std::unique_ptr<Connection> c = createConnection(u"Scan", true);
        connection.reset(dynamic_cast<QorConnection*>(c.release()));
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->io()->isSupervised());
        connection->open();
        session = createScanSession(connection.get());
        ASSERT_TRUE(session) << "the printer has a scanner";
    }

    SimulatedPrinters printers{kConfig};
    std::unique_ptr<QorConnection> connection;
    std::unique_ptr<ScanSession> session;
};

} // namespace

TEST_F(SimulatorScan, SessionReadsTheScanParametersAndTheVersion) {
    auto* srv = dynamic_cast<SrvScanSession*>(session.get());
    ASSERT_NE(nullptr, srv);
    EXPECT_EQ("Scan", srv->deviceName());
    EXPECT_EQ("Telvano 1.0.7", session->version());
    EXPECT_EQ("Sscan;120;860;3", session->scanCommand());
    EXPECT_EQ("WIDTH=540,HEIGHT=860,DPI=600,CARD_OFFSET=120,CARD_LENGTH=860,CARD_SPEED=3",
              session->optionsText());

    PrinterInfos infos;
    ASSERT_TRUE(connection->getInfos(infos, true));
    EXPECT_TRUE(infos.hasScanner);
    EXPECT_EQ("Telvano 1.0.7", infos.scannerFwVersion);
}

TEST_F(SimulatorScan, ModuleCommandsAndAcquisition) {
    char reply[64] = {};
    const int n = session->sendModuleCommand("#GV", reply, sizeof reply);
    EXPECT_GT(n, 0);
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(reply));

    ASSERT_TRUE(session->acquire());
    for (int key = ScanSession::Top; key <= ScanSession::BottomIr; ++key)
        EXPECT_FALSE(session->images().at(key).empty()) << key;
}
