#pragma once

#include <cstdint>

namespace qorvan {
namespace test {

/// Replaces the library clock while it lives: nowMs() answers a settable
/// time and sleepMs() advances it at once instead of waiting. One at a
/// time; install it before other threads use the clock.
class FakeClock {
public:
    explicit FakeClock(int64_t start = 1000000);
    ~FakeClock();

    int64_t now() const;
    void set(int64_t ms);
    void advance(int64_t ms);
    /// Sum of all sleeps asked for since construction.
    int64_t slept() const;
    /// Number of sleep calls since construction.
    int64_t sleeps() const;

    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
};

} // namespace test
} // namespace qorvan
