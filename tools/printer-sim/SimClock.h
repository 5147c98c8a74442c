#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace printersim {

/// Milliseconds of the monotonic clock.
inline int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Sleeps the calling thread.
inline void sleepMs(int64_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace printersim
