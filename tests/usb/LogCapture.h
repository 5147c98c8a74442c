#pragma once

#include "core/Log.h"

#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// Collects the library's log records while it lives (all levels) and puts
/// the log's channel and level back afterwards.
class LogCapture {
public:
    struct Record {
        int priority;
        std::string text;
    };

    LogCapture() : _logger(Poco::Logger::get(qorcore::kLibLogName)) {
        qorcore::Log::get(qorcore::kLibLogName); // creates the log and its channel first
        _previousChannel = _logger.getChannel();
        _previousLevel = _logger.getLevel();
        _channel = new Channel;
        _logger.setChannel(_channel);
        _logger.setLevel(Poco::Message::PRIO_TRACE);
    }

    ~LogCapture() {
        _logger.setChannel(_previousChannel);
        _logger.setLevel(_previousLevel);
    }

    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(_channel->mutex);
        return _channel->records;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& record : records())
            result.push_back(record.text);
        return result;
    }

    /// How many records have exactly this text.
    std::size_t count(const std::string& text) const {
        const auto all = texts();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }

    /// How many records begin with this text.
    std::size_t countPrefix(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& text : texts())
            n += text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }

    /// The priority of the first record with exactly this text, or 0.
    int priorityOf(const std::string& text) const {
        for (const auto& record : records()) {
            if (record.text == text)
                return record.priority;
        }
        return 0;
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    struct Channel : Poco::Channel {
        void log(const Poco::Message& message) override {
            std::lock_guard<std::mutex> lock(mutex);
            records.push_back({static_cast<int>(message.getPriority()), message.getText()});
        }
        mutable std::mutex mutex;
        std::vector<Record> records;
    };

    Poco::Logger& _logger;
    Poco::Channel::Ptr _previousChannel;
    int _previousLevel;
    Poco::AutoPtr<Channel> _channel;
};

} // namespace test
} // namespace qorvan
