// The library clock and its test replacement.

#include "io/Clock.h"
#include "fakes/FakeClock.h"

#include <gtest/gtest.h>

namespace {

// Checks the real clock: a thousand successive readings never go backwards, a 20 ms sleep moves it
// on by at least 20 ms, and zero or negative sleeps return.
TEST(Clock, SystemClockIsMonotonicAndNeverZero) {
    int64_t last = qorvan::nowMs();
    EXPECT_GT(last, 0);
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = qorvan::nowMs();
        ASSERT_GE(now, last);
        last = now;
    }
    const int64_t before = qorvan::nowMs();
    qorvan::sleepMs(20);
    EXPECT_GE(qorvan::nowMs() - before, 20);
    // Nothing to wait for.
    qorvan::sleepMs(0);
    qorvan::sleepMs(-5);
}

TEST(Clock, FakeClockReplacesAndRestores) {
    const int64_t real = qorvan::nowMs();
    {
        // While the fake clock lives, nowMs starts at 5000 and sleepMs only adds to it: 5000 +
        // 30000 = 35000. Leaving the scope brings back the real clock, compared with the reading
        // taken before.
        qorvan::test::FakeClock clock(5000);
        EXPECT_EQ(qorvan::nowMs(), 5000);
        qorvan::sleepMs(30000); // returns at once
        EXPECT_EQ(qorvan::nowMs(), 35000);
        clock.advance(10);
        EXPECT_EQ(qorvan::nowMs(), 35010);
        EXPECT_EQ(clock.slept(), 30000);
        EXPECT_EQ(clock.sleeps(), 1);
    }
    EXPECT_GE(qorvan::nowMs(), real);
    EXPECT_LT(qorvan::nowMs() - real, 60000);
}

} // namespace
