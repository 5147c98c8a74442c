#pragma once
// The simulated fleet that qorvanctl is run against: printers of the
// simulator installed in an emulated system, over TCP, over USB and
// through the print service.

#include "CtlRun.h"
#include "library/SimulatedPrinters.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// "Front": a Narvo 100 with LCD on TCP and on USB ("Front USB"), also
/// served by the print service; "Back": a Narvo 200 without LCD on TCP;
/// "Gone": a Narvo 100 on TCP that is switched off.
const char* const kFleetConfig = R"({
  "service": {},
  "printers": [
    {"name": "Front", "model": "Narvo100", "lcd": true, "usb": "${WORKDIR}/usb-front",
     "updateMs": 800, "restartMs": 1200},
    {"name": "Back", "model": "Narvo200", "lcd": false, "serial": "NV2000042"},
    {"name": "Gone", "model": "Narvo100"}
  ]
})";

class CtlFleet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fleet.sim.ready()) << fleet.sim.error();
        fleet.addTcpPrinter("Front", "Narvo100", "Front");
        fleet.addTcpPrinter("Back", "Narvo200", "Back");
        fleet.addTcpPrinter("Gone", "Narvo100", "Gone");
        fleet.addUsbPrinter("Front USB", "Narvo100", "Front", "USB001");
        fleet.install();
        ASSERT_TRUE(fleet.sim.setFault("Gone", "offline", true));
    }

    /// stdout of a --json run as one JSON object; fails the test when it
    /// is not exactly that.
    static Poco::JSON::Object::Ptr json(const CtlRun& run) {
        try {
            Poco::JSON::Parser parser;
            Poco::Dynamic::Var value = parser.parse(run.out);
            return value.extract<Poco::JSON::Object::Ptr>();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not one JSON object (" << e.what() << "): " << run.out;
            return new Poco::JSON::Object;
        }
    }

    /// A firmware image of the simulator's format in its work directory.
    std::string image(const std::string& version, std::size_t size = 20000) {
        const std::string path = fleet.sim.workDir() + "/Printer-" + version + ".firm";
        EXPECT_TRUE(PrinterSimProcess::makeImage("printer", version, "ABCD", path, size));
        return path;
    }

    SimulatedPrinters fleet{kFleetConfig};
};

} // namespace test
} // namespace qorvan
