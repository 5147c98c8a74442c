#pragma once
// A fixture that gives each test a fresh log file and puts the process-wide
// log registry back to its start state afterwards.

#include "core/Log.h"
#include "qorvan/qorvan.h"

#include <gtest/gtest.h>

#include <Poco/File.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qortest {

/// A temporary directory removed with its contents on destruction.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/qorvan-core-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        _path = made ? made : "";
    }
    ~TempDir() {
        try {
            if (!_path.empty())
                Poco::File(_path).remove(true);
        } catch (...) {
        }
    }
    const std::string& path() const { return _path; }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

private:
    std::string _path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

/// Trace level, file output to <temp>/Libqorvan.log.
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(_dir.path().empty());
        _logPath = _dir.path() + "/Libqorvan.log";
        qorvan_log_set_level(0);
        qorvan_log_set_path(_logPath.c_str());
    }

    void TearDown() override {
        qorcore::Log& root = qorcore::Log::get("");
        root.setPath("");
        root.setConsoleOutput(false);
        root.setLevel(qorcore::PrioInformation);
    }

    qorcore::Log& lib() { return qorcore::Log::get(qorcore::kLibLogName); }
    std::string logText() const { return readFile(_logPath); }
    std::vector<std::string> logLines() const { return readLines(_logPath); }

    TempDir _dir;
    std::string _logPath;
};

} // namespace qortest
