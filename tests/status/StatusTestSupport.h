#pragma once
// Helpers of the status tests: bytes that end right before an unreadable
// page (any read past them crashes the test), and a capture of the
// library's log records in a temporary file.

#include "core/Log.h"
#include "qorvan/qorvan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace qortest {

/// A copy of some bytes placed at the very end of a readable page.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<unsigned char>& bytes) {
        _page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* memory =
            ::mmap(nullptr, 2 * _page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        _memory = static_cast<unsigned char*>(memory);
        ::mprotect(_memory + _page, _page, PROT_NONE);
        _data = _memory + _page - bytes.size();
        if (!bytes.empty())
            std::memcpy(_data, bytes.data(), bytes.size());
    }
    ~GuardedBytes() {
        if (_memory)
            ::munmap(_memory, 2 * _page);
    }
    const unsigned char* data() const { return _data; }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

private:
    std::size_t _page = 0;
    unsigned char* _memory = nullptr;
    unsigned char* _data = nullptr;
};

/// Sends the library log at trace level to a temporary file for the life of
/// the object.
class LogCapture {
public:
    LogCapture() {
        char pattern[] = "/tmp/qorvan-status-XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            _dir = made;
        _path = _dir + "/Libqorvan.log";
        qorvan_log_set_level(0);
        qorvan_log_set_path(_path.c_str());
    }
    ~LogCapture() {
        qorcore::Log& root = qorcore::Log::get("");
        root.setPath("");
        root.setLevel(qorcore::PrioInformation);
        std::remove(_path.c_str());
        ::rmdir(_dir.c_str());
    }
    std::string text() const {
        std::ifstream in(_path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(text());
        std::string line;
        while (std::getline(in, line))
            result.push_back(line);
        return result;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    std::string _dir;
    std::string _path;
};

} // namespace qortest
