// Configuration and information commands on the wire: error management,
// card path modes, card moves, the magnetic encoder, reset, the scanner, and
// the fixed replies that force refusals.

#include "RawClient.h"
#include "ServiceClient.h"
#include "UsbDevice.h"
#include "fakes/PrinterSimProcess.h"

#include <Poco/Base64Encoder.h>
#include <Poco/JSON/Array.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

// The refusal text these tests expect for malformed or out-of-range parameters.
const char* const kBad = "ERROR PARAMETERS";

// One command and the exact reply expected for it; command is a raw pointer, so a built command
// string such as longTrack must outlive the sequence that uses it.
struct Exchange {
    const char* command;
    std::string reply;
};

// Line length 0 keeps the whole encoding on one line so it can sit inside a JSON string. close()
// flushes the final group and padding, so the result is complete only after it.
std::string base64(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out);
    enc.rdbuf()->setLineLength(0);
    enc << bytes;
    enc.close();
    return out.str();
}

class SimulatorConfigCommandsTest : public ::testing::Test {
protected:
    // Wraps one printer object into a full configuration with an empty service object. A failed
    // ASSERT here only returns from start; the calling test keeps running.
    void start(const std::string& printerJson) {
        sim.reset(new PrinterSimProcess(R"({"service": {}, "printers": [)" + printerJson + "]}"));
        ASSERT_TRUE(sim->ready()) << sim->error();
    }
    std::string ask(const std::string& command) {
        const auto r =
            RawClient::exchange(sim->host("P"), sim->port("P"), RawClient::frame(command), 20000);
        return r.connected ? RawClient::text(r.bytes) : "<no connection>";
    }
    /// Sends the commands in order, each on its own connection, and checks
    /// every reply: later replies show what earlier commands changed.
    void expectSequence(std::initializer_list<Exchange> exchanges) {
        // Each command gets its own connection with a 20 s limit; a failure message names the
        // command.
        for (const Exchange& e : exchanges)
            EXPECT_EQ(ask(e.command), e.reply) << e.command;
    }
    /// One "CMD.SendCommand" through the print service; the result text.
    std::string askService(const std::string& command) {
        // The command is sent with an ESC before it and a CR after it, base64-encoded, to device
        // "P" with session 0 and a 30 s timeout. "<no result>" stands for no answer or an answer
        // without "result".
        ServiceClient client{sim->servicePath()};
        auto answer = client.callJson(ServiceClient::request(
            "CMD.SendCommand", R"({"command":"base64:)" + base64("\x1B" + command + "\r") +
                                   R"(","device":"P","session":0,"timeout":30000})"));
        return answer && answer->has("result") ? answer->getValue<std::string>("result")
                                               : "<no result>";
    }
    bool connects() {
        // Sends nothing and waits at most 2 s; only whether the TCP connection opens matters.
        return RawClient::exchange(sim->host("P"), sim->port("P"), "", 2000).connected;
    }
    std::unique_ptr<PrinterSimProcess> sim;
};

TEST_F(SimulatorConfigCommandsTest, ErrorManagementAndCardPathModes) {
    // errorManagement 38 comes from the configuration even though the wire refuses "Pem;38" below;
    // the wire accepts only 2 and 0 of the values tried.
    start(R"({"name": "P", "errorManagement": 38, "insertionMode": "B"})");
    // Refused commands leave the setting alone, for example "Rcim" still answers (R) after X,
    // empty and FM are refused. The letters each mode accepts differ: R and N for insertion, R for
    // ejection, D and L for rejection.
    expectSequence({
        {"Rem;1", "38"},  {"Pem;38", kBad}, {"Pem;1", kBad},  {"Pem;", kBad},    {"Pem;2", "OK"},
        {"Rem;1", "2"},   {"Pem;0", "OK"},  {"Rem;1", "0"},   {"Rcim", "(B)"},   {"Pcim;R", "OK"},
        {"Rcim", "(R)"},  {"Pcim;X", kBad}, {"Pcim;", kBad},  {"Pcim;FM", kBad}, {"Rcim", "(R)"},
        {"Pcim;N", "OK"}, {"Rcem", "(D)"},  {"Pcem;R", "OK"}, {"Rcem", "(R)"},   {"Pcem;-", kBad},
        {"Pcem;F", kBad}, {"Rcrm", "(R)"},  {"Pcrm;D", "OK"}, {"Rcrm", "(D)"},   {"Pcrm;N", kBad},
        {"Pcrm;-", kBad}, {"Pcrm;L", "OK"}, {"Rcrm", "(L)"},
    });
    auto state = sim->state("P");
    ASSERT_TRUE(state);
    // The state holds the last accepted value of each setting: 0, N, R and L.
    EXPECT_EQ(state->getValue<int>("errorManagement"), 0);
    EXPECT_EQ(state->getValue<std::string>("insertionMode"), "N");
    EXPECT_EQ(state->getValue<std::string>("ejectionMode"), "R");
    EXPECT_EQ(state->getValue<std::string>("rejectionMode"), "L");

    // The control interface sets what the printer reports, even letters the
    // printer itself would not take.
    ASSERT_TRUE(
        sim->set("P", R"({"insertionMode": "X", "rejectionMode": "K", "errorManagement": 5})"));
    expectSequence({{"Rcim", "(X)"}, {"Rcrm", "(K)"}, {"Rem;1", "5"}});
    // Empty or multi-letter modes are refused by set, and a refused set leaves insertionMode at X.
    EXPECT_FALSE(sim->set("P", R"({"insertionMode": "FM"})"));
    EXPECT_FALSE(sim->set("P", R"({"ejectionMode": ""})"));
    EXPECT_EQ(ask("Rcim"), "(X)");
}

TEST_F(SimulatorConfigCommandsTest, CardMovesAreTakenAndCounted) {
    start(R"({"name": "P"})");
    const char* moves[] = {"Si", "Sib", "Sie", "Sce", "Ser", "Sis", "Sic", "Siscan"};
    for (const char* move : moves)
        EXPECT_EQ(ask(move), "OK") << move;
    // "Scs" answers OK but is not counted, and "Sx" is unknown, so moves stays at the eight
    // entries of moves and lastMove is the last of them.
    EXPECT_EQ(ask("Scs"), "OK");
    EXPECT_EQ(ask("Sx"), "ERROR UNKNOWN COMMAND");
    auto state = sim->state("P");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getValue<int>("moves"), 8);
    EXPECT_EQ(state->getValue<std::string>("lastMove"), "Siscan");
}

TEST_F(SimulatorConfigCommandsTest, MagneticFormatsReadAndWrite) {
    // Three configured tracks, the second empty; they reach the encoder's buffer only through
    // "Smr".
    start(R"({"name": "P", "tracks": ["%B4970^DOE/J^2512?", "", ";12345?"]})");
    const std::string longTrack = "Dm;1;" + std::string(256, '7');
    // "Dm" stages data separately from what was read: "Rmb" keeps showing the read tracks until
    // "Smw" writes and a later "Smr" reads them back. "Pmt;2;-" stores format 0, formats 0 and 8
    // and track 4 are refused, and a 256-character track is refused.
    expectSequence({
        {"Pmc;H", "OK"},
        {"Pmc;", kBad},
        {"Pmc;HL", kBad},
        {"Pmt;1;7", "OK"},
        {"Pmt;2;-", "OK"}, // no format for the track
        {"Pmt;3;0", kBad},
        {"Pmt;3;8", kBad},
        {"Pmt;4;1", kBad},
        {"Pmt;1", kBad},
        {"Rmb;1", "ERROR BLANK TRACK"}, // nothing read yet
        {"Smr", "OK"},
        {"Rmb;1", "%B4970^DOE/J^2512?"},
        {"Rmb;2", "ERROR BLANK TRACK"},
        {"Rmb;3", ";12345?"},
        {"Rmb;0", kBad},
        {"Rmb;", kBad},
        {"Smw", "ERROR MAGN DATA"}, // nothing to write
        {"Dm;1;NEW ONE", "OK"},
        {"Dm;2;;12=34?", "OK"},
        {"Dm;3;", "OK"},
        {"Dm;4;x", kBad},
        {"Dm;1", kBad},
        {"Dm;1x", kBad},
        {longTrack.c_str(), kBad},
        {"Rmb;1", "%B4970^DOE/J^2512?"}, // the encoder still holds what it read
        {"Smw", "OK"},
        {"Smr", "OK"},
        {"Rmb;1", "NEW ONE"},
        {"Rmb;2", ";12=34?"},
        {"Rmb;3", "ERROR BLANK TRACK"},
    });
    auto state = sim->state("P");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getValue<std::string>("coercivity"), "H");
    auto formats = state->getArray("trackFormats");
    ASSERT_TRUE(formats && formats->size() == 3);
    EXPECT_EQ(formats->getElement<int>(0), 7);
    EXPECT_EQ(formats->getElement<int>(1), 0);
    auto tracks = state->getArray("tracks");
    ASSERT_TRUE(tracks && tracks->size() == 3);
    EXPECT_EQ(tracks->getElement<std::string>(0), "NEW ONE");
    EXPECT_EQ(tracks->getElement<std::string>(1), ";12=34?");
    EXPECT_EQ(tracks->getElement<std::string>(2), "");
    // Two reads and one write: the "Smw" refused for having nothing staged is not counted.
    EXPECT_EQ(state->getValue<int>("magneticReads"), 2);
    EXPECT_EQ(state->getValue<int>("magneticWrites"), 1);

    // A new card in the encoder, through the control interface.
    ASSERT_TRUE(sim->set("P", R"({"tracks": ["", "X2"], "trackFormats": [2, 5, 7]})"));
    expectSequence({{"Smr", "OK"}, {"Rmb;1", "ERROR BLANK TRACK"}, {"Rmb;2", "X2"}});
    // Refused: four tracks, a non-string track, two formats, a format of 0, and a two-letter
    // coercivity.
    EXPECT_FALSE(sim->set("P", R"({"tracks": ["a", "b", "c", "d"]})"));
    EXPECT_FALSE(sim->set("P", R"({"tracks": [1, "b"]})"));
    EXPECT_FALSE(sim->set("P", R"({"trackFormats": [1, 2]})"));
    EXPECT_FALSE(sim->set("P", R"({"trackFormats": [0, 1, 1]})"));
    EXPECT_FALSE(sim->set("P", R"({"coercivity": "HL"})"));
}

TEST_F(SimulatorConfigCommandsTest, FixedRepliesRefuseWithoutEffect) {
    start(R"({"name": "P", "insertionMode": "C", "tracks": ["T1", "T2", "T3"],
              "replies": {"Pcim;F": "ERROR PARAMETERS", "Rmb;2": "ERROR MAGN DATA",
                          "Pmt;2;*": "ERR FORMAT", "Pmt;*": "ERR ANY"}})");
    // A fixed reply takes the place of the command's effect, so after the refused "Pcim;F" the
    // mode is still C. Among keys ending in "*", the longest matching prefix wins: "Pmt;2;5" gets
    // ERR FORMAT, not ERR ANY. "Rmb;2" is replaced, but the other tracks read normally.
    expectSequence({
        {"Pcim;F", kBad},
        {"Rcim", "(C)"}, // the refused command changed nothing
        {"Pcim;M", "OK"},
        {"Rcim", "(M)"},
        {"Pmt;2;5", "ERR FORMAT"}, // the longest matching prefix wins
        {"Pmt;2;1", "ERR FORMAT"},
        {"Pmt;1;5", "ERR ANY"},
        {"Pmc;H", "OK"},
        {"Smr", "OK"},
        {"Rmb;1", "T1"},
        {"Rmb;2", "ERROR MAGN DATA"},
        {"Rmb;3", "T3"},
    });
    // The print service passes commands to the same printer.
    EXPECT_EQ(askService("Pmt;2;3"), "ERR FORMAT");
    EXPECT_EQ(askService("Rcim"), "(M)");
    // Error management is 0 when the configuration does not set it.
    EXPECT_EQ(askService("Rem;1"), "0");

    // Replaced as a whole through the control interface.
    ASSERT_TRUE(sim->set("P", R"({"replies": {"Srs": "ERROR BUSY"}})"));
    // The new map replaces the old one as a whole, so "Pcim;F" and "Pmt;2;5" are now accepted.
    // "Srs" answered by its fixed reply performs no reset, so resets stays 0 and the printer stays
    // reachable.
    expectSequence({{"Pcim;F", "OK"}, {"Pmt;2;5", "OK"}, {"Srs", "ERROR BUSY"}});
    auto state = sim->state("P");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getValue<int>("resets"), 0);
    EXPECT_TRUE(state->getValue<bool>("reachable"));
    // Reply maps with a non-string value, or given as an array, are refused.
    EXPECT_FALSE(sim->set("P", R"({"replies": {"Rfv": 5}})"));
    EXPECT_FALSE(sim->set("P", R"({"replies": ["Rfv"]})"));
    ASSERT_TRUE(sim->clearFaults("P"));
    EXPECT_EQ(ask("Rfv"), "2126");
}

TEST_F(SimulatorConfigCommandsTest, ResetAnswersThenRestartsAndComesBack) {
    // The reset starts 300 ms after the reply and the printer is down for 1500 ms.
    start(R"({"name": "P", "resetDelayMs": 300, "restartMs": 1500, "insertionMode": "I",
              "tracks": ["T1", "", ""]})");
    // A reservation and a filled encoder buffer, so it can be checked below that the reset clears
    // both.
    expectSequence({{"Psid;9;45", "OK"}, {"Smr", "OK"}, {"Rmb;1", "T1"}});

    const auto r =
        RawClient::exchange(sim->host("P"), sim->port("P"), RawClient::frame("Srs"), 20000);
    EXPECT_EQ(RawClient::text(r.bytes), "OK");
    // The "OK" reply carries a normal status block, which starts with byte 0x10.
    EXPECT_EQ(RawClient::block(r.bytes)[0], '\x10');
    // Off, then back.
    EXPECT_TRUE(RawClient::waitFor([&] { return !connects(); }));
    auto state = sim->state("P");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getValue<int>("resets"), 1);
    // The print service sees it off too (unless it came back meanwhile).
    ServiceClient client{sim->servicePath()};
    auto status = client.callJson(ServiceClient::request("CMD.GetStatus", R"({"device":"P"})"));
    ASSERT_TRUE(status);
    // The status call may land after the printer is back, so error code -2 is checked only while
    // it still refuses connections.
    if (!connects()) {
        ASSERT_TRUE(status->has("error"));
        EXPECT_EQ(status->getObject("error")->getValue<int>("code"), -2);
    }
    EXPECT_TRUE(RawClient::waitFor([&] { return connects(); }));
    // The reservation and the encoder's buffer are gone; settings stay.
    expectSequence({{"Rsid", "0"}, {"Rcim", "(I)"}, {"Rmb;1", "ERROR BLANK TRACK"}});
}

TEST_F(SimulatorConfigCommandsTest, ResetOverUsbDeliversItsReplyBeforeTheDeviceGoes) {
    // resetDelayMs is 1500, longer than the reply takes, so the reply must reach the device before
    // it disappears; restartMs 1000 brings it back.
    start(R"({"name": "P", "tcp": false, "usb": "${WORKDIR}/usb-lp0", "resetDelayMs": 1500,
              "restartMs": 1000})");
    UsbDevice dev{sim->usbPath("P")};
    ASSERT_TRUE(dev.exists());
    EXPECT_EQ(RawClient::text(dev.command("Srs")), "OK");
    EXPECT_TRUE(RawClient::waitFor([&] { return !dev.exists(); }));
    EXPECT_TRUE(RawClient::waitFor([&] { return dev.exists(); }));
    EXPECT_EQ(RawClient::text(dev.command("Rfv")), "2126");
}

TEST_F(SimulatorConfigCommandsTest, ScannerCommandsAndModuleReplies) {
    start(R"({"name": "P", "scanner": true, "scanParameters": "D 90 850 2",
              "scanReplies": {"#GV": "TLV 9.1", "#NONE": {"code": 0},
                              "#RAW": {"code": 1, "data": "abc"}}})");
    // "Rscan" returns the configured parameters verbatim. "Sscan" accepts no parameters or three
    // numbers and refuses two, four or non-numeric ones.
    expectSequence({
        {"Rscan", "D 90 850 2"},
        {"Sscan;90;850;2", "OK"},
        {"Sscan", "OK"},
        {"Sscan;1;2", kBad},
        {"Sscan;a;b;c", kBad},
        {"Sscan;1;2;3;4", kBad},
    });
    auto state = sim->state("P");
    ASSERT_TRUE(state);
    // "Sscan" counts as a card move.
    EXPECT_EQ(state->getValue<std::string>("lastMove"), "Sscan");

    ServiceClient client{sim->servicePath()};
    // Unlike askService, the module command goes without ESC and CR; a missing answer gives a null
    // result.
    auto module = [&](const std::string& command) {
        auto answer = client.callJson(ServiceClient::request(
            "SCAN.SendCommand", R"({"command":"base64:)" + base64(command) + R"(","device":"P"})"));
        return answer ? answer->getObject("result") : nullptr;
    };
    // A plain-string reply becomes code 1 with base64 data. An object gives its own code, and its
    // data is sent verbatim ("abc") or as an empty string when absent. A command without an entry
    // gets the base64 of "OK".
    auto version = module("#GV");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->getValue<int>("code"), 1);
    EXPECT_EQ(version->getValue<std::string>("data"), "base64:" + base64("TLV 9.1"));
    auto none = module("#NONE");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->getValue<int>("code"), 0);
    EXPECT_EQ(none->getValue<std::string>("data"), "");
    auto raw = module("#RAW");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->getValue<std::string>("data"), "abc");
    auto other = module("#SC W540");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->getValue<std::string>("data"), "base64:" + base64("OK"));
    // A scan reply object without "code" is refused.
    EXPECT_FALSE(sim->set("P", R"({"scanReplies": {"#X": {"data": "no code"}}})"));

    ASSERT_TRUE(sim->set("P", R"({"scanner": false})"));
    expectSequence({{"Rscan", "ERROR NO SCANNER"}, {"Sscan;90;850;2", "ERROR NO SCANNER"}});
}

} // namespace
