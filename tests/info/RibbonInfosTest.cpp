// The ribbon record: the "Rrt;all" lines, the date text, the cache and the
// "ERR" answer that forgets it.
#include "InfoFixture.h"

#include "io/RibbonInfos.h"

using namespace qorvan;
using namespace qorvan::test;

// Lines end at "\n" with an optional "\r", and each holds a key, spaces and a value, so "qty
// 250" reads 250. Unknown keys such as "other" are ignored. The date is seconds since 1970 turned
// into UTC text: 1600000000 gives "2020-09-13T12:26:40 GMT".
TEST(RibbonReply, ReadsEveryKeyOfTheTable) {
    RibbonInfos infos;
    infos.parseReply("label YMCKO Gold\r\nzone EU\ntype 3\nqty   250\ncount 120\nprogress 52\n"
                     "ref R5F008\nk7 4411\ndate 1600000000\nqorsn A12345\nm3 77AA\nother 5\n");
    EXPECT_EQ("YMCKO Gold", infos.description);
    EXPECT_EQ("EU", infos.zone);
    EXPECT_EQ(3, infos.type);
    EXPECT_EQ(250, infos.capacity);
    EXPECT_EQ(120, infos.remaining);
    EXPECT_EQ(52, infos.progress);
    EXPECT_EQ("R5F008", infos.productCode);
    EXPECT_EQ(4411, infos.batchNumber);
    EXPECT_EQ("2020-09-13T12:26:40 GMT", infos.buildAt);
    EXPECT_EQ("A12345", infos.serialNumber);
    EXPECT_EQ("77AA", infos.internalCode);
}

// A key with no value leaves its field at its default: capacity 0, buildAt empty, and type -1 in
// every case. A date that is not a number, overflows, or falls in no representable year leaves
// buildAt empty. A negative date works: -86400 is one day before 1970. A number followed by
// letters keeps its leading digits, so "qty 12abc" gives 12.
TEST(RibbonReply, LinesWithoutValuesOrWithOddDatesChangeNothing) {
    struct Case {
        const char* reply;
        int32_t capacity;
        const char* buildAt;
    } cases[] = {
        {"date 0", 0, "1970-01-01T00:00:00 GMT"},
        {"qty", 0, ""},
        {"qty ", 0, ""},
        {"qty\r\ndate\n", 0, ""},
        {"date soon", 0, ""},
        {"date 99999999999999999999", 0, ""},
        {"date 9223372036854775807", 0, ""}, // no calendar year holds it
        {"date -86400", 0, "1969-12-31T00:00:00 GMT"},
        {"qty 12abc", 12, ""},
    };
    for (const Case& c : cases) {
        RibbonInfos infos;
        infos.parseReply(c.reply);
        EXPECT_EQ(c.capacity, infos.capacity) << c.reply;
        EXPECT_EQ(c.buildAt, infos.buildAt) << c.reply;
        EXPECT_EQ(-1, infos.type) << c.reply;
    }
}

// Fixed-seed linear congruential bytes, up to 119 per round, make the run repeatable. The test
// passes if neither parse crashes; the second parse pushes each text through the date path.
TEST(RibbonReply, SurvivesGarbage) {
    uint32_t seed = 99;
    std::string text;
    for (int round = 0; round < 3000; ++round) {
        seed = seed * 1103515245u + 12345u;
        text.resize(seed % 120);
        for (char& ch : text) {
            seed = seed * 1103515245u + 12345u;
            ch = static_cast<char>(seed >> 16);
        }
        RibbonInfos infos;
        infos.parseReply(text);
        infos.parseReply("date " + text);
    }
    SUCCEED();
}

// The parsed record is stored as text: a missing type is stored as "-1" and date 0 as its 1970
// text. When the exchange then fails, even a forced get returns the stored ribbon.
TEST_F(InfoTest, RibbonIsCachedAndReadBackWhenThePrinterIsSilent) {
    io->answers = {{"Rrt;all", "label Gold\nqty 250\ndate 0\n"}};
    RibbonInfos infos;
    ASSERT_TRUE(connection.getRibbonInfos(infos, false));
    EXPECT_EQ("Gold", infos.description);

    qorcore::QorvanKeyValueBuffer stored;
    ASSERT_TRUE(EmulatedPrinters::stored(u"Desk", u"RibbonInfos", stored));
    EXPECT_EQ("Gold", stored.get("description"));
    EXPECT_EQ("250", stored.get("capacity"));
    EXPECT_EQ("-1", stored.get("type"));
    EXPECT_EQ("1970-01-01T00:00:00 GMT", stored.get("buildAt"));

    // No reply: the last known ribbon.
    io->failing = {"Rrt;all"};
    RibbonInfos later;
    ASSERT_TRUE(connection.getRibbonInfos(later, true));
    EXPECT_EQ("Gold", later.description);
    EXPECT_EQ(250, later.capacity);
    EXPECT_EQ(-1, later.type);
}

// A reply starting with "ERR" resets the record, makes the get fail and clears the store;
// fetchRibbonInfos reports it as -3. Afterwards, a supervised get without force finds nothing
// stored, fails and sends nothing.
TEST_F(InfoTest, ErrClearsTheCacheAndTheSupervisedReadFailsAfterwards) {
    io->answers = {{"Rrt;all", "label Gold\nqty 250\n"}};
    RibbonInfos infos;
    ASSERT_TRUE(connection.getRibbonInfos(infos, true));

    io->answers["Rrt;all"] = "ERR no ribbon";
    EXPECT_FALSE(connection.getRibbonInfos(infos, true));
    EXPECT_EQ(-1, infos.type);
    EXPECT_EQ("", infos.description);
    EXPECT_EQ(-3, connection.fetchRibbonInfos(infos));

    io->supervised = true;
    io->commands.clear();
    EXPECT_FALSE(connection.getRibbonInfos(infos, false));
    EXPECT_TRUE(io->commands.empty()) << "a supervised read without force asks nothing";
}

// Result codes of fetchRibbonInfos: -2 when the exchange fails and -11 when no session is
// accepted. A forced get then fails too.
TEST_F(InfoTest, RibbonResultCodes) {
    RibbonInfos infos;
    io->failing = {"Rrt;all"};
    EXPECT_EQ(-2, connection.fetchRibbonInfos(infos));
    io->failing.clear();
    io->acceptSessions = false;
    EXPECT_EQ(-11, connection.fetchRibbonInfos(infos));
    EXPECT_FALSE(connection.getRibbonInfos(infos, true)) << "no fallback without a session";
}
