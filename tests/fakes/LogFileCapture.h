#pragma once
// Sends the library log, at trace level, to a file of its own while alive
// and gives back what was written.

#include "core/Log.h"
#include "qorvan/qorvan.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qorvan {
namespace test {

class LogFileCapture {
public:
    LogFileCapture() : _path(Poco::TemporaryFile::tempName() + ".log") {
        qorvan_log_set_level(0);
        qorvan_log_set_path(_path.c_str());
    }

    ~LogFileCapture() {
        qorcore::Log& root = qorcore::Log::get("");
        root.setFileOutput(false);
        root.setConsoleOutput(false);
        qorvan_log_set_level(4);
        Poco::File file(_path);
        if (file.exists())
            file.remove();
    }

    /// Everything written so far.
    std::string text() const {
        std::ifstream in(_path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    /// True when some record contains the text.
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

    const std::string& path() const { return _path; }

    LogFileCapture(const LogFileCapture&) = delete;
    LogFileCapture& operator=(const LogFileCapture&) = delete;

private:
    std::string _path;
};

} // namespace test
} // namespace qorvan
