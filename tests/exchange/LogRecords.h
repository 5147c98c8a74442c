/*
 * Redirects the library logger's output into an in-memory list for as long as a LogRecords object
 * lives, so tests can count and print what the code under test logged. The constructor saves the
 * logger's channel and the log's level, installs a Collector channel, then sets the requested
 * level. The destructor puts both back. Collector appends each message under the owner's mutex,
 * and every query method works on a copy taken under that same mutex.
 */
#pragma once

#include "core/Log.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <mutex>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// Collects the records of the library log while it lives.
class LogRecords {
public:
    struct Record {
        int priority;
        std::string source;
        std::string text;
    };

    /// Captures records up to the given priority (all by default).
    explicit LogRecords(int level = qorcore::PrioTrace)
        : _logger(Poco::Logger::get(qorcore::kLibLogName)) {
        qorcore::Log& log = qorcore::Log::get(qorcore::kLibLogName);
        // The old level and channel are saved before anything is changed, so that the destructor
        // can restore them exactly.
        _oldLevel = log.level();
        _oldChannel = _logger.getChannel();
        _channel = new Collector(*this);
        _logger.setChannel(_channel);
        log.setLevel(level);
    }
    ~LogRecords() {
        _logger.setChannel(_oldChannel);
        qorcore::Log::get(qorcore::kLibLogName).setLevel(_oldLevel);
    }

    // Returns a copy taken under the lock, so callers can iterate without holding the mutex while
    // the collector may still append.
    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _records;
    }
    /// Number of records whose text equals text (at that priority, when
    /// given).
    int count(const std::string& text, int priority = 0) const {
        int n = 0;
        // Priority 0 matches any priority, and each bool adds 1. Example: with records "x"@6 and
        // "x"@7, count("x") gives 2 and count("x", 7) gives 1.
        for (const Record& r : records())
            n += r.text == text && (priority == 0 || r.priority == priority);
        return n;
    }
    /// Number of records whose text contains part.
    int countContaining(const std::string& part, int priority = 0) const {
        int n = 0;
        for (const Record& r : records())
            n +=
                r.text.find(part) != std::string::npos && (priority == 0 || r.priority == priority);
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _records.clear();
    }
    std::string dump() const {
        std::string out;
        for (const Record& r : records())
            out += std::to_string(r.priority) + " " + r.source + " " + r.text + "\n";
        return out;
    }

    LogRecords(const LogRecords&) = delete;
    LogRecords& operator=(const LogRecords&) = delete;

private:
    class Collector : public Poco::Channel {
    public:
        explicit Collector(LogRecords& owner) : _owner(owner) {}
        void log(const Poco::Message& msg) override {
            std::lock_guard<std::mutex> lock(_owner._mutex);
            // The message's source file pointer may be null, so it becomes an empty string before
            // the Record is built.
            _owner._records.push_back({static_cast<int>(msg.getPriority()),
                                       msg.getSourceFile() ? msg.getSourceFile() : "",
                                       msg.getText()});
        }

    private:
        LogRecords& _owner;
    };

    Poco::Logger& _logger;
    Poco::Channel::Ptr _oldChannel;
    Poco::AutoPtr<Collector> _channel;
    int _oldLevel = 0;
    mutable std::mutex _mutex;
    std::vector<Record> _records;
};

} // namespace test
} // namespace qorvan
