#include "core/Log.h"

#include "core/StateDirectory.h"

#include <Poco/ConsoleChannel.h>
#include <Poco/Exception.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SplitterChannel.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace qorcore {

namespace {

const char* const kPattern = "%q>%d/%m-%H:%M:%S:%i>%[logger]> %t (%U:%u)";

std::recursive_mutex& registryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Logs are kept until process exit: never destroyed, so that records written
// by static destructors of other objects still find their log.
std::map<std::string, Log*>& registry() {
    static auto* logs = new std::map<std::string, Log*>();
    return *logs;
}

// Poco keeps its hexadecimal dump formatter protected; this opens it.
struct DumpFormatter : Poco::Logger {
    using Poco::Logger::formatDump;
};

} // namespace

bool Log::isRootName(const std::string& name) {
    return name.empty() || name[0] == '/';
}

Log& Log::get(const std::string& name) {
    // Every library log statement asks for the library's log: once made it
    // is found without the registry's lock (logs are never removed), so
    // threads that log at once do not queue here.
    static std::atomic<Log*> libraryLog{nullptr};
    const bool library = name == kLibLogName;
    if (library) {
        if (Log* log = libraryLog.load(std::memory_order_acquire))
            return *log;
    }
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    auto& logs = registry();
    auto it = logs.find(name);
    Log* log;
    if (it != logs.end()) {
        log = it->second;
    } else {
        log = new Log(name);
        logs.emplace(name, log);
    }
    if (library)
        libraryLog.store(log, std::memory_order_release);
    return *log;
}

Log::Log(const std::string& name) : _name(name), _logger(Poco::Logger::get(name)) {
    if (isRootName(name)) {
        _splitter = new Poco::SplitterChannel;
        _formatting = new Poco::FormattingChannel;
        Poco::AutoPtr<Poco::PatternFormatter> formatter = new Poco::PatternFormatter(kPattern);
        _formatting->setFormatter(formatter);
        formatter->setProperty("times", "local");
        _formatting->setChannel(_splitter);
    } else {
        Log& root = get("");
        _splitter = root._splitter;
        _formatting = root._formatting;
        _logger.setLevel(root.level());
    }
    _logger.setChannel(_formatting);
}

Log::~Log() = default;

int Log::level() const {
    return _logger.getLevel();
}

bool Log::admits(int priority) const {
    return priority <= _logger.getLevel();
}

void Log::setLevel(int priority) {
    std::lock_guard<std::recursive_mutex> lock(registryMutex());
    _logger.setLevel(priority);
    if (!_name.empty())
        return;
    for (auto& entry : registry()) {
        if (!isRootName(entry.first))
            entry.second->setLevel(priority);
    }
}

void Log::setPath(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(_outputMutex);
    if (&path != &_path)
        _path = path;
    setFileOutput(!_path.empty());
}

std::string Log::filePath() const {
    std::lock_guard<std::recursive_mutex> lock(_outputMutex);
    if (!_path.empty())
        return _path;
    std::string file;
    for (char c : _name) {
        if (c != '/')
            file += c;
    }
    if (file.empty())
        file = "app";
    return defaultLogDirectory() + file + ".log";
}

void Log::setFileOutput(bool on) {
    std::lock_guard<std::recursive_mutex> lock(_outputMutex);
    if (_file) {
        _splitter->removeChannel(_file);
        _file->close();
        _file = nullptr;
    }
    if (!on)
        return;
    const std::string path = filePath();
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        createPrivateDirectories(path.substr(0, slash)); // failures show when the channel writes
    Poco::AutoPtr<Poco::FileChannel> file = new Poco::FileChannel;
    file->setProperty("path", path);
    file->setProperty("rotation", "30M");
    file->setProperty("purgeCount", "10");
    file->setProperty("archive", "timestamp");
    file->setProperty("times", "local");
    _file = file;
    _splitter->addChannel(_file);
}

void Log::setConsoleOutput(bool on) {
    std::lock_guard<std::recursive_mutex> lock(_outputMutex);
    if (on) {
        if (!_console) {
            _console = new Poco::ConsoleChannel; // writes to std::clog
            _splitter->addChannel(_console);
        }
        return;
    }
    if (_console) {
        _splitter->removeChannel(_console);
        _console = nullptr;
    }
}

const char* Log::sourceFileName(const char* sourcePath) {
    if (!sourcePath)
        return "";
    const char* name = sourcePath;
    for (const char* p = sourcePath; *p; ++p) {
        // Cut at "\" as on Windows, and at "/" on platforms whose paths use it.
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

void Log::log(int priority, const char* sourcePath, int sourceLine, const std::string& text) {
    std::string copy;
    send(priority, sourcePath, sourceLine, text, copy);
}

void Log::log(int priority, const char* sourcePath, int sourceLine, std::string&& text) {
    send(priority, sourcePath, sourceLine, text, text);
}

void Log::send(int priority, const char* sourcePath, int sourceLine, const std::string& text,
               std::string& release) {
    // The formatter indexes its priority names by value: keep it in range.
    if (priority < PrioFatal)
        priority = PrioFatal;
    else if (priority > PrioTrace)
        priority = PrioTrace;
    if (priority > _logger.getLevel())
        return;
    Poco::Message message(_name, text, static_cast<Poco::Message::Priority>(priority),
                          sourceFileName(sourcePath), sourceLine);
    std::string().swap(release);
    message["logger"] = _name;
    try {
        _logger.log(message);
    } catch (...) {
        // A file channel throws when its file cannot be opened or rotated; a
        // log statement (often a destructor) must never fail its caller.
    }
}

void Log::dump(int priority, const char* sourcePath, int sourceLine, const std::string& label,
               const void* data, std::size_t length) {
    if (priority > _logger.getLevel())
        return;
    std::string text(label);
    if (data && length > 0)
        DumpFormatter::formatDump(text, data, length);
    log(priority, sourcePath, sourceLine, std::move(text));
}

} // namespace qorcore
