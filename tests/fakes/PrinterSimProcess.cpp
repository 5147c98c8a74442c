/*
 * Runs an external printer simulator as a child of the test process and talks to it. The
 * constructor creates a private temporary directory. `_start` writes the rewritten JSON
 * configuration into that directory, forks and execs the program with its stdout on a pipe, and
 * waits a bounded time for one JSON readiness line. That line supplies printer addresses and the
 * control port. From then on, `control` sends one newline-terminated JSON request over a lazily
 * opened, mutex-guarded loopback TCP connection and reads one line back, and every helper command
 * builds its request on top of it. `kill` and the destructor close that connection, stop and reap
 * the child, and the destructor removes the directory.
 */
#include "PrinterSimProcess.h"

#include <Poco/Base64Decoder.h>
#include <Poco/File.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Steady-clock milliseconds, so the deadlines below are not moved by changes to the wall clock.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns whatever could be read; a missing or unreadable file yields an empty string, which the
// error messages then append as is.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// Bounded wait for a child to end; true when it was reaped.
bool reap(pid_t pid, int timeoutMs) {
    // Polls with WNOHANG every 10 ms until the deadline instead of blocking, so a child that
    // ignores a signal cannot hang the test.
    const int64_t until = steadyMs() + timeoutMs;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means no such child is left to wait for, for example because it was already
        // reaped, and that also counts as reaped.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        if (steadyMs() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

std::string PrinterSimProcess::binaryPath() {
    // The environment variable wins over the compile-time path. A bare name without a slash is not
    // searched in PATH by execv, so it resolves against the current directory.
    if (const char* env = std::getenv("QORVAN_PRINTER_SIM_BIN"))
        return env;
#ifdef QORVAN_PRINTER_SIM
    return QORVAN_PRINTER_SIM;
#else
    return "qorvan-printer-sim";
#endif
}

bool PrinterSimProcess::makeImage(const std::string& kind, const std::string& version,
                                  const std::string& checksum, const std::string& path,
                                  std::size_t size, const std::string& model) {
    const std::string bin = binaryPath();
    // Builds the full argv, program name first, with the image size formatted as decimal text;
    // "--model" is added only for a non-empty model.
    std::vector<std::string> args = {
        bin,     "make-image", "--kind", kind,     "--version",
        version, "--checksum", checksum, "--size", std::to_string(size),
        "-o",    path};
    if (!model.empty()) {
        args.push_back("--model");
        args.push_back(model);
    }
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        std::vector<char*> argv;
        // `&a[0]` gives the writable `char*` that execv expects; the strings live in the child's
        // copy of `args` until the exec replaces it.
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // True only for a normal exit with status 0; death by a signal or the exec-failure code 127
    // both give false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PrinterSimProcess::PrinterSimProcess(const std::string& configJson, int readyTimeoutMs) {
    // mkdtemp replaces the XXXXXX in place. On failure `_workDir` stays empty, so the destructor
    // removes nothing and `ready()` stays false.
    char tmpl[] = "/tmp/qorvan-sim-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        _error = "mkdtemp failed";
        return;
    }
    _workDir = tmpl;
    if (!_start(configJson, readyTimeoutMs))
        kill();
}

PrinterSimProcess::~PrinterSimProcess() {
    // Stops the child before its working directory, holding the configuration and log, is removed
    // recursively. Removal errors are swallowed because a destructor must not throw.
    kill();
    if (!_workDir.empty()) {
        try {
            Poco::File(_workDir).remove(true);
        } catch (const Poco::Exception&) {
        }
    }
}

bool PrinterSimProcess::_start(const std::string& configJson, int readyTimeoutMs) {
    std::string text = configJson;
    // Replaces every occurrence; 10 is the length of "${WORKDIR}".
    for (std::size_t at; (at = text.find("${WORKDIR}")) != std::string::npos;)
        text.replace(at, 10, _workDir);
    try {
        Poco::JSON::Parser parser;
        auto root = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
        // Only a configuration with a "service" key gets the pipe directory. A missing "dir"
        // defaults to `pipeDir()`, and mkdir's result is ignored, so an existing directory is not
        // an error.
        if (root->has("service")) {
            auto service = root->getObject("service");
            // The null check covers a "service" value that is not an object.
            if (service && !service->has("dir"))
                service->set("dir", pipeDir());
            ::mkdir(pipeDir().c_str(), 0700);
        }
        std::ostringstream out;
        // Re-serializes the possibly modified tree as the text written to config.json.
        Poco::JSON::Stringifier::condense(root, out);
        text = out.str();
    } catch (const Poco::Exception& e) {
        _error = "bad configuration: " + e.displayText();
        return false;
    }
    const std::string configPath = _workDir + "/config.json";
    const std::string logPath = _workDir + "/sim.log";
    {
        std::ofstream out(configPath, std::ios::trunc);
        out << text;
    }
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program. `dup2` onto fd 1 clears that flag
    // on the copy, so the simulator still keeps the write end as its stdout.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        _error = "pipe failed";
        return false;
    }
    const std::string bin = binaryPath();
    // Recorded before the fork so the child can tell whether its parent already died.
    const pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid < 0) {
        _error = "fork failed";
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (_pid == 0) {
        // The simulator must not outlive the test process.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come, so the
        // child exits with 126 instead of running unowned.
        if (::getppid() != parent)
            ::_exit(126);
        ::dup2(fds[1], 1);
        // stderr goes to sim.log, whose contents are appended to the start-up error messages.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0)
            ::dup2(log, 2);
        execl(bin.c_str(), bin.c_str(), "--config", configPath.c_str(), (char*)nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closed its write end just above, so EOF on `_stdout` arrives as soon as the child
    // closes or exits.
    _stdout = fds[0];

    // Wait for the one readiness line, bounded.
    std::string line;
    // Collects bytes until a newline appears. Any bytes after that newline are kept in `line` but
    // never used.
    const int64_t until = steadyMs() + readyTimeoutMs;
    while (line.find('\n') == std::string::npos) {
        const int64_t left = until - steadyMs();
        if (left <= 0) {
            _error = "simulator not ready in time; " + readFile(logPath);
            return false;
        }
        pollfd p{_stdout, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        // Both a signal interruption and a poll timeout go back to the deadline check, which ends
        // the loop once the time is spent.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(_stdout, buf, sizeof buf);
        // EOF or a read error means the child closed stdout, usually by exiting. It is reaped
        // briefly and `_pid` is cleared so that `kill` signals nothing.
        if (n <= 0) {
            reap(_pid, 2000);
            _pid = -1;
            _error = "simulator ended: " + readFile(logPath);
            return false;
        }
        line.append(buf, static_cast<std::size_t>(n));
    }
    try {
        Poco::JSON::Parser parser;
        // Only the text before the first newline is parsed. The whole object stays in `_readiness`
        // for the printer lookups, and "control"."port" becomes the port for control requests.
        _readiness =
            parser.parse(line.substr(0, line.find('\n'))).extract<Poco::JSON::Object::Ptr>();
        _controlPort = _readiness->getObject("control")->getValue<int>("port");
    } catch (const Poco::Exception& e) {
        _error = "bad readiness line: " + line;
        return false;
    }
    // `control()` refuses to send anything until this flag is set.
    _ready = true;
    return true;
}

void PrinterSimProcess::kill() {
    {
        // Closed under the mutex so that a concurrent `control` call either finishes first or
        // later sees -1 and reconnects.
        std::lock_guard<std::mutex> lock(_controlMutex);
        if (_controlFd >= 0) {
            ::close(_controlFd);
            _controlFd = -1;
        }
    }
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        if (!reap(_pid, 3000)) {
            ::kill(_pid, SIGKILL);
            reap(_pid, 10000);
        }
        _pid = -1;
    }
    if (_stdout >= 0) {
        ::close(_stdout);
        _stdout = -1;
    }
    _ready = false;
}

bool PrinterSimProcess::running() {
    if (_pid <= 0)
        return false;
    int status = 0;
    // WNOHANG returns 0 while the child still runs. Once it is reaped, `_pid` is cleared so that a
    // later `kill` cannot signal a reused process id.
    const pid_t r = ::waitpid(_pid, &status, WNOHANG);
    if (r == _pid) {
        _pid = -1;
        return false;
    }
    return true;
}

Poco::JSON::Object::Ptr PrinterSimProcess::_printer(const std::string& name) const {
    // Linear search by "name" through the readiness "printers" array; null before readiness or for
    // an unknown name.
    if (!_readiness)
        return nullptr;
    auto printers = _readiness->getArray("printers");
    for (std::size_t i = 0; printers && i < printers->size(); ++i) {
        auto p = printers->getObject(static_cast<unsigned>(i));
        if (p && p->getValue<std::string>("name") == name)
            return p;
    }
    return nullptr;
}

std::string PrinterSimProcess::host(const std::string& printer) const {
    auto p = _printer(printer);
    // Unknown printers give "" here and -1 from `port`.
    return p ? p->getValue<std::string>("host") : std::string();
}

int PrinterSimProcess::port(const std::string& printer) const {
    auto p = _printer(printer);
    return p ? p->getValue<int>("port") : -1;
}

std::string PrinterSimProcess::uri(const std::string& printer) const {
    return "socket://" + host(printer) + ":" + std::to_string(port(printer));
}

std::string PrinterSimProcess::usbPath(const std::string& printer) const {
    auto p = _printer(printer);
    // A printer without a "usb" entry gives "".
    return p ? p->optValue<std::string>("usb", "") : std::string();
}

std::string PrinterSimProcess::servicePath() const {
    return _readiness ? _readiness->optValue<std::string>("service", "") : std::string();
}

int PrinterSimProcess::_connectControl() {
    // Connects to the loopback address only. The 30-second send and receive timeouts turn a
    // stalled simulator into a failed call instead of a hang.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(_controlPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Poco::JSON::Object::Ptr PrinterSimProcess::control(const std::string& jsonLine) {
    // The mutex is held for the whole exchange, so requests and answers pair up in order on the
    // single shared connection.
    std::lock_guard<std::mutex> lock(_controlMutex);
    if (!_ready)
        return nullptr;
    if (_controlFd < 0) {
        // Connects on first use or after a failure. Buffered bytes from an earlier connection
        // belong to no request on the new one, so they are dropped.
        _controlFd = _connectControl();
        _controlPending.clear();
        if (_controlFd < 0)
            return nullptr;
    }
    const std::string out = jsonLine + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
        // Loops over partial sends. MSG_NOSIGNAL makes a closed peer return an error instead of
        // raising SIGPIPE in the test process.
        const ssize_t k = ::send(_controlFd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        // Any send failure drops the connection, so the next call reconnects.
        if (k <= 0) {
            ::close(_controlFd);
            _controlFd = -1;
            return nullptr;
        }
        done += static_cast<std::size_t>(k);
    }
    std::size_t eol;
    // Reads until the buffer holds a newline. Bytes after that newline stay in `_controlPending`
    // for the next call.
    while ((eol = _controlPending.find('\n')) == std::string::npos) {
        char buf[65536];
        const ssize_t n = ::recv(_controlFd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(_controlFd);
            _controlFd = -1;
            return nullptr;
        }
        _controlPending.append(buf, static_cast<std::size_t>(n));
    }
    const std::string answer = _controlPending.substr(0, eol);
    // Removes the answer and its newline only.
    _controlPending.erase(0, eol + 1);
    try {
        Poco::JSON::Parser parser;
        return parser.parse(answer).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        // An answer that is not a JSON object gives null but keeps the connection open.
        return nullptr;
    }
}

Poco::JSON::Object::Ptr PrinterSimProcess::control(const Poco::JSON::Object::Ptr& request) {
    std::ostringstream out;
    // condense writes the request without line breaks, so it stays one protocol line.
    Poco::JSON::Stringifier::condense(request, out);
    return control(out.str());
}

bool PrinterSimProcess::_ok(const Poco::JSON::Object::Ptr& answer) const {
    // Null answers and answers with a missing or false "ok" both count as failure.
    return answer && answer->optValue<bool>("ok", false);
}

bool PrinterSimProcess::set(const std::string& printer, const std::string& valuesJson) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "set");
    request->set("printer", printer);
    try {
        Poco::JSON::Parser parser;
        // `valuesJson` must parse to an object; otherwise the call fails without contacting the
        // simulator.
        request->set("values", parser.parse(valuesJson).extract<Poco::JSON::Object::Ptr>());
    } catch (const Poco::Exception&) {
        return false;
    }
    return _ok(control(request));
}

bool PrinterSimProcess::setFault(const std::string& printer, const std::string& fault,
                                 const Poco::Dynamic::Var& value) {
    Poco::JSON::Object::Ptr faults = new Poco::JSON::Object;
    // Builds {"cmd":"set","printer":...,"values":{"faults":{fault:value}}}, the same request `set`
    // sends.
    faults->set(fault, value);
    Poco::JSON::Object::Ptr values = new Poco::JSON::Object;
    values->set("faults", faults);
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "set");
    request->set("printer", printer);
    request->set("values", values);
    return _ok(control(request));
}

bool PrinterSimProcess::clearFaults(const std::string& printer) {
    // Sends a fault named "clear" with value true through the same set request.
    return setFault(printer, "clear", true);
}

bool PrinterSimProcess::hold(const std::string& printer, int session) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "hold");
    request->set("printer", printer);
    request->set("session", session);
    return _ok(control(request));
}

bool PrinterSimProcess::release(const std::string& printer) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "release");
    request->set("printer", printer);
    return _ok(control(request));
}

Poco::JSON::Object::Ptr PrinterSimProcess::state(const std::string& printer) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "get");
    request->set("printer", printer);
    auto answer = control(request);
    // Returns the answer's "printer" object, or null if the request failed.
    return _ok(answer) ? answer->getObject("printer") : nullptr;
}

std::string PrinterSimProcess::received(const std::string& printer, const std::string& channel) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "received");
    request->set("printer", printer);
    request->set("channel", channel);
    auto answer = control(request);
    if (!_ok(answer))
        return std::string();
    // The "bytes" field is base64 text, decoded here into raw bytes; a failed request gives "".
    std::istringstream in(answer->getValue<std::string>("bytes"));
    Poco::Base64Decoder dec(in);
    std::string bytes((std::istreambuf_iterator<char>(dec)), std::istreambuf_iterator<char>());
    return bytes;
}

std::vector<std::string> PrinterSimProcess::commands(const std::string& printer,
                                                     const std::string& channel) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "received");
    request->set("printer", printer);
    request->set("channel", channel);
    // Asks for the same "received" record as `received` but without the bytes, and reads its
    // "commands" string array; a missing array gives an empty list.
    request->set("withBytes", false);
    std::vector<std::string> out;
    auto answer = control(request);
    if (!_ok(answer))
        return out;
    auto arr = answer->getArray("commands");
    for (std::size_t i = 0; arr && i < arr->size(); ++i)
        out.push_back(arr->getElement<std::string>(static_cast<unsigned>(i)));
    return out;
}

int PrinterSimProcess::connections(const std::string& printer, const std::string& channel) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "received");
    request->set("printer", printer);
    request->set("channel", channel);
    request->set("withBytes", false);
    auto answer = control(request);
    // -1 distinguishes a failed request from zero connections.
    return _ok(answer) ? answer->getValue<int>("connections") : -1;
}

bool PrinterSimProcess::resetRecordings(const std::string& printer) {
    Poco::JSON::Object::Ptr request = new Poco::JSON::Object;
    request->set("cmd", "resetRecordings");
    // Without a "printer" key the request applies to all printers.
    if (!printer.empty())
        request->set("printer", printer);
    return _ok(control(request));
}
