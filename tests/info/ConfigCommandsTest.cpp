// Configuration commands: the texts they send, how replies become results,
// the records of unknown values, magnetic tracks and the bounded reset.
#include "InfoFixture.h"

#include "io/MagneticTracks.h"

#include <cstring>

using namespace qorvan;
using namespace qorvan::test;

// Each case traces one call. The rejection flag picks the prefix: "Pcrm" when true, "Pcem" when
// false. The mode picks the letter, and the letter can differ by flag: mode 8 sends "Pcrm;D" with
// rejection but "Pcem;R" without, and mode 1 is the reverse. Modes 3 and 0 both send "-". A
// refused mode returns false before anything is written: 2 or 16 under either flag, or 32 with
// rejection.
TEST_F(InfoTest, ExitModeCommands) {
    struct Case {
        int mode;
        bool rejection;
        const char* command; // null: nothing is sent
        bool result;
    } cases[] = {
        {8, true, "Pcrm;D", true},  {8, false, "Pcem;R", true},  {1, true, "Pcrm;R", true},
        {1, false, "Pcem;D", true}, {256, true, "Pcrm;L", true}, {32, false, "Pcem;N", true},
        {3, false, "Pcem;-", true}, {0, true, "Pcrm;-", true},   {2, false, nullptr, false},
        {2, true, nullptr, false},  {16, false, nullptr, false}, {16, true, nullptr, false},
        {32, true, nullptr, false},
    };
    for (const Case& c : cases) {
        // Cleared each round so the comparison sees only this call's commands, not those of the
        // previous case.
        io->commands.clear();
        EXPECT_EQ(c.result, connection.setCardExitMode(c.mode, c.rejection)) << c.mode;
        // A null command means the mode is refused, so the check is that no command at all went
        // out, not even an empty one.
        if (c.command) {
            EXPECT_EQ(std::vector<std::string>{c.command}, io->commands) << c.mode;
        } else {
            EXPECT_TRUE(io->commands.empty()) << c.mode;
        }
    }
}

// Only the exact reply "OK" counts: a leading space, a truncated reply or lower case all fail. All
// three setters get the same reply each round to show they follow this rule.
TEST_F(InfoTest, CommandsNeedExactlyOk) {
    struct Case {
        const char* reply;
        bool accepted;
    } cases[] = {{"OK", true}, {"ERR", false}, {" OK", false}, {"O", false}, {"ok", false}};
    for (const Case& c : cases) {
        // Answers are keyed by the exact command text, which the other tables fix. Exit mode 8
        // without rejection sends "Pcem;R", insertion mode 16 sends "Pcim;B" and move 2 sends
        // "Sie".
        io->answers = {{"Pcem;R", c.reply}, {"Pcim;B", c.reply}, {"Sie", c.reply}};
        EXPECT_EQ(c.accepted, connection.setCardExitMode(8, false)) << c.reply;
        EXPECT_EQ(c.accepted, connection.setCardInsertionMode(16)) << c.reply;
        EXPECT_EQ(c.accepted, connection.moveCard(2)) << c.reply;
    }
}

// Each single-bit mode from 1 to 64 maps to one letter. Mode 3 sets two bits and matches none, so
// it sends "Pcim;" with no letter, yet the call still returns true.
TEST_F(InfoTest, InsertionModeLetters) {
    struct Case {
        int mode;
        const char* command;
    } cases[] = {{1, "Pcim;F"},  {2, "Pcim;M"},  {4, "Pcim;C"},  {8, "Pcim;I"},
                 {16, "Pcim;B"}, {32, "Pcim;N"}, {64, "Pcim;R"}, {3, "Pcim;"}};
    for (const Case& c : cases) {
        io->commands.clear();
        EXPECT_TRUE(connection.setCardInsertionMode(c.mode));
        EXPECT_EQ(std::vector<std::string>{c.command}, io->commands);
    }
}

// The mode is read from the single letter between parentheses, wherever they sit, so "mode (F)
// set" yields 1. Two letters or a missing parenthesis fail without an error record. One unknown
// letter fails and records the command and reply. The letter tables differ by command: "(D)" gives
// 8 from "Rcrm" but 1 from "Rcem". "(R)", which is sent for insertion mode 64, is not accepted
// back from "Rcim".
TEST_F(InfoTest, ReadingModesBack) {
    struct Case {
        const char* command;
        const char* reply;
        bool rejection;
        bool result;
        int mode;
        const char* record; // second error record, or null for none
    } cases[] = {
        {"Rcim", "(B)", false, true, 16, nullptr},
        {"Rcim", "mode (F) set", false, true, 1, nullptr},
        {"Rcim", "(R)", false, false, -7, "  Rcim=(R)"},
        {"Rcim", "(Z)", false, false, -7, "  Rcim=(Z)"},
        {"Rcim", "(BX)", false, false, -7, nullptr},
        {"Rcim", "(B", false, false, -7, nullptr},
        {"Rcim", "B)", false, false, -7, nullptr},
        {"Rcrm", "(D)", true, true, 8, nullptr},
        {"Rcem", "(D)", false, true, 1, nullptr},
        {"Rcem", "(K)", false, true, 128, nullptr},
        {"Rcrm", "(N)", true, false, -7, "  Rcrm=(N)"},
        {"Rcem", "(F)", false, false, -7, "  Rcrm=(F)"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so each case sees only its own records.
        LogFileCapture log;
        io->answers = {{c.command, c.reply}};
        // Sentinel: every failing case expects it still to be -7, so a failed read leaves the
        // output alone.
        int mode = -7;
        const bool result = std::strcmp(c.command, "Rcim") == 0
                                ? connection.getCardInsertionMode(mode)
                                : connection.getCardExitMode(mode, c.rejection);
        EXPECT_EQ(c.result, result) << c.command << " " << c.reply;
        EXPECT_EQ(c.mode, mode) << c.command << " " << c.reply;
        // Only whether the fixed message appears is compared here; the case's own record text is
        // checked just below.
        const bool recorded = log.contains("invalid card insertion mode received by the printer");
        EXPECT_EQ(c.record != nullptr, recorded) << log.text();
        if (c.record) {
            EXPECT_TRUE(log.contains(c.record)) << log.text();
        }
    }
}

// The reply is parsed as a whole number, and only the values listed here are accepted. A trailing
// space is tolerated but a trailing letter is not. Unlike the mode getters, every failure writes
// -1 into the output, and an empty reply is recorded the same way as a failed exchange.
TEST_F(InfoTest, ErrorManagement) {
    struct Case {
        const char* reply;
        bool result;
        int value;
        const char* record;
    } cases[] = {
        {"0", true, 0, nullptr},
        {"2", true, 2, nullptr},
        {"38", true, 38, nullptr},
        {"5", false, -1, "unknown error management value: 5"},
        {"junk", false, -1, "unknown error management value: junk"},
        {"", false, -1, "error getting error management value"},
        {"2x", false, -1, "unknown error management value: 2x"},
        {"38 ", true, 38, nullptr},
    };
    for (const Case& c : cases) {
        LogFileCapture log;
        io->answers = {{"Rem;1", c.reply}};
        // Starting at 99 shows the output is overwritten on both paths: with the value on success
        // and with -1 on failure.
        int value = 99;
        EXPECT_EQ(c.result, connection.getErrorManagement(value)) << c.reply;
        EXPECT_EQ(c.value, value) << c.reply;
        if (c.record) {
            EXPECT_TRUE(log.contains(c.record)) << log.text();
        }
    }

    LogFileCapture log;
    // Here the exchange itself fails, as opposed to the unknown replies above.
    io->failing = {"Rem;1"};
    int value = 99;
    EXPECT_FALSE(connection.getErrorManagement(value));
    EXPECT_EQ(-1, value);
    EXPECT_TRUE(log.contains("error getting error management value")) << log.text();

    // The setter accepts fewer values than the getter. 38 is refused and recorded before anything
    // is sent, while 2 goes out as "Pem;2".
    io->commands.clear();
    EXPECT_FALSE(connection.setErrorManagement(38));
    EXPECT_TRUE(io->commands.empty()) << "38 can be read but not set";
    EXPECT_TRUE(log.contains("can't set error management value: 38")) << log.text();
    EXPECT_TRUE(connection.setErrorManagement(2));
    EXPECT_EQ(std::vector<std::string>{"Pem;2"}, io->commands);
    // A reply other than "OK" to the set command makes it fail.
    io->answers = {{"Pem;0", "ERR"}};
    EXPECT_FALSE(connection.setErrorManagement(0));
}

// The movement is an index into the eight commands listed, in that order. -1 and 8 lie outside it,
// so they return false with nothing sent. runScs fails on a reply that is not accepted, here
// "BUSY".
TEST_F(InfoTest, CardMovesAndScs) {
    const char* commands[] = {"Si", "Sib", "Sie", "Sce", "Ser", "Sis", "Sic", "Siscan"};
    for (int movement = 0; movement < 8; ++movement) {
        io->commands.clear();
        EXPECT_TRUE(connection.moveCard(movement));
        EXPECT_EQ(std::vector<std::string>{commands[movement]}, io->commands);
    }
    io->commands.clear();
    EXPECT_FALSE(connection.moveCard(-1));
    EXPECT_FALSE(connection.moveCard(8));
    EXPECT_TRUE(io->commands.empty());
    EXPECT_TRUE(connection.runScs());
    io->answers = {{"Scs", "BUSY"}};
    EXPECT_FALSE(connection.runScs());
}

namespace {

// Builds tracks whose formats fall once inside 1 to 7 and twice outside it: track 1 gets 1, track
// 2 gets 0 and track 3 gets 8. strcpy needs each text to fit its slot together with its
// terminator.
MagneticTracks tracks(const char* t1, const char* t2, const char* t3) {
    MagneticTracks m;
    std::strcpy(m.tracks[0], t1);
    std::strcpy(m.tracks[1], t2);
    std::strcpy(m.tracks[2], t3);
    m.trackFormats[0] = 1;
    m.trackFormats[1] = 0;
    m.trackFormats[2] = 8;
    m.coercivity = 'H';
    return m;
}

} // namespace

// The format step sends "Pmc;" with the coercivity, then one "Pmt;<track>;<format>" per track,
// with "-" for a format outside 1 to 7. A refused "Pmc" gives -1 and a refused "Pmt" gives -2.
// readMagnetic and writeMagnetic return the same codes, so both run the format step first and stop
// when it fails.
TEST_F(InfoTest, MagneticFormatsSendADashOutsideOneToSeven) {
    MagneticTracks m = tracks("", "", "");
    EXPECT_EQ(0, connection.setMagneticFormat(m));
    EXPECT_EQ((std::vector<std::string>{"Pmc;H", "Pmt;1;1", "Pmt;2;-", "Pmt;3;-"}), io->commands);

    struct Case {
        const char* refused;
        int result;
    } cases[] = {{"Pmc;H", -1}, {"Pmt;2;-", -2}};
    for (const Case& c : cases) {
        // The answers are replaced each round, so only the named command is refused.
        io->answers = {{c.refused, "ERR"}};
        EXPECT_EQ(c.result, connection.setMagneticFormat(m)) << c.refused;
        EXPECT_EQ(c.result, connection.readMagnetic(m)) << c.refused;
        EXPECT_EQ(c.result, connection.writeMagnetic(m)) << c.refused;
    }
}

TEST_F(InfoTest, AnEmptyCoercivityIsLeftOutOfTheCommand) {
    // A NUL would end the command inside its frame: "Pmc;" goes alone.
    MagneticTracks m = tracks("", "", "");
    m.coercivity = '\0';
    EXPECT_EQ(0, connection.setMagneticFormat(m));
    EXPECT_EQ((std::vector<std::string>{"Pmc;", "Pmt;1;1", "Pmt;2;-", "Pmt;3;-"}), io->commands);
}

// Tracks are read in order with "Rmb;<n>". The reply "ERROR BLANK TRACK" on track 2 ends the read
// with -3, keeps track 1's data and never asks for track 3.
TEST_F(InfoTest, ReadMagneticStopsAtABlankTrack) {
    MagneticTracks m = tracks("", "", "");
    io->answers = {{"Rmb;1", "%B1234^DOE^?"}, {"Rmb;2", "ERROR BLANK TRACK"}};
    EXPECT_EQ(-3, connection.readMagnetic(m));
    EXPECT_STREQ("%B1234^DOE^?", m.tracks[0]) << "track 1 keeps its data";
    for (const auto& c : io->commands)
        EXPECT_NE("Rmb;3", c);

    // With every track answered, each reply is copied into its slot and the result is 0.
    io->answers = {{"Rmb;1", "A"}, {"Rmb;2", "B"}, {"Rmb;3", "C"}};
    EXPECT_EQ(0, connection.readMagnetic(m));
    EXPECT_STREQ("C", m.tracks[2]);
    // A refused "Smr" gives -4. A failed exchange on a track read gives -3, the same as a blank
    // track.
    io->answers = {{"Smr", "ERR"}};
    EXPECT_EQ(-4, connection.readMagnetic(m));
    // Answers are cleared so "Smr" is accepted again and only the failing track read decides the
    // result.
    io->answers.clear();
    io->failing = {"Rmb;3"};
    EXPECT_EQ(-3, connection.readMagnetic(m));
}

// After the four format commands, every track is sent as "Dm;<n>;<text>", empty ones included,
// followed by "Smw". A refused "Dm" gives -3 and a refused "Smw" gives -4.
TEST_F(InfoTest, WriteMagneticSendsEachTrackThenSmw) {
    MagneticTracks m = tracks("ABC", "", "0123");
    io->commands.clear();
    EXPECT_EQ(0, connection.writeMagnetic(m));
    const std::vector<std::string> expected = {"Pmc;H",    "Pmt;1;1", "Pmt;2;-",   "Pmt;3;-",
                                               "Dm;1;ABC", "Dm;2;",   "Dm;3;0123", "Smw"};
    EXPECT_EQ(expected, io->commands);

    // A slot filled to the brim without its NUL is sent up to its size.
    std::memset(m.tracks[1], 'Z', sizeof m.tracks[1]);
    io->commands.clear();
    EXPECT_EQ(0, connection.writeMagnetic(m));
    EXPECT_EQ("Dm;2;" + std::string(256, 'Z'), io->commands[5]);

    io->answers = {{"Dm;3;0123", "ERR"}};
    EXPECT_EQ(-3, connection.writeMagnetic(tracks("ABC", "", "0123")));
    io->answers = {{"Smw", "ERR"}};
    EXPECT_EQ(-4, connection.writeMagnetic(tracks("ABC", "", "0123")));
}

// With the mode flag set, reset returns false, sends nothing and clears the time-out flag, which
// starts true so the clearing can be seen.
TEST_F(InfoTest, ResetWithTheModeFlagSendsNothing) {
    bool timedOut = true;
    EXPECT_FALSE(connection.reset(true, 10, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(io->commands.empty());
}

// The scripted printer fails three reads after "Srs" and then answers again. Reset gets through
// that stop and the return, returns true and leaves the connection open.
TEST_F(InfoTest, ResetWaitsForTheStopAndTheReturn) {
    bool timedOut = true;
    EXPECT_TRUE(connection.reset(false, 10, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ("Srs", io->commands.front());
    EXPECT_TRUE(connection.isOpen());
}

TEST_F(InfoTest, ResetOfAPrinterThatNeverStopsIsBounded) {
    // With 0 failing reads, "Srs" starts no stop: the printer keeps answering, so reset waits for
    // a stop that never comes.
    io->readsWhileRestarting = 0;
    struct Case {
        int timeoutSeconds;
        int64_t boundMs;
    } cases[] = {{3, 3000}, {0, 120000}, {-5, 120000}};
    for (const Case& c : cases) {
        const int64_t start = clock.now();
        bool timedOut = false;
        EXPECT_FALSE(connection.reset(false, c.timeoutSeconds, &timedOut));
        EXPECT_TRUE(timedOut);
        EXPECT_GE(clock.now() - start, c.boundMs);
        EXPECT_LT(clock.now() - start, c.boundMs + 5000);
    }
    // A refused "Srs" makes reset fail and leaves timedOut false, which tells the two failures
    // apart.
    io->answers = {{"Srs", "ERR"}};
    bool timedOut = true;
    EXPECT_FALSE(connection.reset(false, 3, &timedOut));
    EXPECT_FALSE(timedOut) << "a refusal is not a time-out";
}
