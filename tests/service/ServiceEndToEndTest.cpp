// The print-service client and transport against the printer simulator's
// print service, over its real socket.
#ifdef QORVAN_PRINTER_SIM

#include "fakes/LogCapture.h"
#include "fakes/PrinterSimProcess.h"

#include "io/QorHwStatus.h"
#include "io/QorService.h"
#include "io/QorSrvConnectionIo.h"
#include "io/StateNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using qorvan::QorService;
using qorvan::QorSrvConnectionIo;

namespace {

// The printer the simulator serves through its print service.
const char* const kPrinter = "Card Printer";

class ServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Two printers: "Card Printer" behind the service with the firmware version and cfg word
        // the tests read back, and "Direct" with the service turned off.
        sim = std::make_unique<PrinterSimProcess>(R"({"service": {}, "printers": [
            {"name": "Card Printer", "firmwareVersion": "2126", "cfg": "0x400200"},
            {"name": "Direct", "service": false}]})");
        ASSERT_TRUE(sim->ready()) << sim->error();
        ::setenv("QORVAN_PIPE_DIR", sim->pipeDir().c_str(), 1);
        // The client singleton must resolve to the simulator's socket through QORVAN_PIPE_DIR, or
        // every test here would talk elsewhere.
        ASSERT_EQ(QorService::instance().pipePath(), sim->servicePath());
    }
    void TearDown() override {
        ::unsetenv("QORVAN_PIPE_DIR");
        sim.reset();
    }
    // Sends a control command that sets service faults; true only when an answer came back with
    // "ok" true.
    bool serviceFault(const std::string& values) {
        auto answer = sim->control(R"({"cmd": "service", "values": )" + values + "}");
        return answer && answer->optValue<bool>("ok", false);
    }
    // Counts the commands the printer received through the service, to prove a refused command
    // never arrived.
    int commandsSeen() { return static_cast<int>(sim->commands(kPrinter, "service").size()); }

    qorvan::test::LogCapture log;
    std::unique_ptr<PrinterSimProcess> sim;
};

TEST_F(ServiceEndToEnd, TransportExchangesCommandsStatusReservationAndState) {
    QorSrvConnectionIo io(std::string("qorvan://") + kPrinter);
    char reply[64];

    // A command, and its reply through the pending reply.
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 10000), 4);
    EXPECT_STREQ(reply, "2126");
    EXPECT_EQ(sim->commands(kPrinter, "service"), std::vector<std::string>{"Rfv"});
    // The raw bytes show the frame the printer got: escape, command, carriage return.
    EXPECT_EQ(sim->received(kPrinter, "service"), "\x1bRfv\r");

    // Status words and session.
    ASSERT_TRUE(io.readStatus(10000));
    EXPECT_EQ(io.status().cfg, 0x400200u);
    EXPECT_EQ(io.status().sessionId, 0);

    // State by name.
    int major = -1;
    int minor = -1;
    ASSERT_TRUE(io.getState(major, minor, 10000));
    EXPECT_EQ(major, qorvan::MajorReady);
    EXPECT_EQ(minor, qorvan::MinorPrinterReady);

    // Reservation: commands carry the session, the printer holds it.
    EXPECT_EQ(io.reserve(17, false), 17);
    EXPECT_EQ(io.sessionId(), 17);
    // The printer's own session report shows it holds the reservation.
    EXPECT_EQ(io.sendCommand("Rsid", reply, sizeof reply, 10000), 2);
    EXPECT_STREQ(reply, "17");
    EXPECT_TRUE(io.hasSession());

    // Released: the free printer takes commands again.
    EXPECT_TRUE(io.release(false));
    EXPECT_EQ(io.sessionId(), 0);
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 10000), 4);

    // Another client holds the printer: once the status shows it, commands
    // are refused here and nothing reaches the printer.
    ASSERT_TRUE(sim->hold(kPrinter, 77));
    ASSERT_TRUE(io.readStatus(10000));
    EXPECT_EQ(io.status().sessionId, 77);
    const int before = commandsSeen();
    // The refusal happens in the transport: the status shows session 77, so -10 comes back and the
    // printer's command count is unchanged.
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 10000), -10);
    EXPECT_EQ(commandsSeen(), before);
    EXPECT_EQ(io.reserve(9, false), -1); // the service refuses with its own code
    EXPECT_TRUE(io.release(true));       // "CMD.ResetCom" frees it whoever holds it
    ASSERT_TRUE(io.readStatus(10000));
    EXPECT_EQ(io.status().sessionId, 0);

    // The state follows the printer.
    ASSERT_TRUE(sim->set(kPrinter, R"({"err": "0x02000000"})"));
    ASSERT_TRUE(io.getState(major, minor, 10000));
    EXPECT_EQ(major, qorvan::MajorError);
    EXPECT_EQ(minor, qorvan::MinorErrCoverOpen);
}

// "Direct" is not served by the service and "Nobody" is not configured at all, so every call
// fails.
TEST_F(ServiceEndToEnd, UnknownOrUnsupervisedPrinterFails) {
    QorSrvConnectionIo io("qorvan://Direct");
    char reply[16];
    EXPECT_FALSE(io.readStatus(10000));
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 10000), -1);
    int major = -1;
    int minor = -1;
    EXPECT_FALSE(io.getState(major, minor, 10000));
    QorSrvConnectionIo nobody("qorvan://Nobody");
    EXPECT_EQ(nobody.reserve(9, false), -1);
}

// A fault to inject, the code sendRequest should return, and the result to check: null means
// unchecked, empty means only the ":0" ending is checked.
struct FaultCase {
    const char* values;
    int code;
    const char* result;
};

TEST_F(ServiceEndToEnd, ClientCopesWithEveryServiceFault) {
    // Error codes from a bare error or an error object are returned as they are, all other broken
    // answers give -1, and padded replies up to 3145728 bytes still parse with code 0.
    const FaultCase cases[] = {
        {R"({"fault": "bareError", "code": 5, "count": 1})", 5, nullptr},
        {R"({"fault": "errorObject", "code": -32601, "count": 1})", -32601, nullptr},
        {R"({"fault": "errorNoCode", "count": 1})", -1, nullptr},
        {R"({"fault": "noResultNoError", "count": 1})", -1, nullptr},
        {R"({"fault": "nullResult", "count": 1})", -1, nullptr},
        {R"({"fault": "nonObject", "count": 1})", -1, nullptr},
        {R"({"fault": "result", "result": 12, "count": 1})", 0, "12"},
        {R"({"fault": "malformed", "count": 1})", -1, nullptr},
        {R"({"fault": "empty", "count": 1})", -1, nullptr},
        {R"({"fault": "broken", "count": 1})", -1, nullptr},
        {R"({"fault": "brokenMidway", "count": 1})", -1, nullptr},
        {R"({"fault": "padTo", "size": 2048, "count": 1})", 0, ""},
        {R"({"fault": "padTo", "size": 4096, "count": 1})", 0, ""},
        {R"({"fault": "padTo", "size": 3145728, "count": 1})", 0, ""},
    };
    for (const FaultCase& c : cases) {
        ASSERT_TRUE(serviceFault(c.values)) << c.values;
        std::string result;
        EXPECT_EQ(QorService::instance().sendRequest(10000, result, "CMD.GetStatus", "s", "device",
                                                     kPrinter),
                  c.code)
            << c.values << "\n"
            << log.dump();
        // A non-empty expectation is compared whole; an empty one checks the last two characters,
        // so at least two must be present.
        if (c.result && *c.result) {
            EXPECT_EQ(result, c.result) << c.values;
        } else if (c.result) {
            ASSERT_GE(result.size(), 2u) << c.values;
            EXPECT_EQ(result.substr(result.size() - 2), ":0") << c.values;
        }
    }
}

TEST_F(ServiceEndToEnd, SlowServiceRunsIntoTheTimeout) {
    // A 3000 ms delay against a 300 ms time-out must fail with -1 and leave both log lines.
    ASSERT_TRUE(serviceFault(R"({"slowMs": 3000, "count": 1})"));
    std::string result;
    EXPECT_EQ(
        QorService::instance().sendRequest(300, result, "CMD.GetStatus", "s", "device", kPrinter),
        -1);
    EXPECT_TRUE(log.contains("read error, GetLastError()=")) << log.dump();
    EXPECT_TRUE(log.contains(" n=-3")) << log.dump();
    // Once the fault setting is emptied, a request succeeds again.
    ASSERT_TRUE(serviceFault(R"({"fault": ""})"));
    EXPECT_EQ(
        QorService::instance().sendRequest(10000, result, "CMD.GetStatus", "s", "device", kPrinter),
        0);
}

TEST_F(ServiceEndToEnd, OfflinePrinterIsReportedByState) {
    QorSrvConnectionIo io(std::string("qorvan://") + kPrinter);
    // Offline, the service still reports the state, but commands and status reads fail.
    ASSERT_TRUE(sim->set(kPrinter, R"({"faults": {"offline": true}})"));
    int major = -1;
    int minor = -1;
    ASSERT_TRUE(io.getState(major, minor, 10000));
    EXPECT_EQ(major, qorvan::MajorOff);
    EXPECT_EQ(minor, qorvan::MinorPrinterOffline);
    char reply[16];
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 10000), -1);
    EXPECT_FALSE(io.readStatus(10000));
}

TEST_F(ServiceEndToEnd, BusyServiceIsWaitedFor) {
    // A service busy for 500 ms is waited for inside the 20000 ms time-out, and the wait is
    // logged.
    ASSERT_TRUE(serviceFault(R"({"fault": "busy", "busyMs": 500})"));
    std::string result;
    EXPECT_EQ(
        QorService::instance().sendRequest(20000, result, "CMD.GetStatus", "s", "device", kPrinter),
        0);
    EXPECT_TRUE(log.contains("pipe is busy error, wait for pipe ready")) << log.dump();
}

} // namespace

#endif
