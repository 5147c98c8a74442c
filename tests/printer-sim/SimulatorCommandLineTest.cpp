// Printers given on the simulator's command line.

#include "RawClient.h"
#include "fakes/PrinterSimProcess.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The simulator started with command-line arguments; its readiness line is
/// read within a bound, and the child is killed and reaped at the end.
class CommandLineSim {
public:
    // Forks the simulator with its stdout on a pipe and keeps only the first line it prints as the
    // readiness report. If the pipe cannot be made, _pid stays -1 and _readiness stays null, so
    // firstPrinter reports an empty host and the destructor kills nothing.
    explicit CommandLineSim(const std::vector<std::string>& arguments) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // This runs only in the child. It builds a null-terminated argv with the binary path
            // first and the given arguments after it in order; _exit(127) after a failed execv
            // keeps the child from running the test process's exit handlers.
            const std::string program = PrinterSimProcess::binaryPath();
            std::vector<char*> argv = {const_cast<char*>(program.c_str())};
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c = 0;
        pollfd pfd{out[0], POLLIN, 0};
        // Reads byte by byte until a newline arrives, 20 seconds pass with nothing to read, or the
        // pipe ends or fails; a child that dies before writing leaves an empty line.
        while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 20000) > 0 &&
               ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        try {
            // Text that is not a JSON object throws here; the exception is swallowed and
            // _readiness stays null.
            _readiness = Poco::JSON::Parser().parse(line).extract<Poco::JSON::Object::Ptr>();
        } catch (const std::exception&) {
        }
    }
    ~CommandLineSim() {
        // Killing and then waiting reaps the child, so no simulator outlives the test.
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    /// Host and port of the first printer, or an empty host.
    std::pair<std::string, int> firstPrinter() const {
        if (!_readiness || !_readiness->isArray("printers"))
            return {"", -1};
        auto printer = _readiness->getArray("printers")->getObject(0);
        if (!printer)
            return {"", -1};
        return {printer->getValue<std::string>("host"), printer->getValue<int>("port")};
    }

private:
    pid_t _pid = -1;
    Poco::JSON::Object::Ptr _readiness;
};

// Each value has leading zeros or a letter and must come back verbatim, so for example "Rfv" must
// answer 0099, not 99.
TEST(SimulatorCommandLine, TextSettingsThatLookLikeNumbersKeepTheirDigits) {
    CommandLineSim sim(
        {"--printer", "A,lcdGraphVersion=0412,firmwareVersion=0099,serial=007,lcdChecksum=0AB1"});
    const auto [host, port] = sim.firstPrinter();
    ASSERT_FALSE(host.empty()) << "the simulator did not report readiness";
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"Clcd;Rbmp", "0412"},
        {"Rfv", "0099"},
        {"Rsn", "007"},
        {"Clcd;Rck", "0AB1"},
    };
    for (const auto& c : cases) {
        // Labels failures with the command; the ASSERT below ends the whole test at the first
        // command that cannot connect.
        SCOPED_TRACE(c.command);
        const auto result = RawClient::exchange(host, port, RawClient::frame(c.command));
        ASSERT_TRUE(result.connected);
        EXPECT_EQ(RawClient::text(result.bytes), c.reply);
    }
}

} // namespace
