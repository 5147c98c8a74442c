#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Format.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace Poco {
class Logger;
class SplitterChannel;
class FormattingChannel;
class FileChannel;
class ConsoleChannel;
} // namespace Poco

namespace qorcore {

/// Record priorities, the POCO values.
enum Priority {
    PrioFatal = 1,
    PrioCritical = 2,
    PrioError = 3,
    PrioWarning = 4,
    PrioNotice = 5,
    PrioInformation = 6,
    PrioDebug = 7,
    PrioTrace = 8,
};

/// A named log. Logs live in a process-wide registry and are never removed.
/// Root logs (name empty or beginning with "/") own a channel chain; all
/// other logs share the chain of the log "".
class Log {
public:
    /// The log of that name, created on first use.
    static Log& get(const std::string& name);

    virtual ~Log();

    const std::string& name() const { return _name; }
    int level() const;
    /// True when a record of this priority passes the level.
    bool admits(int priority) const;

    /// Sets the level; on the log "" also on every non-root log.
    void setLevel(int priority);
    /// Stores the file path and switches file output on (off when empty).
    void setPath(const std::string& path);
    void setFileOutput(bool on);
    void setConsoleOutput(bool on);
    /// The file written while file output is on.
    std::string filePath() const;

    /// Sends one record when the level admits it. Priorities outside 1..8 are
    /// clamped; failures of the outputs (a file that cannot be opened) never
    /// reach the caller.
    void log(int priority, const char* sourcePath, int sourceLine, const std::string& text);

    /// The same for a text the caller gives up: it is released as soon as
    /// the record holds its copy, before the outputs format theirs (a record
    /// of a firmware download carries megabytes).
    void log(int priority, const char* sourcePath, int sourceLine, std::string&& text);

    /// Format form: the text comes from Poco::format.
    template <typename... Args>
    void format(int priority, const char* sourcePath, int sourceLine, const std::string& fmt,
                Args&&... args) {
        log(priority, sourcePath, sourceLine, Poco::format(fmt, std::forward<Args>(args)...));
    }

    /// Dump form: the label followed by a hexadecimal dump of the bytes;
    /// nothing is formatted when the level does not admit the priority.
    void dump(int priority, const char* sourcePath, int sourceLine, const std::string& label,
              const void* data, std::size_t length);

    /// The part of a source path after its last backslash or slash.
    static const char* sourceFileName(const char* sourcePath);

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    explicit Log(const std::string& name);
    static bool isRootName(const std::string& name);
    /// Sends text; release is emptied once the record holds its copy.
    void send(int priority, const char* sourcePath, int sourceLine, const std::string& text,
              std::string& release);

    std::string _name;
    Poco::Logger& _logger;
    Poco::AutoPtr<Poco::SplitterChannel> _splitter;
    Poco::AutoPtr<Poco::FormattingChannel> _formatting;
    Poco::AutoPtr<Poco::FileChannel> _file;
    std::string _path;
    Poco::AutoPtr<Poco::ConsoleChannel> _console;
    // Serialises output switching (file and console channels, path).
    mutable std::recursive_mutex _outputMutex;
};

/// The name of the library's log.
inline const char* const kLibLogName = "LibQorvan";

} // namespace qorcore
