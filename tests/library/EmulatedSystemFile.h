#pragma once
// An emulated system for one test: the JSON document is written to a file
// of a temporary directory that QORVAN_SYSTEM names while the object lives.

#include <Poco/File.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Stringifier.h>
#include <Poco/TemporaryFile.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qorvan {
namespace test {

class EmulatedSystemFile {
public:
    explicit EmulatedSystemFile(const std::string& json = "{}") {
        Poco::File(_dir.path()).createDirectories();
        _path = _dir.path() + "/system.json";
        write(json);
        const char* old = std::getenv("QORVAN_SYSTEM");
        _hadOld = old != nullptr;
        if (old)
            _old = old;
        ::setenv("QORVAN_SYSTEM", _path.c_str(), 1);
    }

    ~EmulatedSystemFile() {
        if (_hadOld)
            ::setenv("QORVAN_SYSTEM", _old.c_str(), 1);
        else
            ::unsetenv("QORVAN_SYSTEM");
    }

    /// Replaces the document.
    void write(const std::string& json) {
        std::ofstream out(_path, std::ios::trunc);
        out << json;
    }

    void write(const Poco::JSON::Object& document) {
        std::ofstream out(_path, std::ios::trunc);
        Poco::JSON::Stringifier::stringify(document, out);
    }

    const std::string& path() const { return _path; }
    std::string directory() const { return _dir.path(); }

    EmulatedSystemFile(const EmulatedSystemFile&) = delete;
    EmulatedSystemFile& operator=(const EmulatedSystemFile&) = delete;

private:
    Poco::TemporaryFile _dir; // removes the directory and its files
    std::string _path;
    std::string _old;
    bool _hadOld = false;
};

} // namespace test
} // namespace qorvan
