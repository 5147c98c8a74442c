#pragma once
// Captures the records of the library log while it lives.

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

#include <mutex>
#include <string>
#include <vector>

namespace qorvan_test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    /// Texts of the records captured so far.
    std::vector<std::string> lines() const;
    /// True when a record contains the text.
    bool contains(const std::string& text) const;
    /// Number of records that contain the text.
    int count(const std::string& text) const;
    /// All records, one per line, for failure messages.
    std::string dump() const;
    void clear();

private:
    class Sink;
    Poco::AutoPtr<Sink> _sink;
    Poco::AutoPtr<Poco::Channel> _previous;
    int _previousLevel;
};

} // namespace qorvan_test
