#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

/// Runs the printer simulator (qorvan-printer-sim) as a child process for a
/// test: writes the configuration to a private temporary directory, starts
/// the simulator, waits (bounded) for its readiness line, talks to its
/// control port, and kills and reaps it on destruction.
///
/// In the configuration text, "${WORKDIR}" is replaced by the private
/// directory (handy for USB device links); a "service" object without "dir"
/// gets WORKDIR/pipe, which pipeDir() returns for QORVAN_PIPE_DIR.
///
/// The child is killed when the thread that started it ends (so that a
/// crashed test leaves no simulator behind): create it on a thread that
/// outlives its use, normally the test's own thread. The program is
/// QORVAN_PRINTER_SIM_BIN from the environment, else the built target.
class PrinterSimProcess {
public:
    /// Starts the simulator with a JSON configuration (see the simulator's
    /// README). Check ready() afterwards.
    explicit PrinterSimProcess(const std::string& configJson, int readyTimeoutMs = 20000);
    ~PrinterSimProcess();

    PrinterSimProcess(const PrinterSimProcess&) = delete;
    PrinterSimProcess& operator=(const PrinterSimProcess&) = delete;

    /// True once the simulator reported readiness.
    bool ready() const { return _ready; }

    /// Why it is not ready (start failure, the simulator's error output).
    const std::string& error() const { return _error; }

    pid_t pid() const { return _pid; }

    /// The simulator's readiness report as it was printed.
    Poco::JSON::Object::Ptr readiness() const { return _readiness; }

    /// Loopback address, TCP port (-1 when unknown), "socket://host:port",
    /// and USB device link of a printer.
    std::string host(const std::string& printer) const;
    int port(const std::string& printer) const;
    std::string uri(const std::string& printer) const;
    std::string usbPath(const std::string& printer) const;

    /// Path of the print service socket ("" when it does not run) and its
    /// directory.
    std::string servicePath() const;
    std::string pipeDir() const { return _workDir + "/pipe"; }

    /// The private temporary directory (removed on destruction).
    const std::string& workDir() const { return _workDir; }

    int controlPort() const { return _controlPort; }

    /// One control request; null when the simulator cannot be reached.
    Poco::JSON::Object::Ptr control(const Poco::JSON::Object::Ptr& request);
    Poco::JSON::Object::Ptr control(const std::string& jsonLine);

    /// Changes settings of a printer, e.g. set("A", "{\"firmwareVersion\":\"2125\"}").
    bool set(const std::string& printer, const std::string& valuesJson);

    /// Sets one fault (e.g. "offline", true; "slowMs", 500; "statusFault", "badMarker").
    bool setFault(const std::string& printer, const std::string& fault,
                  const Poco::Dynamic::Var& value);

    /// Clears every fault of a printer.
    bool clearFaults(const std::string& printer);

    /// Another client takes (hold) or gives back (release) the printer's session.
    bool hold(const std::string& printer, int session);
    bool release(const std::string& printer);

    /// The printer's settings and running state (the "get" request).
    Poco::JSON::Object::Ptr state(const std::string& printer);

    /// Bytes the printer received on a channel ("tcp", "usb", "service"; "" = all).
    std::string received(const std::string& printer, const std::string& channel = "");

    /// Commands the printer received (downloads abbreviated to "Df;<size>;...").
    std::vector<std::string> commands(const std::string& printer, const std::string& channel = "");

    /// Connections the printer saw on a channel.
    int connections(const std::string& printer, const std::string& channel = "");

    /// Forgets what was received (all printers for an empty name).
    bool resetRecordings(const std::string& printer = "");

    /// Kills the simulator now and reaps it (the destructor does this too).
    void kill();

    /// True while the child is still running.
    bool running();

    /// Path of the simulator program.
    static std::string binaryPath();

    /// Writes a firmware image with the simulator's make-image command.
    static bool makeImage(const std::string& kind, const std::string& version,
                          const std::string& checksum, const std::string& path,
                          std::size_t size = 4096, const std::string& model = std::string());

private:
    bool _start(const std::string& configJson, int readyTimeoutMs);
    Poco::JSON::Object::Ptr _printer(const std::string& name) const;
    bool _ok(const Poco::JSON::Object::Ptr& answer) const;
    int _connectControl();

    std::string _workDir;
    pid_t _pid = -1;
    int _stdout = -1;
    bool _ready = false;
    std::string _error;
    Poco::JSON::Object::Ptr _readiness;
    int _controlPort = -1;
    std::mutex _controlMutex;
    int _controlFd = -1;
    std::string _controlPending;
};
