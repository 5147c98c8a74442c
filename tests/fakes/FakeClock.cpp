/*
 * Routes the library clock through file-level atomics shared by every instance. The constructor
 * resets them and installs fakeNow and fakeSleep, and the destructor installs null functions.
 */
#include "fakes/FakeClock.h"

#include "io/Clock.h"

#include <atomic>

namespace qorvan {
namespace test {

namespace {

std::atomic<int64_t> gTime{0};
std::atomic<int64_t> gSlept{0};
std::atomic<int64_t> gSleeps{0};

int64_t fakeNow() {
    return gTime.load();
}

void fakeSleep(int64_t ms) {
    ++gSleeps;
    // Every call is counted, but only a positive duration moves the time, so sleeping -5 adds a
    // call and nothing else.
    if (ms > 0) {
        gSlept += ms;
        gTime += ms;
    }
}

} // namespace

FakeClock::FakeClock(int64_t start) {
    gTime = start;
    gSlept = 0;
    gSleeps = 0;
    setClockFunctions(&fakeNow, &fakeSleep);
}

FakeClock::~FakeClock() {
    setClockFunctions(nullptr, nullptr);
}

int64_t FakeClock::now() const {
    return gTime.load();
}

void FakeClock::set(int64_t ms) {
    gTime = ms;
}

void FakeClock::advance(int64_t ms) {
    gTime += ms;
}

int64_t FakeClock::slept() const {
    return gSlept.load();
}

int64_t FakeClock::sleeps() const {
    return gSleeps.load();
}

} // namespace test
} // namespace qorvan
