// Card counters: the warranty arithmetic, its bad-format paths and the
// readers of the counter replies.
#include "InfoFixture.h"

#include "io/CleaningInfos.h"

#include <algorithm>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// One row per reply scenario: the two scripted replies, whether "Rco;r" must be sent, the expected
// counts, and the expected log record.
struct CounterCase {
    const char* name;
    const char* warranty; // reply of "Rco;s;1"
    const char* cleaning; // reply of "Rco;r"
    bool cleaningSent;    // "Rco;r" is asked
    int32_t atLastCleaning;
    int32_t cardCount;
    int32_t beforeWarrantyLost;
    const char* record; // error record expected, or null
};

// In the rows with a malformed warranty reply, "Rco;r" is not sent, and the expected `cardCount`
// (2000) and before-warranty-lost value (300) equal the fixed "Rco;c" and "Rco;clp" answers.
// "badCleaning" expects the example row's -500 but a zero count at the last cleaning.
const CounterCase kCounterCases[] = {
    {"example", "1000 200 ", "1500 ", true, 500, 1500, -500, nullptr},
    {"noTrailingSpace", "1000 200", "1500 ", false, 0, 2000, 300,
     "bad format for reply of 'Rco;s;1' -> '1000 200'"},
    {"extraText", "1000 200 x", "1500 ", false, 0, 2000, 300,
     "bad format for reply of 'Rco;s;1' -> '1000 200 x'"},
    {"negative", "-1000 200 ", "1500 ", false, 0, 2000, 300, "bad format for reply of 'Rco;s;1'"},
    {"badCleaning", "1000 200 ", "15x0", true, 0, 2000, -500, "error with 'Rco;r' -> '15x0'"},
    {"hugeNumbers", "99999999999999999999 1 ", "1 ", false, 0, 2000, 300,
     "bad format for reply of 'Rco;s;1'"},
    {"clampedArithmetic", "0 4000000000 ", "0 ", true, 0, 2000, INT32_MAX, nullptr},
    {"largestWarrantyCount", "0 9223372036854775807 ", "0 ", true, 0, 2000, INT32_MAX, nullptr},
    {"largestBothCounts", "9223372036854775807 9223372036854775807 ", "9223372036854775807 ", true,
     0, 2000, 300, nullptr},
};

class Counters : public InfoTest, public ::testing::WithParamInterface<CounterCase> {};

} // namespace

TEST_P(Counters, ComputesWarrantyAndCleaningCounts) {
    const CounterCase& c = GetParam();
    LogFileCapture log;
    // Only the "Rco;s;1" and "Rco;r" replies vary per row; the other four answers are fixed.
    io->answers = {{"Rco;c", "2000"},     {"Rco;clp", "300"}, {"Rco;s;1", c.warranty},
                   {"Rco;r", c.cleaning}, {"Rco;n", "7"},     {"Rco;cnac", "3"}};
    io->inf = 0x00008000; // print head out of warranty

    CleaningInfos infos;
    ASSERT_TRUE(connection.fetchCleaningInfos(infos));
    EXPECT_EQ(2000, infos.totalCardCount);
    EXPECT_EQ(300, infos.cardCountBeforeWarning);
    EXPECT_EQ(c.atLastCleaning, infos.cardCountAtLastCleaning);
    EXPECT_EQ(c.cardCount, infos.cardCount);
    EXPECT_EQ(c.beforeWarrantyLost, infos.cardCountBeforeWarrantyLost);
    EXPECT_EQ(7, infos.regularCleaningCount);
    EXPECT_EQ(3, infos.advancedCleaningCount);
    EXPECT_FALSE(infos.printHeadUnderWarranty);

    const auto sent = io->printerCommands();
    // When "Rco;r" is expected, it must have been sent exactly once; otherwise not at all.
    EXPECT_EQ(c.cleaningSent, std::count(sent.begin(), sent.end(), "Rco;r") == 1);
    if (c.record) {
        EXPECT_TRUE(log.contains(c.record)) << log.text();
        // The record must also carry the connection's name.
        EXPECT_TRUE(log.contains("QorConnection")) << "records belong to the connection";
    } else {
        // Rows without an expected record check that neither kind of error message was logged.
        EXPECT_FALSE(log.contains("bad format")) << log.text();
        EXPECT_FALSE(log.contains("error with")) << log.text();
    }
}

// The row's name becomes the test's name, so a failing case is identified directly.
INSTANTIATE_TEST_SUITE_P(Replies, Counters, ::testing::ValuesIn(kCounterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoTest, CleaningFetchStopsAtTheFirstUnansweredCommand) {
    io->answers = {{"Rco;c", "2000"}};
    // "Rco;clp" gets no answer. The fetch fails but keeps the total it already read, and nothing
    // after the unanswered command is sent.
    io->failing = {"Rco;clp"};
    CleaningInfos infos;
    EXPECT_FALSE(connection.fetchCleaningInfos(infos));
    EXPECT_EQ(2000, infos.totalCardCount);
    const auto sent = io->printerCommands();
    EXPECT_EQ((std::vector<std::string>{"Rco;c", "Rco;clp"}), sent);
}

TEST_F(InfoTest, HeadUnderWarrantyWithoutTheInformationBit) {
    // Unlike the parameterized test, this one leaves `inf` alone, and the head counts as under
    // warranty.
    io->answers = {{"Rco;s;1", "1 1 "}, {"Rco;r", "1 "}};
    CleaningInfos infos;
    ASSERT_TRUE(connection.fetchCleaningInfos(infos));
    EXPECT_TRUE(infos.printHeadUnderWarranty);
}

TEST(CleaningReplies, ReadersSurviveGarbage) {
    // Every byte pattern must give an answer, never a crash or a throw.
    std::string text;
    // A fixed seed and linear congruential step make the 2000 inputs the same on every run, so a
    // failure reproduces.
    uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        seed = seed * 1103515245u + 12345u;
        // Lengths run from 0 to 39.
        text.resize(seed % 40);
        for (char& ch : text) {
            seed = seed * 1103515245u + 12345u;
            // The literal spells out a trailing "\0" as its 16th character, so `seed % 16` can
            // also pick embedded NUL bytes.
            ch = "0123456789 -+x\n\0"[seed % 16];
        }
        int64_t a = 0, b = 0, r = 0;
        // The results are ignored; the rounds only have to finish without crashing or throwing.
        CleaningInfos::parseWarrantyCounters(text, a, b);
        CleaningInfos::parseCleaningCounter(text, r);
    }
    int64_t a = 0, b = 0;
    // Exact-format checks: "0 0 " is accepted, while an empty reply and a doubled space are
    // rejected.
    EXPECT_TRUE(CleaningInfos::parseWarrantyCounters("0 0 ", a, b));
    EXPECT_FALSE(CleaningInfos::parseWarrantyCounters("", a, b));
    EXPECT_FALSE(CleaningInfos::parseWarrantyCounters("1  2 ", a, b));
}
