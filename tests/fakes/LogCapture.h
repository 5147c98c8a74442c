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

/// Captures the library log's records (all priorities) while it lives.
class LogCapture {
public:
    struct Record {
        int priority;
        std::string text;
    };

    LogCapture() : _log(qorcore::Log::get(qorcore::kLibLogName)), _channel(new Sink(*this)) {
        _logger = &Poco::Logger::get(qorcore::kLibLogName);
        _oldChannel = _logger->getChannel();
        _oldLevel = _logger->getLevel();
        _logger->setChannel(_channel);
        _logger->setLevel(qorcore::PrioTrace);
    }
    ~LogCapture() {
        _logger->setChannel(_oldChannel);
        _logger->setLevel(_oldLevel);
    }

    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _records;
    }
    /// Texts of the records of one priority.
    std::vector<std::string> texts(int priority) const {
        std::vector<std::string> result;
        for (const auto& record : records())
            if (record.priority == priority)
                result.push_back(record.text);
        return result;
    }
    std::vector<std::string> errors() const { return texts(qorcore::PrioError); }
    std::vector<std::string> traces() const { return texts(qorcore::PrioTrace); }
    void clear() {
        std::lock_guard<std::mutex> lock(_mutex);
        _records.clear();
    }

private:
    class Sink : public Poco::Channel {
    public:
        explicit Sink(LogCapture& owner) : _owner(owner) {}
        void log(const Poco::Message& message) override {
            std::lock_guard<std::mutex> lock(_owner._mutex);
            _owner._records.push_back({message.getPriority(), message.getText()});
        }

    private:
        LogCapture& _owner;
    };

    qorcore::Log& _log;
    Poco::AutoPtr<Poco::Channel> _channel;
    Poco::Logger* _logger = nullptr;
    Poco::Channel::Ptr _oldChannel;
    int _oldLevel = 0;
    mutable std::mutex _mutex;
    std::vector<Record> _records;
};

} // namespace test
} // namespace qorvan
