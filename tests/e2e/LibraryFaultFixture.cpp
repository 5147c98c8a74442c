/*
 * Builds and tears down the fault fixture. The constructor hands the simulator a configuration
 * with two printers. SetUp registers each printer on TCP and on USB, installs them, and records
 * the process's resources once the long-lived control connection and log file are open. TearDown
 * checks SIGPIPE, clears service faults, proves the healthy printer still answers over the case's
 * channel, and compares resources. The helpers reach past the C interface through the handle's
 * Context, or query and reset the simulator.
 */
#include "LibraryFaultFixture.h"

#include "io/Connection.h"
#include "io/Context.h"
#include "io/QorConnection.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <thread>

namespace qorvan::test {

namespace {

// The faulty printer updates and restarts quickly, so that a download that
// goes well costs about a second.
std::string config(const std::string& faultyMembers) {
    // The Faulty object is left open after restartMs so extra members can be spliced in with a
    // leading comma. With "" it closes right after restartMs; with `"faults": {...}` it reads
    // `"restartMs": 600, "faults": {...}}`.
    return R"({
  "service": {},
  "printers": [
    {"name": "Faulty", "model": "Narvo100", "usb": "${WORKDIR}/usb-faulty",
     "updateMs": 300, "restartMs": 600)" +
           (faultyMembers.empty() ? std::string() : ", " + faultyMembers) + R"(},
    {"name": "Healthy", "model": "Narvo100", "usb": "${WORKDIR}/usb-healthy"}
  ]
})";
}

} // namespace

// TCP and the service share the same spooler names and differ only in supervised; the USB printers
// get names of their own in SetUp.
const Channel kTcp{"tcp", u"Faulty", u"Healthy", false};
const Channel kUsb{"usb", u"Faulty USB", u"Healthy USB", false};
const Channel kService{"service", u"Faulty", u"Healthy", true};

void PrintTo(const Channel& channel, std::ostream* out) {
    *out << channel.channel;
}

// Returns the bare channel text, e.g. "tcp", as the test name suffix.
std::string channelName(const ::testing::TestParamInfo<Channel>& info) {
    return info.param.channel;
}

// The configuration is fixed when the simulator is built, so faults passed here are present before
// SetUp and from the printer's first reply.
LibraryFaults::LibraryFaults(const std::string& faultyMembers) : printers(config(faultyMembers)) {}

void LibraryFaults::SetUp() {
    // POCO blocks SIGPIPE in the thread that loads it, so a SIGPIPE would
    // stay pending unseen: unblock it, so that one would kill the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ASSERT_EQ(0, ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr));
    ASSERT_TRUE(sigpipeIsDefault()) << "SIGPIPE must keep its default: it would kill the tests";
    ASSERT_TRUE(printers.sim.ready()) << printers.sim.error();
    printers.addTcpPrinter("Faulty", "Narvo100", kFaulty);
    printers.addTcpPrinter("Healthy", "Narvo100", kHealthy);
    printers.addUsbPrinter("Faulty USB", "Narvo100", kFaulty, "USB001");
    printers.addUsbPrinter("Healthy USB", "Narvo100", kHealthy, "USB002");
    printers.install();
    // The control connection and the log file stay open for the whole
    // case: open both before the count.
    ASSERT_TRUE(printers.sim.control(R"({"cmd": "ping"})"));
    // Closing a null handle still writes a "qorvan_close(" record, which opens the log file and
    // proves it is written before the count is taken.
    qorvan_close(nullptr);
    ASSERT_TRUE(log.contains("qorvan_close(")) << "the library log is not written";
    // Taken last, so the connections and files opened by setup itself are not reported as left
    // behind.
    before = ProcessResources::now();
}

void LibraryFaults::TearDown() {
    EXPECT_TRUE(sigpipeIsDefault())
        << "the library changed SIGPIPE's disposition or left it blocked";
    // If the simulator never became ready, SetUp already failed and there is no printer to check.
    if (!printers.sim.ready())
        return;
    // The healthy printer is still served over the same channel.
    serviceFault(R"({"fault": ""})");
    // Service faults are cleared first, so a supervised channel left broken by a case does not
    // fail this check.
    qorvan_handle_t handle = qorvan_open(healthyOver.healthy, healthyOver.supervised);
    EXPECT_NE(nullptr, handle) << "the healthy printer no longer opens";
    if (handle) {
        char reply[64];
        EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply))
            << "the healthy printer is no longer served over " << healthyOver.channel;
        EXPECT_STREQ("Ready", reply);
        qorvan_close(handle);
    }
    // A tolerance of 0 means any growth at all is reported; an empty string means nothing grew.
    const std::string grown = before.grownIn(ProcessResources::now(), 0);
    EXPECT_EQ("", grown) << "left behind";
}

qorvan_handle_t LibraryFaults::open(const char16_t* name, bool supervised) {
    qorvan_handle_t handle = qorvan_open(name, supervised);
    EXPECT_NE(nullptr, handle) << "the printer does not open";
    return handle;
}

void LibraryFaults::shortenFirmwareWait(qorvan_handle_t handle, int64_t boundMs, int64_t pollMs) {
    // The handle is taken as the library's Context, and its connection as a QorConnection, to
    // reach a wait setter the C interface does not offer.
    auto* context = reinterpret_cast<Context*>(handle);
    static_cast<QorConnection*>(context->connection())->setFirmwareWait(boundMs, pollMs);
}

int LibraryFaults::commandWithTimeout(qorvan_handle_t handle, const std::string& command,
                                      char* reply, int replySize, int timeoutMs) {
    auto* context = reinterpret_cast<Context*>(handle);
    // When the connection cannot be opened, the result is -1 without any exchange, like a failed
    // command.
    if (!ensureOpen(context))
        return -1;
    return context->connection()->sendCommand(command.data(), static_cast<int>(command.size()),
                                              reply, replySize, timeoutMs);
}

std::string LibraryFaults::image(const std::string& version, std::size_t size) {
    const std::string path = printers.sim.workDir() + "/image-" + version + ".firm";
    EXPECT_TRUE(PrinterSimProcess::makeImage("printer", version, "ABCD", path, size));
    return path;
}

std::vector<std::string> LibraryFaults::faultyCommands(const std::string& channel) {
    return printers.sim.commands(kFaulty, channel);
}

bool LibraryFaults::faultySawDownload(const std::string& channel) {
    // rfind at position 0 is a prefix test, so any command starting with "Df" counts as part of a
    // download.
    for (const std::string& command : faultyCommands(channel))
        if (command.rfind("Df", 0) == 0)
            return true;
    return false;
}

int LibraryFaults::session(const std::string& printer) {
    Poco::JSON::Object::Ptr state = printers.sim.state(printer);
    // Both a simulator that cannot be asked and a state without "session" give -1.
    return state ? state->optValue<int>("session", -1) : -1;
}

std::string LibraryFaults::faultyFirmware() {
    Poco::JSON::Object::Ptr state = printers.sim.state(kFaulty);
    return state ? state->optValue<std::string>("firmwareVersion", "") : "";
}

void LibraryFaults::bringBack() {
    Poco::JSON::Object::Ptr answer =
        printers.sim.control(R"({"cmd": "back", "printer": "Faulty"})");
    EXPECT_TRUE(answer && answer->optValue<bool>("ok", false));
    EXPECT_TRUE(printers.sim.clearFaults(kFaulty));
    // Back may still mean a short restart: wait until the printer answers, so
    // that the next case does not meet a printer that is still off.
    bool answers = false;
    // Up to 100 tries 100 ms apart, so about 10 s of sleeping plus the exchanges before giving up.
    for (int attempt = 0; attempt < 100 && !answers; ++attempt) {
        if (qorvan_handle_t handle = qorvan_open(u"Faulty", false)) {
            char reply[16] = {};
            answers = qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply) == 5;
            qorvan_close(handle);
        }
        if (!answers)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(answers) << "the faulty printer did not answer again";
}

bool LibraryFaults::serviceFault(const std::string& valuesJson) {
    Poco::JSON::Object::Ptr answer =
        printers.sim.control(R"({"cmd": "service", "values": )" + valuesJson + "}");
    return answer && answer->optValue<bool>("ok", false);
}

bool LibraryFaults::sigpipeIsDefault() {
    struct sigaction current {};
    // With SA_SIGINFO set, the handler lives in sa_sigaction and sa_handler says nothing, so that
    // case counts as not default.
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
        current.sa_handler != SIG_DFL)
        return false;
    // A blocked signal would not kill either.
    sigset_t blocked;
    sigemptyset(&blocked);
    // SIG_BLOCK with a null set changes nothing and only reads the current mask.
    return ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
           sigismember(&blocked, SIGPIPE) == 0;
}

} // namespace qorvan::test
