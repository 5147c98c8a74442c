/*
 * Captures the library logger's messages by swapping its Poco channel for a Sink that appends
 * Records under its own mutex. The constructor saves the previous channel and level before
 * installing the sink, and the destructor restores both, so nested captures must end in reverse
 * order. Each query copies the records under the lock through records() and filters the copy.
 */
#include "LogCapture.h"

#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace qorvan {
namespace test {

class LogCapture::Sink : public Poco::Channel {
public:
    void log(const Poco::Message& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        // A null source file is stored as an empty string.
        records.push_back({static_cast<int>(message.getPriority()),
                           message.getSourceFile() ? message.getSourceFile() : "",
                           message.getText()});
    }
    mutable std::mutex mutex;
    std::vector<Record> records;
};

LogCapture::LogCapture(int level) : _sink(new Sink) {
    // Log::get creates the log and its own channel first, so that the
    // capture's channel is not replaced afterwards.
    qorcore::Log& log = qorcore::Log::get(qorcore::kLibLogName);
    Poco::Logger& logger = Poco::Logger::get(qorcore::kLibLogName);
    _previousChannel = logger.getChannel();
    _previousLevel = log.level();
    logger.setChannel(_sink);
    log.setLevel(level);
}

LogCapture::~LogCapture() {
    Poco::Logger::get(qorcore::kLibLogName).setChannel(_previousChannel);
    qorcore::Log::get(qorcore::kLibLogName).setLevel(_previousLevel);
}

std::vector<LogCapture::Record> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(_sink->mutex);
    return _sink->records;
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> result;
    for (const Record& record : records())
        result.push_back(record.text);
    return result;
}

std::vector<std::string> LogCapture::texts(int priority) const {
    std::vector<std::string> result;
    for (const Record& record : records())
        if (record.priority == priority)
            result.push_back(record.text);
    return result;
}

std::size_t LogCapture::count(const std::string& text, int priority) const {
    std::size_t n = 0;
    // priority 0 means any priority, so count("x") counts exact matches at every level.
    for (const Record& record : records())
        n += record.text == text && (priority == 0 || record.priority == priority) ? 1 : 0;
    return n;
}

std::size_t LogCapture::countContaining(const std::string& part, int priority) const {
    std::size_t n = 0;
    for (const Record& record : records())
        n += record.text.find(part) != std::string::npos &&
                     (priority == 0 || record.priority == priority)
                 ? 1
                 : 0;
    return n;
}

std::size_t LogCapture::countPrefix(const std::string& prefix) const {
    std::size_t n = 0;
    // A text shorter than prefix never matches, and an empty prefix counts every record.
    for (const Record& record : records())
        n += record.text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

int LogCapture::priorityOf(const std::string& text) const {
    for (const Record& record : records())
        if (record.text == text)
            return record.priority;
    // 0 doubles as not found, because Poco priorities start at 1.
    return 0;
}

std::string LogCapture::dump() const {
    std::string out;
    for (const Record& record : records())
        out += std::to_string(record.priority) + " " + record.source + " " + record.text + "\n";
    return out;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(_sink->mutex);
    // Only the records go; the sink stays installed and keeps collecting.
    _sink->records.clear();
}

} // namespace test
} // namespace qorvan
