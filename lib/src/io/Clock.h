#pragma once

#include <cstdint>

namespace qorvan {

/// Milliseconds on a monotonic clock; all ages and time-outs of the
/// library are measured with it. The origin is arbitrary but never 0 after
/// the first call, so 0 can mean "never".
int64_t nowMs();

/// Sleeps the calling thread for the given milliseconds (nothing for 0 or
/// less). Library waits go through here so that tests can replace them.
void sleepMs(int64_t ms);

/// Clock functions installed by tests: nowMs and sleepMs call them instead
/// of the system clock. Install them before other threads use the clock.
using NowFunction = int64_t (*)();
using SleepFunction = void (*)(int64_t ms);

/// Replaces the clock; null restores the system clock for that function.
void setClockFunctions(NowFunction now, SleepFunction sleep);

} // namespace qorvan
