// Information and configuration against the printer simulator: printers
// installed in an emulated system, reached over TCP and through the print
// service, their records cached in the emulated printer data. The
// configuration commands run over both channels.
#include "../library/SimulatedPrinters.h"

#include "io/CleaningInfos.h"
#include "io/ConnectionIo.h"
#include "io/Context.h"
#include "io/MagneticTracks.h"
#include "io/PrinterInfos.h"
#include "io/QorConnection.h"
#include "io/RibbonInfos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Two simulated printers. Kiro has no LCD, has cfg 64 (the 0x40 bit, which alone gives the
// magnetic encoder) and has restartMs 600 for the reset test. Desk has an LCD.
const char* const kConfig = R"({
  "service": {},
  "printers": [
    {"name": "Kiro", "model": "Narvo100", "lcd": false, "cfg": 64, "restartMs": 600},
    {"name": "Desk", "model": "Narvo100", "lcd": true}
  ]
})";

// SetUp stops at once if the simulator is not ready. It then registers both printers as TCP
// printers and installs them in the emulated system. The checks below show the model numbers that
// follow: 9 for Kiro and 21 for Desk.
class SimulatorInfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printers.sim.ready()) << printers.sim.error();
        printers.addTcpPrinter("Kiro", "Qorvan_Kiro200B", "Kiro"); // model 9
        printers.addTcpPrinter("Desk", "Narvo100", "Desk");        // model 21
        printers.install();
    }

    /// The connection to a printer, directly or through the print service.
    std::unique_ptr<QorConnection> open(const std::u16string& name, bool supervised = false) {
        // createConnection yields the base type. The pointer is released only after the cast
        // succeeds, so ownership moves once, and a connection of another type is deleted when
        // connection goes out of scope.
        std::unique_ptr<Connection> connection = createConnection(name, supervised);
        auto* qor = dynamic_cast<QorConnection*>(connection.get());
        if (!qor)
            return nullptr;
        connection.release();
        std::unique_ptr<QorConnection> result(qor);
        result->open();
        return result;
    }

    // Searches the commands of every channel.
    bool received(const std::string& printer, const std::string& command) {
        auto all = printers.sim.commands(printer);
        return std::find(all.begin(), all.end(), command) != all.end();
    }

    // Built with the configuration before SetUp runs.
    SimulatedPrinters printers{kConfig};
};

/// The configuration commands, directly over TCP (false) or through the
/// print service (true).
class SimulatorConfig : public SimulatorInfo, public ::testing::WithParamInterface<bool> {
protected:
    // Opens on the channel chosen by the parameter and checks that the connection's supervised
    // flag matches it.
    std::unique_ptr<QorConnection> open(const std::u16string& name) {
        auto connection = SimulatorInfo::open(name, GetParam());
        if (connection) {
            EXPECT_EQ(GetParam(), connection->io()->isSupervised());
        }
        return connection;
    }

    /// Whether the printer received the command on this test's channel.
    bool received(const std::string& printer, const std::string& command) {
        // Only the commands of this parameter's channel are searched, so a command on the other
        // channel doesn't count.
        const auto all = printers.sim.commands(printer, GetParam() ? "service" : "tcp");
        return std::find(all.begin(), all.end(), command) != all.end();
    }
};

// Runs every SimulatorConfig test twice, once over TCP and once through the service, named after
// the parameter.
INSTANTIATE_TEST_SUITE_P(Channels, SimulatorConfig, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Service" : "Tcp";
                         });

} // namespace

// Both printers report the same modelId, firmware and serial number, while the model, and so the
// capabilities, come from the registration. The direct get caches the record. A supervised get
// without force then reads it with no traffic to the simulator, and a forced supervised get goes
// through the service.
TEST_F(SimulatorInfo, PrinterInfosOverTcpThenFromTheCacheWhenSupervised) {
    struct Case {
        const char16_t* name;
        const char* simName;
        int model;
        int32_t insertion, ejection, rejection;
        bool lcd;
    } cases[] = {{u"Kiro", "Kiro", 9, 61, 137, 137, false}, {u"Desk", "Desk", 21, 0, 0, 0, true}};
    for (const Case& c : cases) {
        auto direct = open(c.name);
        ASSERT_TRUE(direct);
        PrinterInfos infos;
        ASSERT_TRUE(direct->getInfos(infos, false));
        EXPECT_EQ(c.model, infos.model);
        EXPECT_EQ(21, infos.modelId);
        EXPECT_EQ("2126", infos.firmwareVersion);
        EXPECT_EQ("NV1000001", infos.serialNumber);
        EXPECT_EQ("KIT-0001", infos.printHeadKitNumber);
        EXPECT_EQ("EU", infos.zone);
        EXPECT_EQ(c.insertion, infos.insertionCaps);
        EXPECT_EQ(c.ejection, infos.ejectionCaps);
        EXPECT_EQ(c.rejection, infos.rejectionCaps);
        EXPECT_EQ(c.lcd, infos.hasLcd);
        EXPECT_EQ(c.lcd ? "1955" : "", infos.lcdFwVersion);
        EXPECT_EQ(c.lcd ? "0412" : "", infos.lcdGraphVersion);
        if (c.model == 9) {
            EXPECT_TRUE(infos.hasMagEnc) << "cfg bit 0x40 alone";
        }

        // Clears the recordings so the emptiness check covers only the supervised read.
        printers.sim.resetRecordings();
        auto supervised = open(c.name, true);
        ASSERT_TRUE(supervised);
        PrinterInfos cached;
        ASSERT_TRUE(supervised->getInfos(cached, false));
        EXPECT_TRUE(printers.sim.commands(c.simName).empty())
            << "a supervised read without force talks to no one";
        // Copies each UTF-16 code unit into a wide character, which is enough for these ASCII
        // names.
        EXPECT_EQ(std::wstring(c.name, c.name + std::char_traits<char16_t>::length(c.name)),
                  cached.name);
        EXPECT_EQ(1, cached.kind);
        EXPECT_EQ(c.model, cached.model);
        EXPECT_EQ("NV1000001", cached.serialNumber);
        EXPECT_EQ(c.insertion, cached.insertionCaps);

        // Forced, the supervised read asks the printer through the service.
        PrinterInfos forced;
        ASSERT_TRUE(supervised->io()->isSupervised());
        ASSERT_TRUE(supervised->getInfos(forced, true));
        const auto viaService = printers.sim.commands(c.simName, "service");
        EXPECT_NE(viaService.end(), std::find(viaService.begin(), viaService.end(), "Rsn"));
        EXPECT_EQ("NV1000001", forced.serialNumber);
    }
}

// The default counters give a total of 2000, cardCount 1500 and a last-cleaning count of 500. If
// the "Rco;s;1" reply lacks its trailing space, fetchCleaningInfos still returns true but skips
// "Rco;r". cardCount then equals the total, 2000, and the last-cleaning count stays 0.
TEST_F(SimulatorInfo, CleaningCountersAndTheBadFormat) {
    auto connection = open(u"Desk");
    ASSERT_TRUE(connection);
    CleaningInfos infos;
    ASSERT_TRUE(connection->getCleaningInfos(infos, true));
    EXPECT_EQ(2000, infos.totalCardCount);
    EXPECT_EQ(500, infos.cardCountAtLastCleaning);
    EXPECT_EQ(1500, infos.cardCount);
    EXPECT_EQ(-500, infos.cardCountBeforeWarrantyLost);
    EXPECT_EQ(4, infos.regularCleaningCount);
    EXPECT_EQ(1, infos.advancedCleaningCount);
    EXPECT_TRUE(infos.printHeadUnderWarranty);

    ASSERT_TRUE(printers.sim.set("Desk", R"({"faults": {"replies": {"Rco;s;1": "1000 200"}}})"));
    printers.sim.resetRecordings();
    CleaningInfos bad;
    ASSERT_TRUE(connection->fetchCleaningInfos(bad));
    EXPECT_EQ(0, bad.cardCountAtLastCleaning);
    EXPECT_EQ(2000, bad.cardCount);
    EXPECT_EQ(300, bad.cardCountBeforeWarrantyLost);
    EXPECT_FALSE(received("Desk", "Rco;r"));
}

// A "qty" line without a value leaves capacity 0, and type 2 is parsed. The supervised connection
// reads the cache written by the direct one. An empty ribbon setting makes the direct read fail
// and clears the cache, so the supervised read fails too and leaves type -1.
TEST_F(SimulatorInfo, RibbonErrClearsTheCache) {
    ASSERT_TRUE(
        printers.sim.set("Desk", R"({"ribbon": "label Test ribbon\nqty\ndate 0\ntype 2"})"));
    auto connection = open(u"Desk");
    ASSERT_TRUE(connection);
    RibbonInfos infos;
    ASSERT_TRUE(connection->getRibbonInfos(infos, false));
    EXPECT_EQ("Test ribbon", infos.description);
    EXPECT_EQ(0, infos.capacity);
    EXPECT_EQ(2, infos.type);
    EXPECT_EQ("1970-01-01T00:00:00 GMT", infos.buildAt);

    auto supervised = open(u"Desk", true);
    // The lambda runs only when the assertion fails, since gtest builds the message on failure; it
    // dumps the system file that holds the cache.
    ASSERT_TRUE(supervised->getRibbonInfos(infos, false)) << [this] {
        std::ifstream in(printers.system.path());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ("Test ribbon", infos.description);

    ASSERT_TRUE(printers.sim.set("Desk", R"({"ribbon": ""})"));
    EXPECT_FALSE(connection->getRibbonInfos(infos, false));
    EXPECT_FALSE(supervised->getRibbonInfos(infos, false));
    EXPECT_EQ(-1, infos.type);
}

// Exit mode 8 is set and read back under both flags, sending "Pcrm;D" and "Pcem;R". Mode 2 is
// refused with nothing sent. Insertion mode 64 goes out as "Pcim;R" but reading it back fails.
// Error management 38 can be read but not set, as in the scripted tests, here on both channels.
TEST_P(SimulatorConfig, CardPathModesAndErrorManagement) {
    auto connection = open(u"Desk");
    ASSERT_TRUE(connection);
    int mode = 0;
    EXPECT_TRUE(connection->setCardExitMode(8, true));
    EXPECT_TRUE(received("Desk", "Pcrm;D"));
    ASSERT_TRUE(connection->getCardExitMode(mode, true));
    EXPECT_EQ(8, mode);
    EXPECT_TRUE(connection->setCardExitMode(8, false));
    EXPECT_TRUE(received("Desk", "Pcem;R"));
    ASSERT_TRUE(connection->getCardExitMode(mode, false));
    EXPECT_EQ(8, mode);

    printers.sim.resetRecordings();
    EXPECT_FALSE(connection->setCardExitMode(2, false));
    EXPECT_TRUE(printers.sim.commands("Desk").empty());
    // Its result is not checked; only the "-" it sends matters.
    connection->setCardExitMode(3, false);
    EXPECT_TRUE(received("Desk", "Pcem;-"));

    EXPECT_TRUE(connection->setCardInsertionMode(16));
    ASSERT_TRUE(connection->getCardInsertionMode(mode));
    EXPECT_EQ(16, mode);
    EXPECT_TRUE(connection->setCardInsertionMode(64));
    EXPECT_TRUE(received("Desk", "Pcim;R"));
    EXPECT_FALSE(connection->getCardInsertionMode(mode)) << "R is never a valid answer";

    ASSERT_TRUE(printers.sim.set("Desk", R"({"errorManagement": 38})"));
    int value = 0;
    ASSERT_TRUE(connection->getErrorManagement(value));
    EXPECT_EQ(38, value);
    printers.sim.resetRecordings();
    EXPECT_FALSE(connection->setErrorManagement(38));
    EXPECT_TRUE(printers.sim.commands("Desk").empty());
    EXPECT_TRUE(connection->setErrorManagement(2));
    ASSERT_TRUE(connection->getErrorManagement(value));
    EXPECT_EQ(2, value);
}

// The eight moves by index and "Scs" on each channel; out-of-range moves send nothing.
TEST_P(SimulatorConfig, CardMovesAndScs) {
    auto connection = open(u"Desk");
    ASSERT_TRUE(connection);
    const char* const moves[] = {"Si", "Sib", "Sie", "Sce", "Ser", "Sis", "Sic", "Siscan"};
    for (int move = 0; move < 8; ++move) {
        EXPECT_TRUE(connection->moveCard(move)) << move;
        EXPECT_TRUE(received("Desk", moves[move])) << move;
    }
    EXPECT_TRUE(connection->runScs());
    EXPECT_TRUE(received("Desk", "Scs"));

    printers.sim.resetRecordings();
    EXPECT_FALSE(connection->moveCard(8));
    EXPECT_FALSE(connection->moveCard(-1));
    EXPECT_TRUE(printers.sim.commands("Desk").empty());
}

// Track 3's format 8 is sent as "-". With "ERROR BLANK TRACK" on track 2, the read stops at -3,
// keeps track 1 and never asks for track 3. An empty coercivity sends "Pmc;" alone. The simulator
// refuses it, giving -1 before any "Pmt" is sent.
TEST_P(SimulatorConfig, MagneticTracksAndABlankTrack) {
    auto connection = open(u"Desk");
    ASSERT_TRUE(connection);
    MagneticTracks tracks;
    std::strcpy(tracks.tracks[0], "TRACKONE");
    std::strcpy(tracks.tracks[1], "12345");
    std::strcpy(tracks.tracks[2], "678");
    tracks.trackFormats[0] = 1;
    tracks.trackFormats[1] = 2;
    tracks.trackFormats[2] = 8;
    tracks.coercivity = 'H';
    EXPECT_EQ(0, connection->writeMagnetic(tracks));
    EXPECT_TRUE(received("Desk", "Pmt;3;-"));
    EXPECT_TRUE(received("Desk", "Dm;1;TRACKONE"));

    // A copy, so track 1 still holds "TRACKONE" for the comparison after the read.
    MagneticTracks read = tracks;
    ASSERT_TRUE(
        printers.sim.set("Desk", R"({"faults": {"replies": {"Rmb;2": "ERROR BLANK TRACK"}}})"));
    printers.sim.resetRecordings();
    EXPECT_EQ(-3, connection->readMagnetic(read));
    EXPECT_TRUE(received("Desk", "Rmb;1"));
    EXPECT_STREQ("TRACKONE", read.tracks[0]);
    EXPECT_FALSE(received("Desk", "Rmb;3"));

    // An empty coercivity: "Pmc;" alone, which the printer refuses.
    tracks.coercivity = '\0';
    printers.sim.resetRecordings();
    EXPECT_EQ(-1, connection->setMagneticFormat(tracks));
    EXPECT_TRUE(received("Desk", "Pmc;"));
    EXPECT_FALSE(received("Desk", "Pmt;1;1"));
}

// Runs on Kiro, whose configuration sets restartMs 600. The mode flag sends nothing, while a plain
// reset sends "Srs" and returns true within the 30-second time-out.
TEST_P(SimulatorConfig, ResetWaitsForTheRestart) {
    auto connection = open(u"Kiro");
    ASSERT_TRUE(connection);
    bool timedOut = true;
    EXPECT_FALSE(connection->reset(true, 30, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(printers.sim.commands("Kiro").empty()) << "the mode flag sends nothing";

    EXPECT_TRUE(connection->reset(false, 30, &timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(received("Kiro", "Srs"));
}

TEST_F(SimulatorInfo, SupervisedFetchRightAfterAStatusRead) {
    // The reservation of the guarded fetch follows a status read at once:
    // the session of that status must not make the service refuse the fetch.
    auto supervised = open(u"Desk", true);
    ASSERT_TRUE(supervised);
    // Two rounds, so the second status read also follows a completed fetch.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(supervised->getStatus(nullptr, true));
        CleaningInfos infos;
        ASSERT_TRUE(supervised->fetchCleaningInfos(infos)) << round;
        EXPECT_EQ(2000, infos.totalCardCount);
        EXPECT_EQ(1500, infos.cardCount);
    }
}
