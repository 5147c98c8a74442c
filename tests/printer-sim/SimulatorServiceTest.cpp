// The print service: JSON-RPC on its Unix socket, and its faults.

#include "RawClient.h"
#include "ServiceClient.h"
#include "fakes/PrinterSimProcess.h"

#include <Poco/Base64Encoder.h>
#include <Poco/File.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/un.h>

namespace {

// Builds a JSON-RPC 2.0 request with the fixed id "1", splicing method and params in unescaped, so
// params must already be JSON text; request("CMD.GetStatus", R"({"device":"P"})") gives
// {"id":"1","jsonrpc":"2.0","method":"CMD.GetStatus","params":{"device":"P"}}.
std::string request(const std::string& method, const std::string& params) {
    return R"({"id":"1","jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + "}";
}

// Frames text as ESC, text, CR, base64-encodes it and wraps it as a CMD.SendCommand for printer P;
// "Rfv" becomes five bytes and so eight base64 characters ending in one '='.
std::string command(const std::string& text, int session = 0) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out);
    // A line length of zero keeps the base64 on one line, so no line break lands inside the JSON
    // string.
    enc.rdbuf()->setLineLength(0);
    enc << "\x1B" << text << "\r";
    // close() writes the last group and its padding; reading out.str() before it would lose them.
    enc.close();
    return request("CMD.SendCommand", R"({"command":"base64:)" + out.str() +
                                          R"(","device":"P","session":)" + std::to_string(session) +
                                          R"(,"timeout":30000})");
}

std::string result(const Poco::JSON::Object::Ptr& o) {
    return o && o->has("result") ? o->get("result").toString() : std::string("<none>");
}

// Gives 0 when there is no reply or no error member, which no expected code in these tests uses.
int errorCode(const Poco::JSON::Object::Ptr& o) {
    return o && o->has("error") ? o->getObject("error")->getValue<int>("code") : 0;
}

// Each test gets a fresh simulator: P served through the service, and Q configured with "service":
// false, which is why the service answers Q with an error.
class SimulatorServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.reset(new PrinterSimProcess(R"({"service": {}, "printers": [
            {"name": "P", "firmwareVersion": "2126", "cfg": "0x400200"},
            {"name": "Q", "service": false}]})"));
        ASSERT_TRUE(sim->ready()) << sim->error();
        client.path = sim->servicePath();
    }
    // Arms a response fault in the service through the control channel; false when there is no
    // answer or it is not ok.
    bool fault(const std::string& values) {
        auto answer = sim->control(R"({"cmd": "service", "values": )" + values + "}");
        return answer && answer->getValue<bool>("ok");
    }
    std::unique_ptr<PrinterSimProcess> sim;
    ServiceClient client;
};

TEST_F(SimulatorServiceTest, MethodsServeThePrinterByName) {
    EXPECT_EQ(client.path, sim->pipeDir() + "/Qlmr2Server00");
    const std::string status = request("CMD.GetStatus", R"({"device":"P"})");
    // The status result is six eight-digit hex words, a colon and the session: the first word is
    // the cfg 0x400200, and ":0" shows no reservation.
    EXPECT_EQ(result(client.callJson(status)),
              "004002000000000000000000000000000000000000000000:0");
    EXPECT_EQ(result(client.callJson(command("Rfv"))), "2126");
    // The command is recorded on the "service" channel both as a parsed command and as the raw
    // bytes sent, ESC and CR included.
    EXPECT_EQ(sim->commands("P", "service"), std::vector<std::string>{"Rfv"});
    EXPECT_EQ(sim->received("P", "service"), "\x1BRfv\r");

    EXPECT_EQ(result(client.callJson(request("CMD.Reserve", R"({"device":"P","session":17})"))),
              "17");
    EXPECT_NE(result(client.callJson(status)).find(":17"), std::string::npos);
    // While session 17 holds P, a command under session 0 is refused with -10.
    EXPECT_EQ(errorCode(client.callJson(command("Rfv", 0))), -10);
    EXPECT_EQ(result(client.callJson(command("Rsid", 17))), "17");
    EXPECT_EQ(result(client.callJson(request("CMD.Release", R"({"device":"P","session":17})"))),
              "OK");

    // Another client holds P with session 77, so this test's session 9 can neither reserve nor
    // release it.
    ASSERT_TRUE(sim->hold("P", 77));
    EXPECT_EQ(errorCode(client.callJson(request("CMD.Reserve", R"({"device":"P","session":9})"))),
              -11);
    EXPECT_EQ(errorCode(client.callJson(request("CMD.Release", R"({"device":"P","session":9})"))),
              -10);
    EXPECT_EQ(result(client.callJson(request("CMD.ResetCom", R"({"device":"P","session":9})"))),
              "OK");
    // After ResetCom the reserve succeeds; session 0 lets the service choose the number, and the
    // test expects at least 10.
    const int granted = std::atoi(
        result(client.callJson(request("CMD.Reserve", R"({"device":"P","session":0})"))).c_str());
    EXPECT_GE(granted, 10);

    // The standard JSON-RPC codes: -32601 unknown method, -32700 unparsable request; Q, which the
    // service does not serve, gets -32000.
    EXPECT_EQ(errorCode(client.callJson(request("CMD.Nothing", R"({"device":"P"})"))), -32601);
    EXPECT_EQ(errorCode(client.callJson(request("CMD.GetStatus", R"({"device":"Q"})"))), -32000);
    EXPECT_EQ(errorCode(client.callJson("{nonsense")), -32700);
    // A request that trickles in byte by byte is still one request.
    bool failed = true;
    // The command carries the granted session because P is still reserved under it; session 0
    // would get -10 as above.
    EXPECT_NE(client.call(command("Rfv", granted), &failed, 1).find("2126"), std::string::npos);
    EXPECT_FALSE(failed);
}

TEST_F(SimulatorServiceTest, SupervisionStateFollowsTheStatus) {
    const std::string state = request("SUPERVISION.GetState", R"({"device":"P"})");
    const struct {
        const char* values;
        const char* state;
    } cases[] = {
        {R"({"err": 0, "def": 0})", "READY,PRINTER_READY"},
        {R"({"err": "0x02000000"})", "ERROR,ERR_COVER_OPEN"},
        {R"({"err": "0x08000000", "def": "0x40000000"})", "ERROR,ERR_FEEDER_ERROR"},
        {R"({"err": 0, "def": "0x01000000"})", "WARNING,DEF_FEEDER_EMPTY"},
        {R"({"def": "0x01000000", "inf": "0x02000000"})", "READY,PRINTER_READY"},
        {R"({"def": 0, "inf": "0x100"})", "WARNING,INF_CLEANING_REQUIRED"},
        {R"({"inf": 0, "session": 2})", "READY,INF_PRINTING_RUNNING"},
        {R"({"session": 0, "ext": ["0x80000", "0x20"]})", "ERROR,ERR_LAMI_MECHANICAL"},
        {R"({"ext": [], "serviceState": "READY"})", "READY"},
        {R"({"serviceState": "", "faults": {"offline": true}})", "OFF,PRINTER_OFFLINE"},
    };
    // The cases run in order and depend on it: set changes only the fields named, so the second
    // case relies on def being 0 from the first, and the seventh on err and def left at 0 by
    // earlier cases.
    for (const auto& c : cases) {
        ASSERT_TRUE(sim->set("P", c.values)) << c.values;
        EXPECT_EQ(result(client.callJson(state)), c.state) << c.values;
    }
    // The last case left P offline, so GetStatus now fails with -2.
    EXPECT_EQ(errorCode(client.callJson(request("CMD.GetStatus", R"({"device":"P"})"))), -2);
}

TEST_F(SimulatorServiceTest, ResponsesMisbehaveOnDemand) {
    const std::string status = request("CMD.GetStatus", R"({"device":"P"})");
    const struct {
        const char* values;
        const char* response;
    } exact[] = {
        {R"({"fault": "bareError", "code": 5})", R"({"error":5,"id":"1","jsonrpc":"2.0"})"},
        {R"({"fault": "errorObject", "code": -32601})",
         R"({"error":{"code":-32601,"message":"failure"},"id":"1","jsonrpc":"2.0"})"},
        {R"({"fault": "errorNoCode"})",
         R"({"error":{"message":"failure"},"id":"1","jsonrpc":"2.0"})"},
        {R"({"fault": "noResultNoError"})", R"({"id":"1","jsonrpc":"2.0"})"},
        {R"({"fault": "nullResult"})", R"({"id":"1","jsonrpc":"2.0","result":null})"},
        {R"({"fault": "nonObject"})", R"(["OK"])"},
        {R"({"fault": "result", "result": 12})", R"({"id":"1","jsonrpc":"2.0","result":12})"},
        {R"({"fault": "malformed"})", R"({"id":"1","jsonrpc":"2.0","result":"OK)"},
        {R"({"fault": "empty"})", ""},
    };
    // call, not callJson, is used so that malformed, empty and non-object replies are compared
    // byte for byte.
    for (const auto& c : exact) {
        ASSERT_TRUE(fault(c.values)) << c.values;
        EXPECT_EQ(client.call(status), c.response) << c.values;
    }

    // The reply is padded to exactly the given size, up to 3 * 1024 * 1024 = 3145728 bytes.
    for (int size : {2048, 4096, 3 * 1024 * 1024}) {
        ASSERT_TRUE(fault(R"({"fault": "padTo", "size": )" + std::to_string(size) + "}"));
        const std::string text = client.call(status);
        EXPECT_EQ(text.size(), static_cast<std::size_t>(size));
        Poco::JSON::Parser parser;
        // The parse throws if the padding broke the JSON; the result is still 48 hex digits plus
        // ":0", 50 characters.
        auto o = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
        EXPECT_EQ(result(o).size(), 50u);
    }

    ASSERT_TRUE(fault(R"({"fault": "broken"})"));
    bool failed = false;
    // The "empty" fault above also yields "", so the failed flag is checked to show that the
    // connection itself failed.
    EXPECT_EQ(client.call(status, &failed), "");
    EXPECT_TRUE(failed);

    // A fault for one method and a number of times, then normal again.
    ASSERT_TRUE(fault(R"({"fault": "bareError", "code": 7, "method": "CMD.Reserve", "count": 1})"));
    // The new fault replaces the broken one and applies only to CMD.Reserve, so GetStatus is
    // answered normally.
    EXPECT_EQ(result(client.callJson(status)).size(), 50u);
    EXPECT_EQ(client.call(request("CMD.Reserve", R"({"device":"P","session":9})")),
              R"({"error":7,"id":"1","jsonrpc":"2.0"})");
    // The count of 1 was used by the previous call, so Reserve answers normally again.
    EXPECT_EQ(result(client.callJson(request("CMD.Reserve", R"({"device":"P","session":9})"))),
              "9");
    // An unknown fault name is rejected.
    EXPECT_FALSE(fault(R"({"fault": "noSuchFault"})"));
}

TEST_F(SimulatorServiceTest, BusySocketRefusesUntilItFrees) {
    ASSERT_TRUE(fault(R"({"fault": "busy", "busyMs": 1000})"));
    const int fd = client.connect(true);
    // errno is saved at once, before the assertion macros run other code that could change it.
    const int err = errno;
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(err, EAGAIN);
    // Retries until a connection is accepted, closing each successful probe so the descriptors do
    // not pile up.
    EXPECT_TRUE(RawClient::waitFor([&] {
        const int c = client.connect(true);
        if (c >= 0)
            ::close(c);
        return c >= 0;
    }));
    EXPECT_EQ(result(client.callJson(command("Rfv"))), "2126");
}

TEST_F(SimulatorServiceTest, ScannerModuleMethods) {
    const std::string version = request("SCAN.Version", R"({"device":"P"})");
    // Without a scanner module, SCAN methods fail with -4.
    EXPECT_EQ(errorCode(client.callJson(version)), -4);
    ASSERT_TRUE(sim->set("P", R"({"scanner": true, "scannerVersion": "SCN 1.0"})"));
    EXPECT_EQ(result(client.callJson(version)), "SCN 1.0");
    // The scanner shows in the first extension word.
    EXPECT_EQ(result(client.callJson(request("CMD.GetStatus", R"({"device":"P"})"))).substr(32, 8),
              "02000000");
    EXPECT_EQ(result(client.callJson(command("Rscan"))), "E 120 860 3");

    auto reply = client.callJson(
        request("SCAN.SendCommand", R"({"command":"base64:I0dW","device":"P"})")); // #GV
    ASSERT_TRUE(reply);
    auto data = reply->getObject("result");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getValue<int>("code"), 1);
    EXPECT_EQ(data->getValue<std::string>("data"), "base64:U0NOIDEuMA=="); // SCN 1.0

    auto acquired = client.callJson(request(
        "SCAN.Acquire",
        R"({"device":"P","eject":0,"images":"TOP,TOP_IR,BOTTOM,BOTTOM_IR","options":"WIDTH=540"})"));
    ASSERT_TRUE(acquired && acquired->getObject("result"));
    auto images = acquired->getObject("result")->getObject("images");
    ASSERT_TRUE(images);
    // One image comes back for each of the four names requested.
    EXPECT_EQ(images->size(), 4u);
    EXPECT_EQ(images->getValue<std::string>("TOP").compare(0, 7, "base64:"), 0);

    const std::string path = sim->workDir() + "/scanner.firm";
    ASSERT_TRUE(PrinterSimProcess::makeImage("scanner", "SCN 2.0", "0000", path));
    EXPECT_EQ(result(client.callJson(
                  request("SCAN.FirmwareUpdate", R"({"device":"P","path":")" + path + R"("})"))),
              "OK");
    EXPECT_EQ(result(client.callJson(version)), "SCN 2.0");
    // A path that does not exist makes the update fail with -5.
    EXPECT_EQ(errorCode(client.callJson(
                  request("SCAN.FirmwareUpdate", R"({"device":"P","path":"/nonexistent"})"))),
              -5);
}

TEST(SimulatorServiceDirTest, HonoursThePipeDirectoryOfTheEnvironment) {
    char tmpl[] = "/tmp/qorvan-pipe-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique suffix in tmpl and creates the directory.
    ASSERT_TRUE(::mkdtemp(tmpl));
    // The sub directory does not exist yet, and an empty "dir" in the service config leaves the
    // choice to QORVAN_PIPE_DIR.
    const std::string dir = std::string(tmpl) + "/sub";
    ::setenv("QORVAN_PIPE_DIR", dir.c_str(), 1);
    {
        // The simulator lives only in this block, so its socket file is checked after it has shut
        // down.
        PrinterSimProcess sim(R"({"service": {"dir": ""}, "printers": [{"name": "P"}]})");
        ASSERT_TRUE(sim.ready()) << sim.error();
        EXPECT_EQ(sim.servicePath(), dir + "/Qlmr2Server00");
        ServiceClient client{sim.servicePath()};
        EXPECT_NE(client.call(request("CMD.GetStatus", R"({"device":"P"})")).find("result"),
                  std::string::npos);
    }
    ::unsetenv("QORVAN_PIPE_DIR");
    // The socket file goes with the simulator.
    EXPECT_FALSE(Poco::File(dir + "/Qlmr2Server00").exists());
    // Removes the whole temporary tree, recursively.
    Poco::File(tmpl).remove(true);
}

} // namespace
