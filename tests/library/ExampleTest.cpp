// The example program, built against the installed header and the shared
// library only, lists, queries and updates the simulated printers.
#include "SimulatedPrinters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

using qorvan::test::SimulatedPrinters;

namespace {

/// Runs a command line; its standard output, and its exit status in status.
std::string run(const std::string& command, int& status) {
    // Standard error is merged into the captured text by "2>&1", so the example's error messages
    // appear in the assertion output.
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // If the shell cannot be started, the status is -1 and the output is empty.
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int raw = ::pclose(pipe);
    // Only a normal exit gives its exit code; a child killed by a signal gives -1, which fails
    // every status check below.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

} // namespace

TEST(Example, ListsQueriesAndUpdatesThePrinters) {
    SimulatedPrinters printers(R"({"service": {}, "printers": [
        {"name": "Front desk", "model": "Narvo100", "lcd": true, "updateMs": 300,
         "restartMs": 600},
        {"name": "Back office", "model": "Narvo200", "lcd": false}]})");
    ASSERT_TRUE(printers.sim.ready()) << printers.sim.error();
    printers.addTcpPrinter("Front desk", "Narvo100", "Front desk");
    printers.addTcpPrinter("Back office", "Narvo200", "Back office");
    printers.install();
    const std::string image = printers.sim.workDir() + "/Printer.firm";
    // The image carries version 2130, which the update run below expects to see reported.
    ASSERT_TRUE(PrinterSimProcess::makeImage("printer", "2130", "1A2B", image, 8192));

    int status = -1;
    // Single quotes keep the program path as one shell word; the names with spaces are quoted the
    // same way below.
    std::string out = run(std::string("'") + QORVAN_EXAMPLE + "'", status);
    EXPECT_EQ(0, status) << out;
    // Each fragment is checked on its own, so a failure names the missing fragment along with the
    // whole output.
    for (const char* part :
         {"2 printer(s)", "Front desk", "Back office", "model 21", "model 22",
          "firmware version 2126", ", LCD panel", "status cfg 00400200", "status cfg 00400000"})
        EXPECT_NE(std::string::npos, out.find(part)) << part << "\n" << out;

    out = run(std::string("'") + QORVAN_EXAMPLE + "' 'Front desk' '" + image + "'", status);
    EXPECT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("updated, firmware version now 2130")) << out;

    // An unknown printer name must end with exit status 1 and name the printer in the message.
    out = run(std::string("'") + QORVAN_EXAMPLE + "' 'Nobody' '" + image + "'", status);
    EXPECT_EQ(1, status) << out;
    EXPECT_NE(std::string::npos, out.find("no printer named Nobody")) << out;
}
