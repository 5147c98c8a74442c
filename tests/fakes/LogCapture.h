#pragma once

#include "core/Log.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// Collects the library log's records while it lives, from the given level
/// up (all by default), and puts the log's channel and level back afterwards.
class LogCapture {
public:
    struct Record {
        int priority;
        std::string source;
        std::string text;
    };

    explicit LogCapture(int level = qorcore::PrioTrace);
    ~LogCapture();

    std::vector<Record> records() const;
    /// Texts of all records, or of the records of one priority.
    std::vector<std::string> texts() const;
    std::vector<std::string> texts(int priority) const;
    std::vector<std::string> errors() const { return texts(qorcore::PrioError); }
    std::vector<std::string> traces() const { return texts(qorcore::PrioTrace); }

    /// Records whose text is exactly text (at that priority, when given).
    std::size_t count(const std::string& text, int priority = 0) const;
    /// Records whose text contains part (at that priority, when given).
    std::size_t countContaining(const std::string& part, int priority = 0) const;
    /// Records whose text begins with prefix.
    std::size_t countPrefix(const std::string& prefix) const;
    /// True when some record contains part.
    bool contains(const std::string& part) const { return countContaining(part) > 0; }
    /// The priority of the first record whose text is exactly text, or 0.
    int priorityOf(const std::string& text) const;

    /// All records, "priority source text" one per line, for failure messages.
    std::string dump() const;
    void clear();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    class Sink;
    Poco::AutoPtr<Sink> _sink;
    Poco::Channel::Ptr _previousChannel;
    int _previousLevel;
};

} // namespace test
} // namespace qorvan
