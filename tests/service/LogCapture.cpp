/*
 * Sends the records of the library logger to an in-memory sink for as long as the object lives.
 * The constructor saves the logger's channel and level, swaps in the sink and raises the level to
 * trace. The destructor restores both. Readers take a copy of the texts under the sink's mutex,
 * and contains, count and dump are built on that copy.
 */
#include "LogCapture.h"

#include "core/Log.h"

#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace qorvan_test {

// Records may arrive from several threads, so storing and copying texts share one mutex.
class LogCapture::Sink : public Poco::Channel {
public:
    void log(const Poco::Message& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(message.getText());
    }
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

// The previous channel is saved before it is replaced; _previous holds a reference to it, so it
// can be put back intact.
LogCapture::LogCapture() : _sink(new Sink) {
    qorcore::Log& log = qorcore::Log::get(qorcore::kLibLogName);
    Poco::Logger& logger = Poco::Logger::get(qorcore::kLibLogName);
    _previous = logger.getChannel();
    _previousLevel = log.level();
    logger.setChannel(_sink);
    // At trace level, every record of the library log reaches the sink.
    log.setLevel(qorcore::PrioTrace);
}

LogCapture::~LogCapture() {
    Poco::Logger& logger = Poco::Logger::get(qorcore::kLibLogName);
    logger.setChannel(_previous);
    qorcore::Log::get(qorcore::kLibLogName).setLevel(_previousLevel);
}

// Returns a copy, so callers can iterate without holding the lock while new records arrive.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(_sink->mutex);
    return _sink->texts;
}

bool LogCapture::contains(const std::string& text) const {
    return count(text) > 0;
}

// Counts records, not occurrences: a record that contains the text twice adds one.
int LogCapture::count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::string LogCapture::dump() const {
    std::string text;
    for (const std::string& line : lines())
        text += line + "\n";
    return text;
}

// Only the texts are dropped; the sink stays installed and keeps capturing.
void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(_sink->mutex);
    _sink->texts.clear();
}

} // namespace qorvan_test
