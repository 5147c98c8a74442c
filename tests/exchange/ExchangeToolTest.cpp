// qorvan-exchange as a user runs it, against a printer port on loopback: a
// status text the library rejects is a failure, never a state.
#include "LoopbackPrinter.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qorvan::test::LoopbackPrinter;

namespace {

// Exit status plus the full standard output and standard error of one run of the tool.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Launches the binary named by QORVAN_EXCHANGE_TOOL with the given arguments. It reads standard
// output to its end, then standard error, and only then waits for the exit status.
ToolRun runTool(const std::vector<std::string>& args) {
    Poco::Pipe out;
    Poco::Pipe err;
    Poco::ProcessHandle handle =
        Poco::Process::launch(QORVAN_EXCHANGE_TOOL, args, nullptr, &out, &err);
    Poco::PipeInputStream outStream(out);
    Poco::PipeInputStream errStream(err);
    ToolRun run;
    // The tool writes little: reading one pipe to its end cannot block the other.
    Poco::StreamCopier::copyToString(outStream, run.out);
    Poco::StreamCopier::copyToString(errStream, run.err);
    run.status = handle.wait();
    return run;
}

// Only the Rpst words change between cases. Thirty-two zeros give the READY state and exit 0.
// "garbage" and a 16-digit text are shown as rejected in quotes, show no ready state, and make the
// tool exit 1.
TEST(ExchangeTool, StatusTextOfAnOldPrinter) {
    struct Case {
        const char* what;
        std::string words;
        int status;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    } cases[] = {
        {"accepted words give the state",
         std::string(32, '0'),
         0,
         {"state    READY / PRINTER_READY (1 / 6)"},
         {"rejected"}},
        {"a rejected text is shown and fails",
         "garbage",
         1,
         {"rejected status text \"garbage\"", "state    unknown"},
         {"PRINTER_READY", "READY /"}},
        {"a short text is rejected too",
         "0000000200000000",
         1,
         {"rejected status text \"0000000200000000\""},
         {"READY /", "INF_"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPrinter printer;
        ASSERT_TRUE(printer.listening());
        printer.setAnswer("Rfv", "2126");
        printer.setAnswer("Rpst", c.words);
        printer.setAnswer("Rsid", "0");
        // The tool runs with a 2000 ms time-out and the command Rfv, whose reply must appear in
        // every case.
        const ToolRun run = runTool({"-l", "-t", "2000", "-c", "Rfv", printer.uri()});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find("Rfv          -> \"2126\""), std::string::npos) << run.out;
        for (const std::string& text : c.shown)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        for (const std::string& text : c.notShown)
            EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

// -h exits 0 and writes the usage line to standard error, with each option on its own line
// indented by two spaces.
TEST(ExchangeTool, UsageNamesEveryOption) {
    const ToolRun run = runTool({"-h"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("usage: qorvan-exchange [-c COMMAND]... [-t TIMEOUT_MS] [-n] [-l] [-v] "
                           "URI..."),
              std::string::npos)
        << run.err;
    for (const char* option : {"-c COMMAND", "-t MS", "-n ", "-l ", "-v "})
        EXPECT_NE(run.err.find(std::string("\n  ") + option), std::string::npos) << option;
}

} // namespace
