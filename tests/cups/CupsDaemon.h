#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// A private cupsd in a temporary directory, listening only on a Unix socket
/// there. Stopped and removed on destruction.
class CupsDaemon {
public:
    CupsDaemon();
    ~CupsDaemon();

    /// Whether cupsd and lpadmin are installed.
    static bool available();

    /// Starts the daemon and waits (bounded) until its socket accepts; false
    /// with a reason on failure.
    bool start(std::string& reason);
    void stop();

    const std::string& socket() const { return _socket; }
    const std::string& directory() const { return _directory; }

    /// Adds an enabled queue with a PPD whose *NickName is nickName and whose
    /// *Manufacturer is manufacturer (no such line when absent).
    bool addQueue(const std::string& name, const std::string& uri, const std::string& nickName,
                  const std::optional<std::string>& manufacturer = "Qorvan Card Printer");
    bool removeQueue(const std::string& name);

    /// Runs a program with CUPS_SERVER set; its exit status, -1 when it could
    /// not run or was killed. Output goes to output when given.
    int run(const std::vector<std::string>& argv, std::string* output = nullptr,
            const std::vector<std::string>& extraEnv = {}) const;

private:
    std::string _directory;
    std::string _socket;
    int _pid = -1;
    int _ppds = 0;
};

} // namespace test
} // namespace qorvan
