// Session reservation ("Psid") of QorConnectionIo against a scripted printer.

#include "fakes/FakeClock.h"
#include "fakes/LogCapture.h"
#include "fakes/ScriptedConnectionIo.h"
#include "io/QorHwStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qorvan::test::FakeClock;
using qorvan::test::ScriptedConnectionIo;

namespace {

using Commands = std::vector<std::string>;

// Each test gets a new clock and io. The waits that io makes show up on clock, as the retry test
// checks through now() and sleeps().
class Session : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedConnectionIo io;
};

// With sessions disabled, every reserve form answers 9 and release answers true without any read
// or write, and hasSession still reports true.
TEST_F(Session, DisabledSessionsAnswerNineWithoutThePrinter) {
    io.setSessionsEnabled(false);
    EXPECT_EQ(io.reserve(0, false), 9);
    EXPECT_EQ(io.reserve(123, true), 9);
    EXPECT_EQ(io.reserveWait(5, 5000, false), 9);
    EXPECT_TRUE(io.release(false));
    EXPECT_TRUE(io.release(true));
    EXPECT_EQ(io.reads, 0);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_TRUE(io.hasSession());
}

TEST_F(Session, ReserveSendsPsidAndTakesThePrinterSession) {
    EXPECT_EQ(io.reserve(9, false), 9);
    // commands holds the bare command text, while writes holds the framed bytes with the escape
    // prefix and trailing carriage return.
    EXPECT_EQ(io.commands, (Commands{"Psid;9;45"}));
    EXPECT_EQ(io.sessionId(), 9);
    EXPECT_TRUE(io.hasSession());
    // Commands pass the write guard while the session is ours.
    char reply[16];
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), 2);
}

TEST_F(Session, ReserveWithZeroPicksANumberOfAtLeastTen) {
    // Fifty separate printers check the chosen number. Each must lie in 10..32777, be the one sent
    // in Psid, and end up as the printer's session.
    for (int i = 0; i < 50; ++i) {
        ScriptedConnectionIo printer;
        const int session = printer.reserve(0, false);
        ASSERT_GE(session, 10);
        ASSERT_LE(session, 32767 + 10);
        EXPECT_EQ(printer.commands, (Commands{"Psid;" + std::to_string(session) + ";45"}));
        EXPECT_EQ(printer.printerSession, session);
    }
}

TEST_F(Session, ReserveOnAHeldPrinterFailsAtOnceWithoutACommand) {
    io.printerSession = 77;
    // The one status read finds session 77, so reserve fails with -11 before sending Psid.
    EXPECT_EQ(io.reserve(9, false), -11);
    EXPECT_TRUE(io.commands.empty());
    EXPECT_EQ(io.sessionId(), 0);
    EXPECT_EQ(io.reads, 1);
}

TEST_F(Session, ForcedReserveTakesAHeldPrinter) {
    io.printerSession = 77;
    EXPECT_EQ(io.reserve(9, true), 9);
    EXPECT_EQ(io.commands, (Commands{"Psid;9;45"}));
    EXPECT_EQ(io.printerSession, 9);
}

TEST_F(Session, RefusedReservationLeavesNoSessionBehind) {
    io.printerSession = 77;
    io.acceptSessions = false;
    // Forced, Psid is sent even though the printer is held, but the refusal still yields -11.
    EXPECT_EQ(io.reserve(9, true), -11);
    EXPECT_EQ(io.commands, (Commands{"Psid;9;45"}));
    // The other client's session was borrowed for the command only.
    EXPECT_EQ(io.sessionId(), 0);
    EXPECT_FALSE(io.hasSession());
    char reply[16];
    // With no session held after the refusal, the write guard refuses the command with -10.
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), -10);
}

TEST_F(Session, AcceptedReservationThatThePrinterDoesNotShowIsNotObtained) {
    // "OK" to "Psid", but the status read after it shows no session: a
    // session number of 0 would mean a free printer, not a reservation.
    const std::string freeBlock = ScriptedConnectionIo::statusBlock(0, 0, 0, 0, 0);
    // The three queued replies are used in order: a status read before Psid, the "OK" answer to
    // Psid, and the status read after it. All of them show session 0.
    io.queueRead(ScriptedConnectionIo::reply("", freeBlock));
    io.queueRead(ScriptedConnectionIo::reply("OK", freeBlock));
    io.queueRead(ScriptedConnectionIo::reply("", freeBlock));
    EXPECT_EQ(io.reserve(9, false), -11);
    ASSERT_FALSE(io.writes.empty());
    EXPECT_EQ(io.writes.front(), "\x1BPsid;9;45\r");
    EXPECT_EQ(io.reads, 3);
    EXPECT_EQ(io.sessionId(), 0);
    EXPECT_FALSE(io.hasSession());
}

TEST_F(Session, UnreadableStatusFailsTheReservation) {
    io.readFails = true;
    // A failing status read gives -1 from both reserve forms, and nothing is written.
    EXPECT_EQ(io.reserve(9, false), -1);
    EXPECT_EQ(io.reserveWait(9, 5000, false), -1);
    EXPECT_TRUE(io.writes.empty());
}

TEST_F(Session, ReserveWaitRetriesEvery250MsForTheWholeTimeOut) {
    // Held elsewhere for the whole wait: 5000 ms / 250 ms gives 20 sleeps, and the clock advances
    // by exactly 5000.
    io.printerSession = 77;
    const int64_t start = clock.now();
    EXPECT_EQ(io.reserveWait(9, 5000, false), -11);
    EXPECT_EQ(clock.now() - start, 5000);
    // One attempt at once and one after each of the 20 sleeps.
    EXPECT_EQ(io.reads, 21);
    EXPECT_EQ(clock.sleeps(), 20);
    EXPECT_TRUE(io.commands.empty());
}

TEST_F(Session, ForcedReserveWaitTriesOnce) {
    io.printerSession = 77;
    io.acceptSessions = false;
    // Forced, the first attempt sends Psid, and its refusal ends the wait instead of retrying.
    EXPECT_EQ(io.reserveWait(9, 5000, true), -11);
    EXPECT_EQ(io.commands, (Commands{"Psid;9;45"}));
    EXPECT_EQ(clock.slept(), 50 + 10); // the exchange's own waits, no retry
}

/// A printer that another client releases after some status reads.
class ReleasedLater : public ScriptedConnectionIo {
public:
    int releaseAtRead = 0;
    int internalRead(char* buffer, int size, int timeout) override {
        // reads counts the reads already made, so reads + 1 is the read about to happen. With
        // releaseAtRead 4, the printer is freed just before the fourth read.
        if (reads + 1 == releaseAtRead)
            printerSession = 0;
        return ScriptedConnectionIo::internalRead(buffer, size, timeout);
    }
};

TEST_F(Session, ReserveWaitSucceedsWhenThePrinterIsReleased) {
    ReleasedLater printer;
    printer.printerSession = 77;
    printer.releaseAtRead = 4;
    const int64_t start = clock.now();
    EXPECT_EQ(printer.reserveWait(9, 5000, false), 9);
    EXPECT_EQ(printer.commands, (Commands{"Psid;9;45"}));
    // The printer frees up after a few status reads, so success comes well before the 5000 ms
    // time-out.
    EXPECT_LT(clock.now() - start, 1000);
}

TEST_F(Session, ReleaseCases) {
    // Each case starts a new printer, may reserve 9 first, then sets the printer's session and the
    // read failure before calling release.
    struct Case {
        const char* name;
        bool reserveFirst;
        uint16_t printerSession; // after the reservation
        bool readFails;
        bool force;
        bool expected;
        Commands commands; // after the reservation
        uint16_t printerAfter;
    } cases[] = {
        {"none held, no force", false, 0, false, false, false, {}, 0},
        {"none held elsewhere either, forced", false, 0, false, true, true, {}, 0},
        {"ours", true, 9, false, false, true, {"Psid;0;45"}, 0},
        {"taken over, no force", true, 77, false, false, false, {}, 77},
        {"taken over, forced", true, 77, false, true, true, {"Psid;0;45"}, 0},
        {"printer already free", true, 0, false, false, true, {}, 0},
        {"status unreadable", true, 9, true, false, false, {}, 9},
    };
    for (const Case& c : cases) {
        ScriptedConnectionIo printer;
        if (c.reserveFirst) {
            ASSERT_EQ(printer.reserve(9, false), 9) << c.name;
        }
        // The reservation's own Psid is cleared, so commands lists only what release sent.
        printer.commands.clear();
        printer.printerSession = c.printerSession;
        printer.readFails = c.readFails;
        const int readsBefore = printer.reads;
        EXPECT_EQ(printer.release(c.force), c.expected) << c.name;
        EXPECT_EQ(printer.commands, c.commands) << c.name;
        EXPECT_EQ(printer.printerSession, c.printerAfter) << c.name;
        // Whatever the outcome, release leaves no local session id and leaves sessions enabled.
        EXPECT_EQ(printer.sessionId(), 0) << c.name;
        EXPECT_TRUE(printer.sessionsEnabled()) << c.name;
        // Without a reservation and without force, release answers false without even reading the
        // status.
        if (!c.reserveFirst && !c.force) {
            EXPECT_EQ(printer.reads, readsBefore) << c.name;
        }
    }
}

TEST_F(Session, ForcedReleaseOfAnotherClientsSessionWithoutOwningOne) {
    io.printerSession = 77;
    // A forced release sends Psid;0 even though this client never reserved, and frees the session
    // another client held.
    EXPECT_TRUE(io.release(true));
    EXPECT_EQ(io.commands, (Commands{"Psid;0;45"}));
    EXPECT_EQ(io.printerSession, 0);
    EXPECT_TRUE(io.sessionsEnabled());
}

TEST_F(Session, RefusedReleaseAnswersFalse) {
    ASSERT_EQ(io.reserve(9, false), 9);
    io.acceptSessions = false;
    // A refused release answers false but still drops the local session id.
    EXPECT_FALSE(io.release(false));
    EXPECT_EQ(io.commands, (Commands{"Psid;9;45", "Psid;0;45"}));
    EXPECT_EQ(io.sessionId(), 0);
}

} // namespace
