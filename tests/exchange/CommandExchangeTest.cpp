// The command exchange of QorConnectionIo, driven through a scripted
// transport so that replies, failures and time-outs can be forced exactly.

#include "fakes/FakeClock.h"
#include "fakes/LogCapture.h"
#include "fakes/ScriptedConnectionIo.h"
#include "io/QorHwStatus.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using qorvan::QorConnectionIo;
using qorvan::test::FakeClock;
using qorvan::test::LogCapture;
using qorvan::test::ScriptedConnectionIo;

namespace {

// Each test gets a fake clock, so sleeps and time-outs take no real time and give exact numbers.
// It also gets a log capture and a scripted transport whose URI appears in every expected log
// record.
class CommandExchange : public ::testing::Test {
protected:
    FakeClock clock;
    LogCapture log;
    ScriptedConnectionIo io{"fake://printer"};
    char reply[256];

    // Turns the recorded writes into their sizes, so a test can compare how a transfer was cut
    // into pieces.
    static std::vector<size_t> sizes(const std::vector<std::string>& writes) {
        std::vector<size_t> out;
        for (const auto& w : writes)
            out.push_back(w.size());
        return out;
    }
};

// The frame is ESC, the command and CR in a single write of 5 bytes for "Rfv", followed by a
// separate one-byte zero write. The result is the reply length, 6 for "V2.1.0".
TEST_F(CommandExchange, RfvIsFramedInOneWriteFollowedByTheZeroByte) {
    io.answers["Rfv"] = "V2.1.0";
    const int n = io.sendCommand("Rfv", reply, sizeof reply, 5000);
    EXPECT_EQ(n, 6);
    EXPECT_STREQ(reply, "V2.1.0");
    ASSERT_EQ(io.writes.size(), 2u);
    EXPECT_EQ(io.writes[0], std::string("\x1bRfv\r"));
    EXPECT_EQ(io.writes[1], std::string(1, '\0'));
    // The reply is read no earlier than 50 ms after the write.
    EXPECT_GE(clock.slept(), QorConnectionIo::kReplyDelayMs);
    EXPECT_EQ(log.count("write: _uri=fake://printer: size=5, timeout=5000"), 1) << log.dump();
    EXPECT_EQ(log.count("write: _uri=fake://printer: n=5"), 1);
}

// Given an explicit length, the command's NUL, ESC and CR bytes go out unchanged inside the frame.
// The 2 matches the reply length other tests get when no answer is set.
TEST_F(CommandExchange, BinaryCommandKeepsItsBytes) {
    const char command[] = {'D', 'f', ';', '\0', '\x1b', '\r', 'x'};
    ASSERT_EQ(io.sendCommand(command, sizeof command, reply, sizeof reply, 1000), 2);
    EXPECT_EQ(io.writes[0], std::string("\x1b") + std::string(command, sizeof command) + "\r");
}

// Each invalid reply buffer or size fails with -1 and exactly one error record, and nothing
// reaches the transport.
TEST_F(CommandExchange, BadArgumentsWriteNothing) {
    struct Case {
        const char* command;
        char* reply;
        int replyMaxSize;
        const char* record;
    } cases[] = {
        {"Rfv", nullptr, 64, "bad arguments: reply=NULL or replyMaxSize <= 0"},
        {"Rfv", reply, 0, "bad arguments: reply=NULL or replyMaxSize <= 0"},
        {"Rfv", reply, -3, "bad arguments: reply=NULL or replyMaxSize <= 0"},
    };
    // The log is cleared per case, so each count sees only that case's record.
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(io.sendCommand(c.command, c.reply, c.replyMaxSize, 1000), -1);
        EXPECT_EQ(log.count(std::string("sendCommand: _uri=fake://printer: ") + c.record,
                            qorcore::PrioError),
                  1)
            << log.dump();
    }
    // A null command with a length would be read from nowhere; without one
    // (or as a text) it would go out as an empty frame.
    log.clear();
    // A null command, with or without a length or as text, and a negative length all produce the
    // same error record, counted four times.
    EXPECT_EQ(io.sendCommand(nullptr, 5, reply, sizeof reply, 1000), -1);
    EXPECT_EQ(io.sendCommand(nullptr, 0, reply, sizeof reply, 1000), -1);
    EXPECT_EQ(io.sendCommand(nullptr, reply, sizeof reply, 1000), -1);
    EXPECT_EQ(io.sendCommand("Rfv", -1, reply, sizeof reply, 1000), -1);
    EXPECT_EQ(log.count("sendCommand: _uri=fake://printer: bad arguments: command=NULL or "
                        "commandLength < 0",
                        qorcore::PrioError),
              4)
        << log.dump();
    // A frame whose size does not fit the counts is never built.
    EXPECT_EQ(io.sendCommand("Rfv", INT_MAX - 1, reply, sizeof reply, 1000), -1);
    // The record's 2147483649 is the length plus three, a frame size above INT_MAX, so the call
    // fails with this record and builds no frame.
    EXPECT_EQ(log.count("sendCommand: _uri=fake://printer: error allocating 2147483649 bytes",
                        qorcore::PrioError),
              1)
        << log.dump();
    // None of the failing calls wrote or read anything.
    EXPECT_TRUE(io.writes.empty());
    EXPECT_EQ(io.reads, 0);
}

// With sessions off there is no guard read. 10000 bytes leave as 4096 + 4096 + 1808 and then the
// zero byte, and the caller's time-out reaches the transport.
TEST_F(CommandExchange, LongWriteGoesOutIn4096BytePiecesAndTheZeroByte) {
    io.setSessionsEnabled(false);
    const std::string data(10000, 'x');
    EXPECT_EQ(io.write(data.data(), static_cast<int>(data.size()), 700), 10000);
    EXPECT_EQ(sizes(io.writes), (std::vector<size_t>{4096, 4096, 1808, 1}));
    EXPECT_EQ(io.writes[3], std::string(1, '\0'));
    EXPECT_EQ(io.lastWriteTimeout, 700);
}

TEST_F(CommandExchange, LongCommandFrameGoesOutInThePiecesOfTheWholeFrame) {
    // The frame is sent without a copy of the command: its pieces and bytes
    // must be those of ESC + command + CR written as one block, also where
    // ESC or CR share a piece with the command or CR is a piece of its own.
    struct Case {
        int length;
        std::vector<size_t> pieces;
    } cases[] = {
        {0, {2, 1}},
        {1, {3, 1}},
        {4094, {4096, 1}},
        {4095, {4096, 1, 1}},
        {4096, {4096, 2, 1}},
        {8190, {4096, 4096, 1}},
        {10000, {4096, 4096, 1810, 1}},
    };
    // The frame is the command length plus 2 bytes. At 4094 it fills one 4096 piece exactly. At
    // 4095 the CR is a piece of its own. At 4096 the last command byte and CR form a 2-byte piece.
    // At 10000 the frame is 4096 + 4096 + 1810.
    for (const Case& c : cases) {
        ScriptedConnectionIo printer;
        printer.setSessionsEnabled(false);
        // Letters in a repeating pattern make any misplaced or dropped byte visible when the
        // pieces are joined and compared.
        std::string command(static_cast<size_t>(c.length), '\0');
        for (size_t i = 0; i < command.size(); ++i)
            command[i] = static_cast<char>('a' + i % 26);
        printer.sendCommand(command.data(), c.length, reply, sizeof reply, 1000);
        EXPECT_EQ(sizes(printer.writes), c.pieces) << c.length;
        std::string sent;
        for (const std::string& piece : printer.writes)
            sent += piece;
        EXPECT_EQ(sent, "\x1b" + command + "\r" + std::string(1, '\0')) << c.length;
    }
}

// failWrite is the index of the write that fails. After a failed data piece the rest are skipped,
// yet the zero byte is still written. Index 3 fails the zero byte itself.
TEST_F(CommandExchange, FailingPieceFailsTheWriteButTheZeroByteIsStillSent) {
    struct Case {
        int failWrite;
        std::vector<size_t> pieces;
    } cases[] = {
        {0, {4096, 1}},
        {1, {4096, 4096, 1}},
        {2, {4096, 4096, 1808, 1}},
        {3, {4096, 4096, 1808, 1}}, // the zero byte itself
    };
    const std::string data(10000, 'x');
    for (const Case& c : cases) {
        ScriptedConnectionIo failing;
        failing.setSessionsEnabled(false);
        failing.failWrite = c.failWrite;
        // The write reports -1 even in the case where every data piece went through and only the
        // zero byte failed.
        EXPECT_EQ(failing.write(data.data(), 10000, 0), -1) << c.failWrite;
        EXPECT_EQ(sizes(failing.writes), c.pieces) << c.failWrite;
        EXPECT_EQ(failing.writes.back(), std::string(1, '\0'));
    }
}

// A silent transport never answers. A zero or negative time-out becomes 30000 ms, and the command
// returns 0 with an empty reply and one time-out error record.
TEST_F(CommandExchange, NoReplyGivesZeroAfterTheTimeOutWithTheRecord) {
    struct Case {
        int timeout;
        int effective;
    } cases[] = {{0, 30000}, {-5, 30000}, {1200, 1200}};
    for (const Case& c : cases) {
        ScriptedConnectionIo quiet;
        quiet.setSessionsEnabled(false);
        quiet.silent = true;
        log.clear();
        // Filling the buffer with 'z' shows that an empty reply still writes the terminating NUL.
        std::memset(reply, 'z', sizeof reply);
        const int64_t start = clock.now();
        EXPECT_EQ(quiet.sendCommand("Rfv", reply, sizeof reply, c.timeout), 0);
        EXPECT_EQ(reply[0], 0);
        EXPECT_EQ(quiet.lastReadTimeout, c.effective);
        const int64_t elapsed = clock.now() - start;
        // The wait must pass the effective time-out, but by no more than 100 ms.
        EXPECT_GT(elapsed, c.effective);
        EXPECT_LE(elapsed, c.effective + 100);
        EXPECT_EQ(log.count("read: _uri=fake://printer: read timeout, timeout=" +
                                std::to_string(c.effective),
                            qorcore::PrioError),
                  1)
            << log.dump();
        // The raw read always asks for 1024 bytes, the transport's own reply buffer size, whatever
        // the caller's buffer.
        EXPECT_EQ(log.count("read: _uri=fake://printer: maxSize=1024, timeout=" +
                            std::to_string(c.effective)),
                  1);
    }
}

// Two empty reads come before the reply. The time is the 50 ms reply delay plus 10 ms for each of
// the three reads: 80 ms.
TEST_F(CommandExchange, LateReplyIsPolledEvery10Ms) {
    io.setSessionsEnabled(false);
    io.queueReadResult(0);
    io.queueReadResult(0);
    io.queueRead(ScriptedConnectionIo::reply("LATE", ""));
    const int64_t start = clock.now();
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), 4);
    EXPECT_STREQ(reply, "LATE");
    EXPECT_EQ(io.reads, 3);
    EXPECT_EQ(clock.now() - start, 50 + 3 * 10);
}

// A negative raw read result is handed straight back after one read, with no retry.
TEST_F(CommandExchange, RawReadErrorIsReturned) {
    io.setSessionsEnabled(false);
    io.queueReadResult(-4);
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), -4);
    EXPECT_EQ(io.reads, 1);
}

// A second command must not see the earlier "OLD" reply again. After one empty read it gets "NEW".
TEST_F(CommandExchange, ReadDoesNotTakeAnEarlierReplyForANewOne) {
    io.setSessionsEnabled(false);
    io.answers["Rfv"] = "OLD";
    ASSERT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), 3);
    // The next raw read delivers nothing at first.
    io.queueReadResult(0);
    io.queueRead(ScriptedConnectionIo::reply("NEW", ""));
    EXPECT_EQ(io.sendCommand("Rck", reply, sizeof reply, 1000), 3);
    EXPECT_STREQ(reply, "NEW");
}

// The raw read fills all 1024 bytes without a NUL. The copy is min(replyMaxSize - 1, 1024) bytes
// plus a NUL: 16 gives 15, 1025 and 2000 give 1024, and 1 gives only the NUL.
TEST_F(CommandExchange, ReplyCopyStaysWithinBothBuffers) {
    // A raw read that fills the whole reply buffer without any NUL.
    const std::string full(QorConnectionIo::kReplyBufferSize, 'A');
    struct Case {
        int replyMaxSize;
        int expected;
    } cases[] = {{1, 0}, {2, 1}, {16, 15}, {1024, 1023}, {1025, 1024}, {2000, 1024}};
    for (const Case& c : cases) {
        ScriptedConnectionIo printer;
        printer.setSessionsEnabled(false);
        printer.queueRead(full);
        // Eight '#' bytes past replyMaxSize reveal any write beyond the stated size.
        std::vector<char> out(static_cast<size_t>(c.replyMaxSize) + 8, '#');
        EXPECT_EQ(printer.sendCommand("Rfv", out.data(), c.replyMaxSize, 1000), c.expected)
            << c.replyMaxSize;
        EXPECT_EQ(out[static_cast<size_t>(c.expected)], '\0');
        EXPECT_EQ(std::string(out.data()), std::string(static_cast<size_t>(c.expected), 'A'));
        // Nothing past replyMaxSize is touched.
        for (size_t i = static_cast<size_t>(c.replyMaxSize); i < out.size(); ++i)
            EXPECT_EQ(out[i], '#') << c.replyMaxSize << " at " << i;
    }
}

// With replyMaxSize 4, "12345" is cut to "123" plus its NUL. The status block after the text is
// still taken (cfg 1, err 4), and reply[4] is left alone.
TEST_F(CommandExchange, ReplyTextStopsAtItsNul) {
    io.setSessionsEnabled(false);
    io.queueRead(
        ScriptedConnectionIo::reply("12345", ScriptedConnectionIo::statusBlock(1, 2, 3, 4, 0)));
    std::memset(reply, '#', sizeof reply);
    EXPECT_EQ(io.sendCommand("Rsn", reply, 4, 1000), 3);
    EXPECT_STREQ(reply, "123");
    EXPECT_EQ(reply[4], '#');
    EXPECT_EQ(io.status().cfg, 1u);
    EXPECT_EQ(io.status().err, 4u);
}

// With the printer's session held by id 77, every command and data write returns -10 without
// writing, and the transport has no session.
TEST_F(CommandExchange, SessionHeldElsewhereRefusesEveryCommand) {
    io.printerSession = 77;
    for (const char* command : {"Rfv", "Echo;Ready", "Psid;0;45"}) {
        EXPECT_EQ(io.sendCommand(command, reply, sizeof reply, 1000), -10) << command;
    }
    const std::string data(5000, 'd');
    EXPECT_EQ(io.write(data.data(), 5000, 1000), -10);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_FALSE(io.hasSession());
}

// The first command reads status for the guard and then the reply: 2 reads. The second uses the
// status from that reply's block and reads only its reply: 3. After kStatusFreshMs the guard reads
// status again: 5.
TEST_F(CommandExchange, WriteGuardUsesAFreshStatusWithoutReadingAgain) {
    ASSERT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), 2);
    // One status read for the guard and one read of the reply.
    EXPECT_EQ(io.reads, 2);
    // The reply's block is less than 250 ms old: no new status read.
    ASSERT_EQ(io.sendCommand("Rck", reply, sizeof reply, 1000), 2);
    EXPECT_EQ(io.reads, 3);
    clock.advance(QorConnectionIo::kStatusFreshMs);
    ASSERT_EQ(io.sendCommand("Rsn", reply, sizeof reply, 1000), 2);
    EXPECT_EQ(io.reads, 5);
}

// When the guard cannot read the status, the command fails with -1 before writing, and a debug
// record shows the refresh attempt.
TEST_F(CommandExchange, UnreadableStatusForTheGuardFailsWithoutWriting) {
    io.readFails = true;
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), -1);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_EQ(log.count("readStatus: _uri=fake://printer: refreshing status", qorcore::PrioDebug),
              1);
}

// Each reply is taken (result 0). statusInReplies is true only when the latest reply carried a
// status block, and the last block sets the session id to 3.
TEST_F(CommandExchange, StatusInRepliesFollowsTheReplies) {
    struct Step {
        std::string bytes;
        int result;
        bool inReplies;
    } steps[] = {
        {ScriptedConnectionIo::reply("OK", ""), 0, false},
        {ScriptedConnectionIo::reply("OK", ScriptedConnectionIo::statusBlock(0, 0x80, 0, 0, 0)), 0,
         true},
        {std::string("OK\0", 3), 0, false},
        {ScriptedConnectionIo::reply("", ScriptedConnectionIo::statusBlock(0, 0, 0, 0, 3)), 0,
         true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(io.setReplyStatus(s.bytes.data(), static_cast<int>(s.bytes.size())), s.result);
        EXPECT_EQ(io.statusInReplies(), s.inReplies) << s.bytes.size();
    }
    EXPECT_EQ(io.status().sessionId, 3);
}

// A null buffer, a zero size and a corrupted block length are each rejected with -1, and the
// status time stays 0.
TEST_F(CommandExchange, RejectedOrMissingBlockLeavesTheStatusTime) {
    std::string bad =
        ScriptedConnectionIo::reply("OK", ScriptedConnectionIo::statusBlock(0, 0, 0, 0, 0));
    bad[5] = 0x11; // the block's length byte
    EXPECT_EQ(io.setReplyStatus(nullptr, 10), -1);
    EXPECT_EQ(io.setReplyStatus(bad.data(), 0), -1);
    EXPECT_EQ(io.setReplyStatus(bad.data(), static_cast<int>(bad.size())), -1);
    EXPECT_EQ(io.statusTime(), 0);
    EXPECT_FALSE(io.isStatusFresh());
}

// The status counts as fresh while it is less than 250 ms old: fresh after 249 ms, stale at 250.
TEST_F(CommandExchange, StatusIsFreshFor249MsOnly) {
    EXPECT_FALSE(io.isStatusFresh());
    const std::string ok =
        ScriptedConnectionIo::reply("", ScriptedConnectionIo::statusBlock(0, 0, 0, 0, 0));
    ASSERT_EQ(io.setReplyStatus(ok.data(), static_cast<int>(ok.size())), 0);
    EXPECT_EQ(io.statusTime(), clock.now());
    EXPECT_TRUE(io.isStatusFresh());
    clock.advance(249);
    EXPECT_TRUE(io.isStatusFresh());
    clock.advance(1);
    EXPECT_FALSE(io.isStatusFresh());
}

// A status text renews the time only when it is taken: after a rejected one
// the words at hand are not fresh.
TEST_F(CommandExchange, TextStatusRenewsTheTimeOnlyWhenTaken) {
    EXPECT_FALSE(io.setTextStatus("123", "0"));
    EXPECT_EQ(io.statusTime(), 0);
    EXPECT_FALSE(io.isStatusFresh());
    clock.advance(500);
    // A 32-digit text is taken: its words set inf to 2, the second argument sets session 4, and
    // the time is renewed.
    EXPECT_TRUE(io.setTextStatus("00000000000000020000000000000000", "4"));
    EXPECT_EQ(io.statusTime(), clock.now());
    EXPECT_EQ(io.status().inf, 2u);
    EXPECT_EQ(io.status().sessionId, 4);
    clock.advance(100);
    // A 16-digit text is rejected, so the time stays at the earlier take, 100 ms back.
    EXPECT_FALSE(io.setTextStatus("0000000000000003", "5"));
    EXPECT_EQ(io.statusTime(), clock.now() - 100);
    EXPECT_EQ(io.status().inf, 2u) << "a rejected text leaves the words alone";
}

// "Rtp" names map to a model and brand, and unknown names give 0. brand() and model() each run
// once, so a known printer is asked once and an unknown one twice.
TEST_F(CommandExchange, IdentificationAsksRtpUntilItKnowsThePrinter) {
    struct Case {
        const char* reply;
        int model;
        int brand;
    } cases[] = {{"Narvo100", 21, 2}, {"Orlan", 3, 1}, {"Nobody", 0, 0}};
    for (const Case& c : cases) {
        ScriptedConnectionIo printer;
        printer.answers["Rtp"] = c.reply;
        EXPECT_EQ(printer.brand(), c.brand) << c.reply;
        EXPECT_EQ(printer.model(), c.model) << c.reply;
        // A known printer is asked once; an unknown one on every call.
        const size_t asked = c.model != 0 ? 1u : 2u;
        EXPECT_EQ(printer.commands, std::vector<std::string>(asked, "Rtp")) << c.reply;
    }
}

// With no reply at all, model and brand both stay 0.
TEST_F(CommandExchange, UnansweredIdentificationKeepsZero) {
    io.readFails = true;
    EXPECT_EQ(io.model(), 0);
    EXPECT_EQ(io.brand(), 0);
}

// With sessions disabled the transport always has a session. With sessions enabled it has one only
// after reserve returns the requested id 12.
TEST_F(CommandExchange, HasSessionTable) {
    struct Case {
        bool sessionsEnabled;
        uint16_t printerSession;
        bool reserveFirst;
        bool expected;
    } cases[] = {
        {false, 0, false, true},
        {true, 0, false, false},
        {true, 0, true, true},
    };
    for (const Case& c : cases) {
        ScriptedConnectionIo printer;
        printer.setSessionsEnabled(c.sessionsEnabled);
        printer.printerSession = c.printerSession;
        if (c.reserveFirst) {
            ASSERT_EQ(printer.reserve(12, false), 12);
        }
        EXPECT_EQ(printer.hasSession(), c.expected);
    }
}

// getState returns true in all three cases. inf 0x02 gives major 1, minor 45 and connectivity
// 0x02. A failed status read gives 0/1 and connectivity 0x12. Without status blocks it gives minor
// 4 and connectivity 0x03.
TEST_F(CommandExchange, StateFollowsTheStatusRead) {
    int major = -1;
    int minor = -1;
    io.inf = 0x02; // updating firmware
    EXPECT_TRUE(io.getState(major, minor, 1000));
    EXPECT_EQ(minor, 45);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(io.status().connectivity, 0x02u);

    io.readFails = true;
    EXPECT_TRUE(io.getState(major, minor, 1000));
    EXPECT_EQ(minor, 1); // offline
    EXPECT_EQ(major, 0);
    EXPECT_EQ(io.status().connectivity, 0x12u);

    io.readFails = false;
    io.statusBlocks = false;
    EXPECT_TRUE(io.getState(major, minor, 1000));
    EXPECT_EQ(minor, 4); // status disabled
    EXPECT_EQ(io.status().connectivity, 0x03u);
}

} // namespace
