#pragma once
// Helpers of the status tests: bytes that end right before an unreadable
// page (any read past them crashes the test).

#include "fakes/LogFileCapture.h"

#include <gtest/gtest.h>

#include <cstring>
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

} // namespace qortest
