// A status record refreshed through a connection.

#include "fakes/FakeClock.h"
#include "fakes/ScriptedConnectionIo.h"
#include "io/QorConnection.h"
#include "io/QorHwStatus.h"

#include <gtest/gtest.h>

using qorvan::QorConnection;
using qorvan::QorHwStatus;
using qorvan::test::FakeClock;
using qorvan::test::ScriptedConnectionIo;

TEST(HardwareStatusUpdate, RefreshesFromTheConnectionWhenNoLongerFresh) {
    FakeClock clock;
    auto* io = new ScriptedConnectionIo();
    QorConnection connection(io);
    io->inf = 0x80;

    QorHwStatus status;
    status.connectivity = 0x02;
    EXPECT_FALSE(status.update(nullptr));
    ASSERT_TRUE(status.update(&connection));
    EXPECT_EQ(status.inf, 0x80u);
    EXPECT_EQ(status.connectivity, 0x02u); // the record keeps its own flags

    // Still fresh: nothing is read, the copy stays as it was.
    io->inf = 0x20;
    const int reads = io->reads;
    EXPECT_TRUE(status.update(&connection));
    EXPECT_EQ(io->reads, reads);
    EXPECT_EQ(status.inf, 0x80u);

    // Stale and the read fails: false, and the record is untouched.
    clock.advance(1000);
    io->readFails = true;
    EXPECT_FALSE(status.update(&connection));
    EXPECT_EQ(status.inf, 0x80u);

    io->readFails = false;
    EXPECT_TRUE(status.update(&connection));
    EXPECT_EQ(status.inf, 0x20u);
}
