// qorvanctl run as a child process against the simulated fleet: each
// command's output and exit status, its --json output read by a JSON parser,
// bad usage and unknown printers.
#include "CtlFixture.h"
#include "usb/TestIo.h"

#include <Poco/JSON/Array.h>

#include <gmock/gmock.h>

#include <algorithm>

using qorvan::test::CtlFleet;
using qorvan::test::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// These are the exit statuses the tests expect: 1 for a failed operation, 2 for bad usage, 3 for a
// printer no listing entry matches.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotFound = 3;

// Scans the "printers" array for the entry whose "name" equals name. It skips entries that are not
// objects, and answers null for a null array or a name that is absent.
Poco::JSON::Object::Ptr printerNamed(const Poco::JSON::Array::Ptr& printers,
                                     const std::string& name) {
    for (std::size_t i = 0; printers && i < printers->size(); ++i) {
        Poco::JSON::Object::Ptr printer = printers->getObject(static_cast<unsigned>(i));
        if (printer && printer->getValue<std::string>("name") == name)
            return printer;
    }
    return nullptr;
}

} // namespace

// The text listing must show a header, each printer, a model as name and number, and the USB port.
// The JSON listing is then checked field by field, with all four printers under brand 2, "Narvo".
TEST_F(CtlFleet, ListShowsEveryPrinterWithModelBrandPortAddressAndIdentifier) {
    const CtlRun text = runCtl({"list"});
    EXPECT_EQ(0, text.exitCode) << text.err;
    EXPECT_EQ("", text.err);
    for (const char* name : {"Front", "Back", "Gone", "Front USB"})
        EXPECT_THAT(text.out, HasSubstr(name));
    EXPECT_THAT(text.out, HasSubstr("NAME"));
    EXPECT_THAT(text.out, HasSubstr("Narvo200 (22)"));
    EXPECT_THAT(text.out, HasSubstr("USB001"));

    const CtlRun run = runCtl({"--json", "list"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    Poco::JSON::Array::Ptr printers = json(run)->getArray("printers");
    ASSERT_TRUE(printers);
    EXPECT_EQ(4u, printers->size());
    struct Expected {
        const char* name;
        int model;
        const char* port;
        int portType;
        const char* addressStart;
    } const expected[] = {{"Front", 21, "network", 1, "IP_"},
                          {"Back", 22, "network", 1, "IP_"},
                          {"Gone", 21, "network", 1, "IP_"},
                          {"Front USB", 21, "usb", 2, "USB001"}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        Poco::JSON::Object::Ptr printer = printerNamed(printers, e.name);
        ASSERT_TRUE(printer);
        EXPECT_EQ(e.model, printer->getValue<int>("model"));
        EXPECT_EQ(2, printer->getValue<int>("brand"));
        EXPECT_EQ("Narvo", printer->getValue<std::string>("brandName"));
        EXPECT_EQ(e.port, printer->getValue<std::string>("port"));
        EXPECT_EQ(e.portType, printer->getValue<int>("portType"));
        // This prefix test expects "IP_" for the network printers and "USB001" for the USB one.
        EXPECT_EQ(0u, printer->getValue<std::string>("address").rfind(e.addressStart, 0));
        const std::string id = printer->getValue<std::string>("id");
        // An identifier is 40 upper-case hexadecimal characters, and the same string must appear
        // in the text listing so both outputs name printers alike.
        EXPECT_EQ(40u, id.size());
        EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789ABCDEF"));
        EXPECT_THAT(text.out, HasSubstr(id));
    }
}

TEST_F(CtlFleet, ListKeepsOnlyTheModelsAsked) {
    // Options may follow the subcommand; --model 22 keeps only Back, the one printer of that
    // model.
    const CtlRun run = runCtl({"list", "--json", "--model", "22"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    Poco::JSON::Array::Ptr printers = json(run)->getArray("printers");
    ASSERT_TRUE(printers);
    ASSERT_EQ(1u, printers->size());
    EXPECT_TRUE(printerNamed(printers, "Back"));
}

TEST_F(CtlFleet, ListWithoutPrintersIsEmptyNotAFailure) {
    // An empty system description leaves no printers. That is a normal result: status 0, "no
    // printers" in text and an empty array in JSON.
    fleet.system.write("{}");
    const CtlRun text = runCtl({"list"});
    EXPECT_EQ(0, text.exitCode);
    EXPECT_THAT(text.out, HasSubstr("no printers"));
    const CtlRun run = runCtl({"list", "--json"});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(0u, json(run)->getArray("printers")->size());
}

TEST_F(CtlFleet, StatusGivesWordsAndNamedStateOverEveryChannel) {
    struct Case {
        const char* printer;
        bool supervised;
    } const cases[] = {{"Front", false}, {"Front USB", false}, {"Front", true}};
    // The same status must come back over the network, over USB and through the service with -s.
    // In each case ext holds four words, and major 1 / minor 6 are the numbers that go with READY
    // / PRINTER_READY.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + (c.supervised ? " supervised" : ""));
        std::vector<std::string> args = {"status", c.printer, "--json"};
        if (c.supervised)
            args.push_back("-s");
        const CtlRun run = runCtl(args);
        ASSERT_EQ(0, run.exitCode) << run.err;
        Poco::JSON::Object::Ptr status = json(run);
        EXPECT_EQ(c.printer, status->getValue<std::string>("printer"));
        EXPECT_TRUE(status->getValue<bool>("online"));
        EXPECT_EQ(0x00400200u, status->getValue<unsigned>("cfg"));
        EXPECT_EQ(0u, status->getValue<unsigned>("inf"));
        EXPECT_EQ(4u, status->getArray("ext")->size());
        EXPECT_EQ(0, status->getValue<int>("sessionId"));
        Poco::JSON::Object::Ptr state = status->getObject("state");
        ASSERT_TRUE(state);
        EXPECT_EQ("READY", state->getValue<std::string>("majorName"));
        EXPECT_EQ("PRINTER_READY", state->getValue<std::string>("minorName"));
        EXPECT_EQ(1, state->getValue<int>("major"));
        EXPECT_EQ(6, state->getValue<int>("minor"));
    }
    // Text mode prints the two state names side by side and cfg as eight hexadecimal digits.
    const CtlRun text = runCtl({"status", "Front"});
    EXPECT_EQ(0, text.exitCode) << text.err;
    EXPECT_THAT(text.out, HasSubstr("READY PRINTER_READY"));
    EXPECT_THAT(text.out, HasSubstr("0x00400200"));
}

TEST_F(CtlFleet, StatusNamesWarningsAndErrors) {
    struct Case {
        const char* words;
        const char* major;
        const char* minor;
    } const cases[] = {
        {R"({"def": "0x00020000"})", "WARNING", "DEF_COVER_OPEN"},
        {R"({"def": 0, "err": "0x02000000"})", "ERROR", "ERR_COVER_OPEN"},
        {R"({"err": 0, "inf": "0x00000080"})", "READY", "INF_PRINTING_RUNNING"},
    };
    // Each case raises one status word and zeroes the word the case before it raised, so only that
    // word decides the state. def gives WARNING, err gives ERROR, and inf alone still leaves READY
    // with its own minor name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minor);
        ASSERT_TRUE(fleet.sim.set("Back", c.words));
        const CtlRun run = runCtl({"status", "Back", "--json"});
        ASSERT_EQ(0, run.exitCode) << run.err;
        Poco::JSON::Object::Ptr state = json(run)->getObject("state");
        ASSERT_TRUE(state);
        EXPECT_EQ(c.major, state->getValue<std::string>("majorName"));
        EXPECT_EQ(c.minor, state->getValue<std::string>("minorName"));
    }
}

// An offline printer is still reported in full on standard output, but the exit status is 1 and
// standard error names the printer.
TEST_F(CtlFleet, StatusOfAPrinterThatIsOffIsOfflineAndAFailure) {
    const CtlRun run = runCtl({"status", "Gone", "--json"});
    EXPECT_EQ(kExitFailure, run.exitCode);
    Poco::JSON::Object::Ptr status = json(run);
    EXPECT_FALSE(status->getValue<bool>("online"));
    ASSERT_TRUE(status->getObject("state"));
    EXPECT_EQ("OFF", status->getObject("state")->getValue<std::string>("majorName"));
    EXPECT_EQ("PRINTER_OFFLINE", status->getObject("state")->getValue<std::string>("minorName"));

    const CtlRun text = runCtl({"status", "Gone"});
    EXPECT_EQ(kExitFailure, text.exitCode);
    EXPECT_THAT(text.out, HasSubstr("OFF PRINTER_OFFLINE"));
    EXPECT_THAT(text.err, HasSubstr("Gone"));
}

TEST_F(CtlFleet, CommandPrintsTheReply) {
    // Text mode prints the bare reply and a newline. JSON echoes the printer and the command
    // beside the reply, with a command holding ";" passed intact.
    const CtlRun text = runCtl({"command", "Back", "Rsn"});
    EXPECT_EQ(0, text.exitCode) << text.err;
    EXPECT_EQ("NV2000042\n", text.out);

    const CtlRun run = runCtl({"--json", "command", "Front USB", "Echo;Ready"});
    ASSERT_EQ(0, run.exitCode) << run.err;
    Poco::JSON::Object::Ptr reply = json(run);
    EXPECT_EQ("Front USB", reply->getValue<std::string>("printer"));
    EXPECT_EQ("Echo;Ready", reply->getValue<std::string>("command"));
    EXPECT_EQ("Ready", reply->getValue<std::string>("reply"));
}

TEST_F(CtlFleet, JsonCarriesAnyReplyTextIntact) {
    // Replies with a quote, a backslash, a tab, low control bytes and multibyte UTF-8 must survive
    // the JSON round trip. Exactly one newline shows the object is written on one line, so the
    // control characters were escaped rather than written raw.
    const std::string texts[] = {"say \"hi\"\\ok", "tab\there\x01\x1f", "caf\xc3\xa9 \xe2\x82\xac"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The "replies" setting maps a command to the text the simulated Back answers with.
        Poco::JSON::Object::Ptr replies = new Poco::JSON::Object;
        replies->set("Rzp", text);
        ASSERT_TRUE(fleet.sim.setFault("Back", "replies", replies));
        const CtlRun run = runCtl({"--json", "command", "Back", "Rzp"});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(text, json(run)->getValue<std::string>("reply"));
        EXPECT_EQ(1, std::count(run.out.begin(), run.out.end(), '\n')) << run.out;
    }
}

TEST_F(CtlFleet, PrinterIsFoundByItsIdentifierToo) {
    const CtlRun list = runCtl({"--json", "list", "-m", "22"});
    ASSERT_EQ(0, list.exitCode);
    std::string id = json(list)->getArray("printers")->getObject(0)->getValue<std::string>("id");
    // The identifier is lowered before use, so matching by identifier ignores letter case. Names
    // do not: "front" in the unknown-printer test is not found.
    std::transform(id.begin(), id.end(), id.begin(), ::tolower);
    const CtlRun run = runCtl({"command", id, "Rsn"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("NV2000042\n", run.out);
}

TEST_F(CtlFleet, CommandFailures) {
    // Another client holds the printer: the write guard refuses (-10).
    ASSERT_TRUE(fleet.sim.hold("Back", 77));
    CtlRun run = runCtl({"command", "--json", "Back", "Rfv"});
    EXPECT_EQ(kExitFailure, run.exitCode);
    Poco::JSON::Object::Ptr error = json(run)->getObject("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(kExitFailure, error->getValue<int>("code"));
    EXPECT_THAT(error->getValue<std::string>("message"), HasSubstr("another session"));
    ASSERT_TRUE(fleet.sim.release("Back"));

    // A printer that is off.
    run = runCtl({"command", "Gone", "Rfv"});
    EXPECT_EQ(kExitFailure, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_THAT(run.err, HasSubstr("qorvanctl: "));
}

TEST_F(CtlFleet, UnknownPrinterIsExitStatusThreeForEveryCommand) {
    // The firmware file exists, so update can fail only on the printer name. Each command runs
    // twice: in text mode the message goes to standard error, and with --json standard error stays
    // empty while the error object and the asked name go to standard output.
    const std::string file = image("2127", 100);
    const std::vector<std::vector<std::string>> commands = {{"status", "Nobody"},
                                                            {"info", "Nobody"},
                                                            {"command", "Nobody", "Rfv"},
                                                            {"update", "Nobody", file},
                                                            {"status", "front"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        const CtlRun text = runCtl(command);
        EXPECT_EQ(kExitNotFound, text.exitCode);
        EXPECT_EQ("", text.out);
        EXPECT_THAT(text.err, HasSubstr("printer not found: " + command[1]));

        std::vector<std::string> withJson = command;
        withJson.insert(withJson.begin(), "--json");
        const CtlRun run = runCtl(withJson);
        EXPECT_EQ(kExitNotFound, run.exitCode);
        EXPECT_EQ("", run.err);
        Poco::JSON::Object::Ptr result = json(run);
        ASSERT_TRUE(result->getObject("error"));
        EXPECT_EQ(kExitNotFound, result->getObject("error")->getValue<int>("code"));
        EXPECT_EQ(command[1], result->getValue<std::string>("printer"));
    }
}

TEST_F(CtlFleet, AFailedPrinterListingIsAFailureNotAnUnknownPrinter) {
    const std::string file = image("2127", 100);
    // The library's listing answers -1 in the runs of this scope.
    const ScopedEnv failingList("LD_PRELOAD", QORVANCTL_FAILING_LIST);
    const std::vector<std::vector<std::string>> commands = {{"list"},
                                                            {"status", "Front"},
                                                            {"info", "Front"},
                                                            {"command", "Front", "Rfv"},
                                                            {"update", "Front", file}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const CtlRun text = runCtl(command);
        EXPECT_EQ(kExitFailure, text.exitCode);
        EXPECT_EQ("", text.out);
        EXPECT_THAT(text.err, HasSubstr("cannot list the printers"));
        EXPECT_THAT(text.err, Not(HasSubstr("not found")));

        std::vector<std::string> withJson = command;
        withJson.insert(withJson.begin(), "--json");
        const CtlRun run = runCtl(withJson);
        EXPECT_EQ(kExitFailure, run.exitCode);
        Poco::JSON::Object::Ptr error = json(run)->getObject("error");
        ASSERT_TRUE(error);
        EXPECT_EQ(kExitFailure, error->getValue<int>("code"));
        EXPECT_EQ("cannot list the printers", error->getValue<std::string>("message"));
    }
    // No command reached Front, which shows no printer was opened once the listing failed.
    EXPECT_TRUE(fleet.sim.commands("Front").empty()) << "no printer was opened";
}

// The name's last character takes four UTF-8 bytes and is held as a surrogate pair in the
// spooler's name, so list and info must both give back the same UTF-8 name. install() makes the
// added printer visible to the runs.
TEST_F(CtlFleet, NameOutsideTheBasicPlaneIsOneNameInEveryCommand) {
    // U+1F5A8 is a surrogate pair in the spooler's UTF-16 name.
    const std::string name = "Desk \xF0\x9F\x96\xA8";
    fleet.addTcpPrinter(name, "Narvo200", "Back");
    fleet.install();

    const CtlRun list = runCtl({"--json", "list"});
    ASSERT_EQ(0, list.exitCode) << list.err;
    EXPECT_TRUE(printerNamed(json(list)->getArray("printers"), name)) << list.out;

    const CtlRun run = runCtl({"--json", "info", name});
    ASSERT_EQ(0, run.exitCode) << run.err << run.out;
    Poco::JSON::Object::Ptr info = json(run);
    EXPECT_EQ(name, info->getValue<std::string>("printer"));
    Poco::JSON::Object::Ptr printer = info->getObject("printerInfos");
    ASSERT_TRUE(printer) << run.out;
    EXPECT_EQ(name, printer->getValue<std::string>("name"));
    EXPECT_EQ("NV2000042", printer->getValue<std::string>("serialNumber"));

    const CtlRun text = runCtl({"info", name});
    EXPECT_EQ(0, text.exitCode) << text.err;
    EXPECT_THAT(text.out, Not(HasSubstr("not available")));
    // In text mode the record's name follows a "  name  " label and ends its line, and no record
    // is reported "not available".
    EXPECT_THAT(text.out, HasSubstr("  name  "));
    EXPECT_THAT(text.out, HasSubstr(name + "\n"));
}

TEST_F(CtlFleet, BadUsageIsExitStatusTwoWithTheUsageOnStandardError) {
    // These count as bad usage: missing arguments, an unknown subcommand, extra arguments, unknown
    // or incomplete options, a non-numeric model, an option the subcommand does not take, and
    // empty command text.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"status"},
        {"status", "Front", "extra"},
        {"update", "Front"},
        {"command", "Front"},
        {"list", "--bogus"},
        {"list", "--model"},
        {"list", "--model", "twenty"},
        {"status", "Front", "--model", "21"},
        {"command", "Front", ""},
    };
    for (const auto& args : cases) {
        // Each argument is bracketed in the trace so that empty arguments and the empty list stay
        // visible.
        std::string joined;
        for (const std::string& arg : args)
            joined += "[" + arg + "]";
        SCOPED_TRACE(joined);
        const CtlRun run = runCtl(args);
        EXPECT_EQ(kExitUsage, run.exitCode);
        EXPECT_EQ("", run.out);
        EXPECT_THAT(run.err, HasSubstr("usage: qorvanctl"));

        std::vector<std::string> withJson = args;
        withJson.insert(withJson.begin(), "--json");
        // With --json the usage text still goes to standard error, while standard output carries
        // an error object with code 2.
        const CtlRun jsonRun = runCtl(withJson);
        EXPECT_EQ(kExitUsage, jsonRun.exitCode);
        EXPECT_THAT(jsonRun.err, HasSubstr("usage: qorvanctl"));
        Poco::JSON::Object::Ptr error = json(jsonRun)->getObject("error");
        ASSERT_TRUE(error);
        EXPECT_EQ(kExitUsage, error->getValue<int>("code"));
    }
}

TEST_F(CtlFleet, HelpIsAManualPage) {
    // --help prints a manual page on standard output with status 0, and -h after a subcommand must
    // print the very same text.
    const CtlRun run = runCtl({"--help"});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0u, run.out.rfind("NAME\n", 0));
    for (const char* section : {"SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS",
                                "ENVIRONMENT", "EXAMPLES"})
        EXPECT_THAT(run.out, HasSubstr(std::string("\n") + section + "\n")) << section;
    EXPECT_THAT(run.out, HasSubstr("    QORVAN_SYSTEM\n"));
    for (const char* command : {"list", "status PRINTER", "info PRINTER", "update PRINTER FILE",
                                "command PRINTER TEXT", "--json"})
        EXPECT_THAT(run.out, HasSubstr(command));
    EXPECT_EQ(run.out, runCtl({"status", "-h"}).out);
}

TEST_F(CtlFleet, LibraryLogStaysOffTheTerminalUnlessAsked) {
    // Without -v or --log the library's log writes nothing to standard error. -v sends it to
    // standard error without disturbing the JSON on standard output, and --log FILE puts it in the
    // file only.
    const CtlRun quiet = runCtl({"command", "Back", "Rfv"});
    EXPECT_EQ(0, quiet.exitCode);
    EXPECT_EQ("", quiet.err);
    EXPECT_EQ("2126\n", quiet.out);

    const CtlRun verbose = runCtl({"-v", "--json", "command", "Back", "Rfv"});
    EXPECT_EQ(0, verbose.exitCode);
    EXPECT_THAT(verbose.err, HasSubstr("qorvan_open(name=Back"));
    EXPECT_EQ("2126", json(verbose)->getValue<std::string>("reply"));

    const std::string logFile = fleet.sim.workDir() + "/lib.log";
    const CtlRun logged = runCtl({"--log", logFile, "command", "Back", "Rfv"});
    EXPECT_EQ(0, logged.exitCode);
    EXPECT_EQ("", logged.err);
    std::ifstream in(logFile);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(log, HasSubstr("sendCommand(cmd=\"Rfv\""));
}

TEST_F(CtlFleet, UpdateShowsTheProgressAndThePrinterRunsTheNewFirmware) {
    const std::string file = image("2127");
    const CtlRun run = runCtl({"update", "Front", file});
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Front: firmware updated"));
    // Not a terminal: plain lines, the bytes first, then the phases.
    const std::size_t sending = run.err.find("sending: 0/");
    const std::size_t sent = run.err.find("(100%)");
    const std::size_t accepted = run.err.find("accepted");
    const std::size_t done = run.err.find("done, the printer answers again");
    ASSERT_NE(std::string::npos, sending) << run.err;
    ASSERT_NE(std::string::npos, sent) << run.err;
    ASSERT_NE(std::string::npos, accepted) << run.err;
    ASSERT_NE(std::string::npos, done) << run.err;
    EXPECT_LT(sending, sent);
    EXPECT_LT(sent, accepted);
    EXPECT_LT(accepted, done);
    EXPECT_THAT(run.err, HasSubstr("restarting"));
    EXPECT_THAT(run.err, Not(HasSubstr("\r")));

    const CtlRun version = runCtl({"command", "Front", "Rfv"});
    // After the update Rfv answers with the version string the image was made with.
    EXPECT_EQ("2127\n", version.out);
}

TEST_F(CtlFleet, UpdateOnATerminalDrawsABarInPlace) {
    // The third argument makes standard error a pseudo-terminal, so the update must redraw a bar
    // in place and write no "sending: " lines.
    const CtlRun run = runCtl({"update", "Back", image("2127", 30000)}, 120000, true);
    ASSERT_EQ(0, run.exitCode) << run.err;
    // The bar is redrawn with a carriage return and a line clear; it fills
    // up, then each phase of the wait gets its own line.
    EXPECT_THAT(run.err, HasSubstr("\rsending    [......"));
    EXPECT_THAT(run.err, HasSubstr("[##############################] 100%"));
    EXPECT_THAT(run.err, HasSubstr("\033[K"));
    EXPECT_THAT(run.err, HasSubstr("\raccepted, waiting for the update to begin..."));
    EXPECT_THAT(run.err, HasSubstr("s of at most 240 s"));
    EXPECT_THAT(run.err, HasSubstr("\rdone, the printer answers again"));
    EXPECT_THAT(run.err, Not(HasSubstr("sending: ")));
    EXPECT_THAT(run.out, HasSubstr("Back: firmware updated"));
}

TEST_F(CtlFleet, UpdateWithJsonPrintsOnlyTheResultOnStandardOutput) {
    // With --json only the result object goes to standard output; progress still goes to standard
    // error, and -q silences it.
    const std::string file = image("2128", 9000);
    const CtlRun run = runCtl({"--json", "update", "Back", file});
    ASSERT_EQ(0, run.exitCode) << run.err;
    Poco::JSON::Object::Ptr result = json(run);
    EXPECT_EQ("Back", result->getValue<std::string>("printer"));
    EXPECT_TRUE(result->getValue<bool>("updated"));
    EXPECT_THAT(run.err, HasSubstr("sending"));

    const CtlRun quiet = runCtl({"--json", "-q", "update", "Back", image("2129", 100)});
    EXPECT_EQ(0, quiet.exitCode);
    EXPECT_EQ("", quiet.err);
}

TEST_F(CtlFleet, UpdateFailures) {
    // A FILE that is not a readable regular file: the file is named, not
    // the printer, and nothing is sent.
    const std::string notFiles[] = {fleet.sim.workDir() + "/missing.firm", fleet.sim.workDir(),
                                    "/dev/null"};
    for (const std::string& file : notFiles) {
        SCOPED_TRACE(file);
        fleet.sim.resetRecordings();
        const CtlRun text = runCtl({"update", "Front", file});
        EXPECT_EQ(kExitFailure, text.exitCode);
        EXPECT_EQ("", text.out);
        EXPECT_THAT(text.err, HasSubstr("cannot read the firmware file: " + file));
        EXPECT_THAT(text.err, Not(HasSubstr("printer did not")));
        const CtlRun withJson = runCtl({"--json", "update", "Front", file});
        EXPECT_EQ(kExitFailure, withJson.exitCode);
        Poco::JSON::Object::Ptr error = json(withJson)->getObject("error");
        ASSERT_TRUE(error);
        EXPECT_EQ("cannot read the firmware file: " + file,
                  error->getValue<std::string>("message"));
        EXPECT_TRUE(fleet.sim.commands("Front").empty());
    }
    CtlRun run;

    // The printer refuses the image.
    ASSERT_TRUE(fleet.sim.setFault("Back", "refuseDownload", true));
    run = runCtl({"--json", "update", "Back", image("2127", 500)});
    EXPECT_EQ(kExitFailure, run.exitCode);
    Poco::JSON::Object::Ptr error = json(run)->getObject("error");
    ASSERT_TRUE(error);
    EXPECT_THAT(error->getValue<std::string>("message"), HasSubstr("refused"));

    // Another client holds the printer for longer than the reservation waits.
    ASSERT_TRUE(fleet.sim.clearFaults("Back"));
    ASSERT_TRUE(fleet.sim.hold("Back", 77));
    run = runCtl({"update", "Back", image("2127", 500)});
    EXPECT_EQ(kExitFailure, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr("could not be reserved"));
}

TEST_F(CtlFleet, InfoShowsThePrinterRibbonAndCleaningRecords) {
    // Options may come before the printer name. The JSON holds three records whose values come
    // from the simulated Back.
    const CtlRun run = runCtl({"info", "--json", "Back"});
    ASSERT_EQ(0, run.exitCode) << run.err << run.out;
    Poco::JSON::Object::Ptr info = json(run);
    Poco::JSON::Object::Ptr printer = info->getObject("printerInfos");
    ASSERT_TRUE(printer);
    EXPECT_EQ(22, printer->getValue<int>("model"));
    EXPECT_EQ("2126", printer->getValue<std::string>("firmwareVersion"));
    EXPECT_EQ("NV2000042", printer->getValue<std::string>("serialNumber"));
    EXPECT_FALSE(printer->getValue<bool>("hasLcd"));
    EXPECT_TRUE(printer->getValue<bool>("hasEthernet"));
    Poco::JSON::Object::Ptr cleaning = info->getObject("cleaningInfos");
    ASSERT_TRUE(cleaning);
    EXPECT_EQ(2000, cleaning->getValue<int>("totalCardCount"));
    EXPECT_EQ(500, cleaning->getValue<int>("cardCountAtLastCleaning"));
    EXPECT_EQ(1500, cleaning->getValue<int>("cardCount"));
    // A count below zero is kept as given, not clamped.
    EXPECT_EQ(-500, cleaning->getValue<int>("cardCountBeforeWarrantyLost"));
    Poco::JSON::Object::Ptr ribbon = info->getObject("ribbonInfos");
    ASSERT_TRUE(ribbon);
    EXPECT_FALSE(ribbon->getValue<std::string>("description").empty());

    const CtlRun text = runCtl({"info", "Back"});
    EXPECT_EQ(0, text.exitCode) << text.err;
    for (const char* part : {"Printer", "Ribbon", "Cleaning", "NV2000042", "totalCardCount"})
        EXPECT_THAT(text.out, HasSubstr(part));
    // Members in the record's order, not sorted.
    EXPECT_LT(text.out.find("  model "), text.out.find("  firmwareVersion "));
    EXPECT_LT(text.out.find("  totalCardCount "), text.out.find("  cardCount "));
}

TEST_F(CtlFleet, InfoOfAPrinterWithoutRibbonIsAFailureButShowsTheRest) {
    // An empty ribbon makes ribbonInfos null and the run fail with status 1, while the printer and
    // cleaning records are still printed.
    ASSERT_TRUE(fleet.sim.set("Back", R"({"ribbon": ""})"));
    const CtlRun run = runCtl({"info", "--json", "Back"});
    EXPECT_EQ(kExitFailure, run.exitCode);
    Poco::JSON::Object::Ptr info = json(run);
    EXPECT_TRUE(info->getObject("printerInfos"));
    EXPECT_TRUE(info->isNull("ribbonInfos"));
    EXPECT_TRUE(info->getObject("cleaningInfos"));
}

TEST_F(CtlFleet, InfoOfASupervisedPrinterReadsTheCacheUnlessForced) {
    // A first direct read fills the cache in the printer data.
    ASSERT_EQ(0, runCtl({"info", "Back"}).exitCode);
    ASSERT_TRUE(fleet.sim.set("Back", R"({"serial": "NV2000099"})"));
    fleet.sim.resetRecordings();

    const CtlRun cached = runCtl({"info", "--json", "-s", "Back"});
    EXPECT_EQ(0, cached.exitCode) << cached.err;
    EXPECT_EQ("NV2000042",
              json(cached)->getObject("printerInfos")->getValue<std::string>("serialNumber"));
    for (const std::string& command : fleet.sim.commands("Back", "service"))
        EXPECT_NE("Rsn", command);

    const CtlRun forced = runCtl({"info", "--json", "-s", "--force", "Back"});
    EXPECT_EQ(0, forced.exitCode) << forced.err;
    EXPECT_EQ("NV2000099",
              json(forced)->getObject("printerInfos")->getValue<std::string>("serialNumber"));
}

TEST_F(CtlFleet, RecordsNeverCachedReadAsZerosWhereTheCacheIsRead) {
    // A supervised printer read without --force before anything was cached:
    // nothing is asked, and every record is zeros, with success.
    fleet.sim.resetRecordings();
    const CtlRun supervised = runCtl({"info", "--json", "-s", "Front"});
    EXPECT_EQ(0, supervised.exitCode) << supervised.err;
    Poco::JSON::Object::Ptr info = json(supervised);
    Poco::JSON::Object::Ptr printer = info->getObject("printerInfos");
    Poco::JSON::Object::Ptr ribbon = info->getObject("ribbonInfos");
    Poco::JSON::Object::Ptr cleaning = info->getObject("cleaningInfos");
    ASSERT_TRUE(printer && ribbon && cleaning) << supervised.out;
    EXPECT_EQ("Front", printer->getValue<std::string>("name"));
    EXPECT_EQ(0, printer->getValue<int>("model"));
    EXPECT_EQ("", printer->getValue<std::string>("serialNumber"));
    EXPECT_EQ(0, ribbon->getValue<int>("type"));
    EXPECT_EQ("", ribbon->getValue<std::string>("description"));
    EXPECT_EQ(0, cleaning->getValue<int>("totalCardCount"));
    for (const std::string& command : fleet.sim.commands("Front"))
        EXPECT_NE("Rsn", command);

    // A printer that does not answer: its printer and cleaning records read
    // as zeros; the ribbon is not available, since the printer cannot be
    // reserved.
    const CtlRun gone = runCtl({"info", "--json", "Gone"});
    EXPECT_EQ(kExitFailure, gone.exitCode);
    info = json(gone);
    ASSERT_TRUE(info->getObject("printerInfos")) << gone.out;
    EXPECT_EQ(0, info->getObject("printerInfos")->getValue<int>("model"));
    EXPECT_TRUE(info->isNull("ribbonInfos"));
    ASSERT_TRUE(info->getObject("cleaningInfos"));
    EXPECT_EQ(0, info->getObject("cleaningInfos")->getValue<int>("totalCardCount"));
}
