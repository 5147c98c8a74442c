#include "io/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qorvan {

namespace {

std::atomic<NowFunction> gNow{nullptr};
std::atomic<SleepFunction> gSleep{nullptr};

int64_t systemNowMs() {
    using namespace std::chrono;
    // Offset by one so that a clock starting at 0 never yields the
    // "never" value.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

} // namespace

int64_t nowMs() {
    NowFunction now = gNow.load();
    return now ? now() : systemNowMs();
}

void sleepMs(int64_t ms) {
    SleepFunction sleep = gSleep.load();
    if (sleep) {
        sleep(ms);
        return;
    }
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void setClockFunctions(NowFunction now, SleepFunction sleep) {
    gNow.store(now);
    gSleep.store(sleep);
}

} // namespace qorvan
