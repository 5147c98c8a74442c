// The printer record: options from the status words, capabilities by
// model, the commands of the fetch and the cache of the get.
#include "InfoFixture.h"

#include "io/Capabilities.h"
#include "io/CleaningInfos.h"
#include "io/PrinterInfos.h"

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Scripts the replies of the five identity queries and the two LCD queries. It replaces all
// answers, so any other answers must be added after it.
void answerIdentity(InfoPrinterIo& io) {
    io.answers = {{"Rtp;d", "108"}, {"Rfv", "F2126"},     {"Rsn", "SN0001"},   {"Rkn", "KIT-7"},
                  {"Rzp", "EU"},    {"Clcd;Rfv", "L301"}, {"Clcd;Rbmp", "G12"}};
}

} // namespace

// Each case sets one bit in one of the three status words. The loop counts all thirteen flags,
// hasJisMagEnc included, and expects exactly one to be set. hasMagEnc comes from either of two cfg
// bits, and no listed bit sets hasJisMagEnc. Member pointers let one loop test every flag.
TEST(PrinterOptions, EachFlagFromItsOwnBit) {
    struct Case {
        uint32_t cfg, ext0, ext1;
        bool PrinterInfos::*flag;
    } cases[] = {
        {0x00100000, 0, 0, &PrinterInfos::hasFlip},
        {0x00400000, 0, 0, &PrinterInfos::hasEthernet},
        {0x00800000, 0, 0, &PrinterInfos::hasWifi},
        {0, 0x00080000, 0, &PrinterInfos::hasLaminator},
        {0, 0, 0x00800000, &PrinterInfos::hasLaminator2},
        {0x00020000, 0, 0, &PrinterInfos::hasMagEnc},
        {0x00000040, 0, 0, &PrinterInfos::hasMagEnc},
        {0x00040000, 0, 0, &PrinterInfos::hasContactEnc},
        {0x00080000, 0, 0, &PrinterInfos::hasContactLessEnc},
        {0x00000200, 0, 0, &PrinterInfos::hasLcd},
        {0x00000002, 0, 0, &PrinterInfos::hasVarnoflect},
        {0x00000100, 0, 0, &PrinterInfos::hasLock},
        {0, 0x02000000, 0, &PrinterInfos::hasScanner},
    };
    for (const Case& c : cases) {
        PrinterInfos infos;
        infos.setOptions(c.cfg, c.ext0, c.ext1);
        EXPECT_TRUE(infos.*c.flag) << std::hex << c.cfg << " " << c.ext0 << " " << c.ext1;
        // Each bool adds 0 or 1, so set counts the flags that are on.
        int set = 0;
        for (bool PrinterInfos::*f :
             {&PrinterInfos::hasFlip, &PrinterInfos::hasEthernet, &PrinterInfos::hasWifi,
              &PrinterInfos::hasLaminator, &PrinterInfos::hasLaminator2, &PrinterInfos::hasMagEnc,
              &PrinterInfos::hasJisMagEnc, &PrinterInfos::hasContactEnc,
              &PrinterInfos::hasContactLessEnc, &PrinterInfos::hasLcd, &PrinterInfos::hasVarnoflect,
              &PrinterInfos::hasLock, &PrinterInfos::hasScanner})
            set += infos.*f;
        EXPECT_EQ(1, set) << "only one flag per bit";
    }
}

// Capabilities come from a table keyed by model, where 3 and 20 share a row, as do 18 and 19.
// Models not in the table, zero and negative ones included, give all zeros.
TEST(PrinterCapabilities, TableByModel) {
    struct Case {
        int model, insertion, ejection, rejection;
    } cases[] = {{2, 55, 45, 13},   {3, 39, 9, 9},     {20, 39, 9, 9},   {4, 38, 9, 9},
                 {8, 37, 137, 137}, {9, 61, 137, 137}, {18, 87, 13, 13}, {19, 87, 13, 13},
                 {21, 0, 0, 0},     {22, 0, 0, 0},     {0, 0, 0, 0},     {-5, 0, 0, 0}};
    for (const Case& c : cases) {
        const Capabilities caps = Capabilities::ofModel(c.model);
        EXPECT_EQ(c.insertion, caps.insertion) << c.model;
        EXPECT_EQ(c.ejection, caps.ejection) << c.model;
        EXPECT_EQ(c.rejection, caps.rejection) << c.model;
    }
}

// Five identity queries go out for every model; the two "Clcd" queries follow only when the status
// has the bit 0x200. The model comes from the connection, while modelId comes from the "Rtp;d"
// reply, so 9 and 108 coexist. The capabilities follow the model: 61, 137 and 137 for model 9.
TEST_F(InfoTest, FetchAsksTheIdentityAndTheLcdOnlyWithAnLcd) {
    answerIdentity(*io);
    struct Case {
        int model;
        uint32_t cfg;
        std::vector<std::string> commands;
        int32_t insertion, ejection, rejection;
    } cases[] = {
        {9, 0x40, {"Rtp;d", "Rfv", "Rsn", "Rkn", "Rzp"}, 61, 137, 137},
        {21, 0x200, {"Rtp;d", "Rfv", "Rsn", "Rkn", "Rzp", "Clcd;Rfv", "Clcd;Rbmp"}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        io->modelId = c.model;
        // The configuration word the scripted status reports; the option flags follow it.
        io->cfg = c.cfg;
        io->commands.clear();
        PrinterInfos infos;
        ASSERT_TRUE(connection.fetchInfos(infos)) << c.model;
        // printerCommands drops the "Psid;" reservation commands, leaving only the queries.
        EXPECT_EQ(c.commands, io->printerCommands()) << c.model;
        EXPECT_EQ(c.model, infos.model);
        EXPECT_EQ(1, infos.brand);
        EXPECT_EQ(108, infos.modelId);
        EXPECT_EQ("F2126", infos.firmwareVersion);
        EXPECT_EQ("SN0001", infos.serialNumber);
        EXPECT_EQ("KIT-7", infos.printHeadKitNumber);
        EXPECT_EQ("EU", infos.zone);
        EXPECT_EQ(c.cfg == 0x40, infos.hasMagEnc) << "bit 0x40 alone gives the encoder";
        EXPECT_EQ(c.cfg == 0x200, infos.hasLcd);
        EXPECT_EQ(c.cfg == 0x200 ? "L301" : "", infos.lcdFwVersion);
        EXPECT_EQ(c.insertion, infos.insertionCaps);
        EXPECT_EQ(c.ejection, infos.ejectionCaps);
        EXPECT_EQ(c.rejection, infos.rejectionCaps);
    }
}

// A failed "Rkn" makes fetchInfos return false, but the later queries still go out. The fields
// before and after it are filled, the failed one stays empty, and the capabilities are still set.
TEST_F(InfoTest, FetchFailsWhenALaterCommandFailsButKeepsTheRest) {
    answerIdentity(*io);
    io->failing = {"Rkn"};
    PrinterInfos infos;
    EXPECT_FALSE(connection.fetchInfos(infos));
    EXPECT_EQ("SN0001", infos.serialNumber);
    EXPECT_EQ("", infos.printHeadKitNumber);
    EXPECT_EQ("EU", infos.zone) << "the later commands are still sent";
    EXPECT_EQ(61, infos.insertionCaps);
}

// A forced get asks the printer and stores the record under the printer's name. A supervised get
// without force then writes nothing and rebuilds the record from the store. The name comes from
// the connection, kind is 1, and brand is 0 because it is not stored. The cfg 0x00100040 sets
// hasFlip and hasMagEnc, which the store keeps as "1" and "0" text.
TEST_F(InfoTest, SupervisedGetWithoutForceSendsNothingAndReadsTheCache) {
    answerIdentity(*io);
    io->cfg = 0x00100040;
    PrinterInfos fetched;
    ASSERT_TRUE(connection.getInfos(fetched, true));

    io->supervised = true;
    io->commands.clear();
    io->writes.clear();
    PrinterInfos cached;
    ASSERT_TRUE(connection.getInfos(cached, false));
    EXPECT_TRUE(io->writes.empty()) << "nothing goes to a supervised printer";
    EXPECT_EQ(L"Desk", cached.name);
    EXPECT_EQ(1, cached.kind);
    EXPECT_EQ(0, cached.brand) << "the brand is not cached";
    EXPECT_EQ(9, cached.model);
    EXPECT_EQ(108, cached.modelId);
    EXPECT_EQ("F2126", cached.firmwareVersion);
    EXPECT_TRUE(cached.hasFlip);
    EXPECT_TRUE(cached.hasMagEnc);
    EXPECT_FALSE(cached.hasLcd);
    EXPECT_EQ(137, cached.rejectionCaps);

    qorcore::QorvanKeyValueBuffer stored;
    ASSERT_TRUE(EmulatedPrinters::stored(u"Desk", u"PrinterInfos", stored));
    EXPECT_EQ("1", stored.get("hasFlip"));
    EXPECT_EQ("0", stored.get("hasLcd"));
    EXPECT_EQ("0", stored.get("hasJisMagEnc"));
}

// With nothing stored, the supervised get still succeeds. The record is reset, which clears the
// stale serial number and the model, while the name is filled in.
TEST_F(InfoTest, NeverCachedPrinterReadsAsZerosWithItsName) {
    io->supervised = true;
    PrinterInfos infos;
    infos.serialNumber = "stale";
    ASSERT_TRUE(connection.getInfos(infos, false));
    EXPECT_EQ(L"Desk", infos.name);
    EXPECT_EQ("", infos.serialNumber);
    EXPECT_EQ(0, infos.model);
}

// The first get caches the record. Once reads fail, an unsupervised get falls back to that cache
// and still returns true.
TEST_F(InfoTest, OfflinePrinterReadsAsItsLastCachedInfos) {
    answerIdentity(*io);
    PrinterInfos infos;
    ASSERT_TRUE(connection.getInfos(infos, false));
    io->readFails = true;
    PrinterInfos offline;
    EXPECT_TRUE(connection.getInfos(offline, false));
    EXPECT_EQ("SN0001", offline.serialNumber);
}

// The name is not in the emulated spooler, so storing the record fails; this is logged while the
// get still returns true.
TEST_F(InfoTest, CacheWriteFailureIsLoggedAndDoesNotChangeTheResult) {
    answerIdentity(*io);
    io->name = L"Not in the spooler";
    LogFileCapture log;
    PrinterInfos infos;
    EXPECT_TRUE(connection.getInfos(infos, false));
    EXPECT_TRUE(log.contains("getInfos: error caching infos")) << log.text();

    // Nothing cached and nothing to read: the fallback fails.
    io->readFails = true;
    EXPECT_FALSE(connection.getInfos(infos, false));
}

// Some replies carry a trailing space, and "Rco;s;1" holds two numbers. The record is fetched and
// cached, then read back by a supervised get that writes nothing. The counters, including a
// negative warranty count, come back with these values.
TEST_F(InfoTest, CachedCleaningCountersRoundTrip) {
    io->answers = {{"Rco;c", "2000"},  {"Rco;clp", "300"}, {"Rco;s;1", "1000 200 "},
                   {"Rco;r", "1500 "}, {"Rco;n", "7"},     {"Rco;cnac", "3"}};
    CleaningInfos infos;
    ASSERT_TRUE(connection.getCleaningInfos(infos, false));
    io->supervised = true;
    io->writes.clear();
    CleaningInfos cached;
    ASSERT_TRUE(connection.getCleaningInfos(cached, false));
    EXPECT_TRUE(io->writes.empty());
    EXPECT_EQ(1500, cached.cardCount);
    EXPECT_EQ(-500, cached.cardCountBeforeWarrantyLost);
    EXPECT_EQ(500, cached.cardCountAtLastCleaning);
    EXPECT_TRUE(cached.printHeadUnderWarranty);
}
