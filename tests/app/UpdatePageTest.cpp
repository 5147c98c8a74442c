// The update page against simulated printers: the real page on the offscreen
// platform, the real library, the printer simulator as a separate process.

#include "MainWindow.h"
#include "PrinterFleet.h"
#include "ResourceWatch.h"
#include "StubLogind.h"
#include "ToolTestSupport.h"
#include "UpdateWidget.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace tooltest;

namespace {

/// Short limits, so that a printer that never comes back fails quickly.
UpdateLimits fastLimits() {
    // A 100 ms pause, and three-second limits for the LCD's answer, the LCD's return, the same
    // serial coming back and the session becoming free.
    UpdateLimits limits;
    limits.pauseMs = 100;
    limits.lcdAnswerMs = 3000;
    limits.lcdBackMs = 3000;
    limits.sameSerialMs = 3000;
    limits.sessionFreeMs = 3000;
    return limits;
}

/// The log lines of a kind-2 update that is verified, after the detection.
QStringList verifiedFirmwareLines() {
    // Expected in order for printer NV1000001, from the start marker to the verdict. Where the LCD
    // is written first, the tests use the list from its third line on, since the marker and the
    // serial line then come before the LCD lines.
    return {"INFO ------ Start updating firmware ------",
            "DEBUG Serial number \"NV1000001\"",
            "INFO Updating firmware version 2126 checksum 74CD",
            "INFO [tmp] serialNumber \"NV1000001\"",
            "INFO => Firmware current version : 2126",
            "DEBUG    > fw= \"2126\"",
            "DEBUG    > FIRMWARE_VERSION=2126",
            "DEBUG    > contains?  true",
            "INFO => Firmware current checksum : 74CD",
            "INFO => Firmware updated"};
}

QStringList verifiedLcdLines() {
    return {"INFO Updating LCD version 1955 checksum EAEE", "INFO => LCD current version : 1955",
            "INFO => LCD current checksum : EAEE", "INFO => LCD updated"};
}

// The replies are quoted as logged. A null lcdVersion stands for a printer without LCD and is
// logged as "INFO no LCD"; the verdict is the last line.
QStringList detectionLines(const char* version, const char* checksum, const char* lcdVersion,
                           const char* lcdChecksum, const char* verdict) {
    QStringList lines{"INFO Start detection",
                      QString("INFO Firmware version\t \"%1\"").arg(version),
                      QString("INFO Firmware checksum\t \"%1\"").arg(checksum)};
    if (lcdVersion)
        lines << QString("INFO LCD version\t \"%1\"").arg(lcdVersion)
              << QString("INFO LCD checksum\t \"%1\"").arg(lcdChecksum);
    else
        lines << "INFO no LCD";
    lines << QString("INFO ") + verdict;
    return lines;
}

int count(const QStringList& lines, const QString& line) {
    // Counts only exact, whole-line matches.
    return static_cast<int>(lines.count(line));
}

class UpdatePage : public ::testing::Test {
protected:
    void SetUp() override { clearLog(); }

    /// Starts the simulator with the printers and builds the page.
    void start(const std::vector<FleetPrinter>& printers, bool images = true,
               const QString& subdirectory = QString()) {
        // ASSERT_NO_FATAL_FAILURE stops the test when an assertion inside the helper failed, since
        // such an assertion only returns from the helper.
        ASSERT_NO_FATAL_FAILURE(startFleet(printers, images, subdirectory));
        ASSERT_NO_FATAL_FAILURE(makePage());
    }

    /// Starts the simulator with the printers, and writes the images.
    void startFleet(const std::vector<FleetPrinter>& printers, bool images = true,
                    const QString& subdirectory = QString()) {
        fleet = std::make_unique<PrinterFleet>(printers);
        // why() gives the reason when the simulator did not come up.
        ASSERT_TRUE(fleet->ready()) << fleet->why();
        if (!subdirectory.isEmpty())
            fleet->setSubdirectory(subdirectory);
        if (images) {
            ASSERT_TRUE(fleet->writeImages());
        }
    }

    /// Builds the page over the fleet's application directory.
    void makePage() {
        // No suite source, and the fleet's application directory; the fast limits are set before
        // the page is shown.
        page = std::make_unique<UpdateWidget>(nullptr, fleet->applicationDirectory());
        page->setUpdateLimits(fastLimits());
        button = page->findChild<QPushButton*>("actionButton");
        ASSERT_NE(button, nullptr);
    }

    /// Shows the page and runs the tool's event loop until its button is
    /// usable (every printer handled); during is called at every poll.
    bool runUntilDone(const std::function<void()>& during = nullptr, int timeoutMs = 120000) {
        // The page is shown inside the loop. Each poll runs during, then stops the loop once the
        // button is enabled.
        const LoopEnd end = runEventLoop([this]() { page->show(); },
                                         [&]() {
                                             if (during)
                                                 during();
                                             return button->isEnabled();
                                         },
                                         timeoutMs);
        // A quit or the timeout both count as failure.
        return end == LoopEnd::Condition;
    }

    std::unique_ptr<PrinterFleet> fleet;
    std::unique_ptr<UpdateWidget> page;
    QPushButton* button = nullptr;
};

} // namespace

TEST_F(UpdatePage, DetectsEveryPrinterAndUpdatesTheOutdatedOnes) {
    // By the expectations below, the defaults report firmware 2126/74CD and LCD 1955/EAEE, the
    // versions of the images. Each printer differs by its members or by faults such as a fixed
    // reply to one command.
    start({
        {"Alpha", "Narvo100", R"("faults": {"replies": {"Rfv": "2126\r\n", "Rck": "74CD\n"}})"},
        {"Other", "Qorvan_Halden2", ""},
        {"Bravo", "Narvo200", R"("firmwareVersion": "2125")"},
        {"Charlie", "Narvo100", R"("lcdVersion": "1954")"},
        {"Delta", "Narvo200", R"("firmwareVersion": "2125", "lcdChecksum": "E1D0")"},
        {"Echo", "Narvo100", R"("lcd": false)"},
        {"Foxtrot", "Narvo100", R"("faults": {"replies": {"Echo;Ready": "Ready!"}})"},
        {"Golf", "Narvo100", R"("faults": {"replies": {"Rfv": ""}})"},
        {"Hotel", "Narvo100", R"("faults": {"replies": {"Clcd;Rck": ""}})"},
        {"India", "Narvo200", R"("faults": {"offline": true})"},
        {"Juliet", "Narvo100", R"("firmwareVersion": "2120", "lcdVersion": "1950")", true},
        {"Kilo", "Narvo100", R"("faults": {"replies": {"Rfv": "\r\n"}})"},
        {"Lima", "Narvo200", R"("faults": {"replies": {"Rck": "    "}})"},
        {"Mike", "Narvo100", R"("faults": {"replies": {"Clcd;Rfv": "\r\n"}})"},
        {"November", "Narvo100", R"("faults": {"replies": {"Clcd;Rck": " \t "}})"},
    });
    ASSERT_TRUE(runUntilDone());

    // Rows at the printers' indexes in the device list; none for the other model.
    const struct {
        const char* name;
        int row;
        const char* icon;
        int downloads;
    } rows[] = {{"Alpha", 0, "green", 0},   {"Bravo", 2, "green", 1},   {"Charlie", 3, "green", 1},
                {"Delta", 4, "green", 2},   {"Echo", 5, "green", 0},    {"Foxtrot", 6, "grey", 0},
                {"Golf", 7, "grey", 0},     {"Hotel", 8, "grey", 0},    {"India", 9, "grey", 0},
                {"Juliet", 10, "green", 2}, {"Kilo", 11, "grey", 0},    {"Lima", 12, "grey", 0},
                {"Mike", 13, "grey", 0},    {"November", 14, "grey", 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(rowOf(*page, r.name), r.row);
        EXPECT_EQ(iconOf(*page, r.name), r.icon);
        EXPECT_EQ(fleet->downloads(r.name), r.downloads);
    }
    // -1 means the page made no row for it.
    EXPECT_EQ(rowOf(*page, "Other"), -1);
    EXPECT_TRUE(messagesOf("Other").isEmpty());

    // Replies with line ends are accepted; the logged replies are the raw ones.
    EXPECT_TRUE(inOrder(messagesOf("Alpha"),
                        detectionLines("2126\\r\\n", "74CD\\n", "1955", "EAEE", "Up to date")));
    EXPECT_TRUE(inOrder(messagesOf("Bravo"),
                        detectionLines("2125", "74CD", "1955", "EAEE", "Update available") +
                            verifiedFirmwareLines()));
    // Kind 3: only the LCD is written.
    EXPECT_TRUE(inOrder(messagesOf("Charlie"),
                        detectionLines("2126", "74CD", "1954", "EAEE", "Update available") +
                            QStringList{"INFO ------ Start updating firmware ------"} +
                            verifiedLcdLines()));
    // Charlie's printer firmware is already current, so after the start marker only LCD lines
    // follow.
    EXPECT_EQ(count(messagesOf("Charlie"), "INFO Updating firmware version 2126 checksum 74CD"), 0);
    // Kind 4: the LCD first, then the printer firmware.
    EXPECT_TRUE(inOrder(messagesOf("Delta"),
                        detectionLines("2125", "74CD", "1955", "E1D0", "Update available") +
                            verifiedLcdLines() + verifiedFirmwareLines().mid(2)));
    // The same over USB.
    EXPECT_TRUE(inOrder(messagesOf("Juliet"),
                        detectionLines("2120", "74CD", "1950", "EAEE", "Update available") +
                            verifiedLcdLines() + verifiedFirmwareLines().mid(2)));
    EXPECT_TRUE(inOrder(messagesOf("Echo"),
                        detectionLines("2126", "74CD", nullptr, nullptr, "Up to date")));
    // A wrong liveness reply, an unreachable printer: offline.
    for (const char* name : {"Foxtrot", "India"}) {
        EXPECT_EQ(messagesOf(name), (QStringList{"INFO Start detection", "INFO Offline"})) << name;
    }
    // A version or LCD exchange that brings nothing: offline, never up to date.
    EXPECT_EQ(messagesOf("Golf"), (QStringList{"INFO Start detection",
                                               "INFO Firmware version\t \"\"", "INFO Offline"}));
    EXPECT_TRUE(inOrder(messagesOf("Hotel"), {"INFO Start detection", "INFO LCD version\t \"1955\"",
                                              "INFO LCD checksum\t \"\"", "INFO Offline"}));
    // An empty LCD checksum ends in Offline, never with an up-to-date verdict.
    EXPECT_EQ(count(messagesOf("Hotel"), "INFO Up to date"), 0);
    // Nor does one that brings only white space, which trims to nothing.
    const struct {
        const char* name;
        QStringList lines;
    } blanks[] = {
        {"Kilo", {"INFO Start detection", "INFO Firmware version\t \"\\r\\n\"", "INFO Offline"}},
        {"Lima",
         {"INFO Start detection", "INFO Firmware version\t \"2126\"",
          "INFO Firmware checksum\t \"    \"", "INFO Offline"}},
        {"Mike",
         {"INFO Start detection", "INFO Firmware version\t \"2126\"",
          "INFO Firmware checksum\t \"74CD\"", "INFO LCD version\t \"\\r\\n\"", "INFO Offline"}},
        {"November",
         {"INFO Start detection", "INFO Firmware version\t \"2126\"",
          "INFO Firmware checksum\t \"74CD\"", "INFO LCD version\t \"1955\"",
          "INFO LCD checksum\t \" \\t \"", "INFO Offline"}},
    };
    // Each blank reply stops detection at the exchange that brought it.
    for (const auto& b : blanks) {
        EXPECT_EQ(messagesOf(b.name), b.lines) << b.name;
    }

    // The printers report the versions of the images now.
    const auto delta = fleet->printers.sim.state("Delta");
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->getValue<std::string>("firmwareVersion"), "2126");
    EXPECT_EQ(delta->getValue<std::string>("lcdChecksum"), "EAEE");
    const auto charlie = fleet->printers.sim.state("Charlie");
    ASSERT_TRUE(charlie);
    EXPECT_EQ(charlie->getValue<std::string>("lcdVersion"), "1955");

    // Showing the page again lists nothing a second time.
    page->hide();
    runEventLoop([this]() { page->show(); }, nullptr, 500);
    EXPECT_EQ(count(messagesOf("Alpha"), "INFO Start detection"), 1);
}

TEST_F(UpdatePage, UpdatesInAscendingOrderOfNamesAndTakesLateDetections) {
    // C is found first and updated slowly; B and then A are found while it
    // runs. A goes before B all the same.
    start({
        {"B", "Narvo100", R"("firmwareVersion": "2125", "faults": {"slowMs": 300})"},
        {"A", "Narvo100", R"("firmwareVersion": "2125", "faults": {"slowMs": 600})"},
        {"C", "Narvo100", R"("firmwareVersion": "2125", "updateMs": 6000)"},
    });
    bool sawQueue = false;
    QString iconsWhileCRuns;
    // Samples once, at the first poll where A has been found outdated while C's update has not
    // finished.
    ASSERT_TRUE(runUntilDone([&]() {
        if (!sawQueue && count(messagesOf("A"), "INFO Update available") == 1 &&
            count(messagesOf("C"), "INFO => Firmware updated") == 0) {
            sawQueue = true;
            iconsWhileCRuns = iconOf(*page, "A") + iconOf(*page, "B") + iconOf(*page, "C");
        }
    }));
    EXPECT_TRUE(sawQueue);
    // A and B wait as yellow while C is being written.
    EXPECT_EQ(iconsWhileCRuns, "yellowyellowloading");

    // Scans the whole log for lines ending with a quoted name and a marker: "?" marks found
    // outdated, "!" marks the start of an update.
    QStringList order;
    for (const QString& line : logLines())
        for (const char* name : {"A", "B", "C"})
            if (line.endsWith(QString("\"%1\" ------ Start updating firmware ------").arg(name)) ||
                line.endsWith(QString("\"%1\" Update available").arg(name)))
                order << QString(name) + (line.endsWith("available") ? "?" : "!");
    // C is found and started first, and B then A are found while it runs; once C is done, A starts
    // before B, although B was found first.
    EXPECT_EQ(order, (QStringList{"C?", "C!", "B?", "A?", "A!", "B!"}));
    for (const char* name : {"A", "B", "C"}) {
        EXPECT_EQ(iconOf(*page, name), "green") << name;
        EXPECT_EQ(fleet->downloads(name), 1) << name;
    }
}

TEST_F(UpdatePage, FirmwareBesideAToolInADirectoryNamedOutsideLatin1IsFound) {
    // The Cyrillic and Greek letters cannot be encoded in Latin-1, so the images' path must be
    // handled as Unicode.
    start({{"Alpha", "Narvo100", R"("firmwareVersion": "2125")"}}, true,
          QString::fromUtf8("Пакет Ω"));
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(iconOf(*page, "Alpha"), "green");
    EXPECT_TRUE(inOrder(messagesOf("Alpha"), verifiedFirmwareLines()));
    EXPECT_EQ(fleet->downloads("Alpha"), 1);
    // Where the system offers no sleep inhibitor the update goes on.
    EXPECT_TRUE(logHas("INFO", "No system bus: system sleep is not held off"));
}

TEST_F(UpdatePage, AllOfflineOrNoneSupportedEnablesTheButton) {
    start({
        {"Down 1", "Narvo100", R"("faults": {"offline": true})"},
        {"Old", "Qorvan_Halden2", ""},
        {"Down 2", "Narvo200", R"("faults": {"offline": true})"},
    });
    // Disabled before the loop has run, since no printer has been handled yet.
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(iconOf(*page, "Down 1"), "grey");
    EXPECT_EQ(iconOf(*page, "Down 2"), "grey");
    // The other model's printer holds index 1 without a row, so Down 2 is in row 2.
    EXPECT_EQ(rowOf(*page, "Down 2"), 2);
    EXPECT_EQ(messagesOf("Down 2"), (QStringList{"INFO Start detection", "INFO Offline"}));
}

namespace {

// Good writes the default images, BadLcd rewrites them with LCD checksum EAEF, and None writes
// none.
enum class Images { Good, BadLcd, None };

/// One failing (or unusual) update of "Alpha", followed by the update of "Zulu".
struct UpdateCase {
    const char* name;
    const char* alpha; // members of Alpha
    Images images;
    // A JSON object passed to the simulator's set for Alpha, once and only after Alpha's first
    // download.
    const char* afterDownload; // fault values set on Alpha once its download is seen
    // When true, the system file is replaced with "{}" at that same moment.
    bool dropSystem;           // the printers vanish from the system after the download
    const char* alphaIcon;
    int alphaDownloads;
    QStringList alphaLines;
    const char* zuluIcon;
};

void PrintTo(const UpdateCase& c, std::ostream* out) {
    *out << c.name;
}

/// Whatever the result, nothing may crash, and nothing (descriptor, thread)
/// may be left once the page is gone.
class UpdateOutcome : public UpdatePage, public ::testing::WithParamInterface<UpdateCase> {
protected:
    // Runs once, before the suite's first test and so before any ResourceWatch in a test is taken.
    static void SetUpTestSuite() { ResourceWatch::openLifelongResources(); }

    void SetUp() override {
        UpdatePage::SetUp();
        // A SIGPIPE would end the test program: no write may raise it.
        ASSERT_TRUE(sigpipeKills());
    }
};

} // namespace

TEST_P(UpdateOutcome, EndsWithItsResultAndTheQueueMovesOn) {
    const UpdateCase& c = GetParam();
    // Zulu answers slowly until Alpha's detection has ended, so that Alpha,
    // first by name, is also the first in the queue.
    ASSERT_NO_FATAL_FAILURE(startFleet(
        {{"Alpha", "Narvo100", c.alpha},
         {"Zulu", "Narvo100", R"("firmwareVersion": "2125", "faults": {"slowMs": 400})"}},
        c.images != Images::None));
    // The log then shows EAEF read back, against the EAEE the update announced.
    if (c.images == Images::BadLcd) {
        ASSERT_TRUE(fleet->writeImages("2126", "74CD", "1955", "EAEF"));
    }
    // The connection to the simulator's control port lasts as long as the
    // fleet: open it before the count.
    fleet->downloads("Alpha");
    // Taken after the fleet and its control connection exist and before the page is built, so only
    // what the page opens is compared.
    const ResourceWatch watch;
    ASSERT_NO_FATAL_FAILURE(makePage());

    bool intervened = false;
    bool zuluFast = false;
    ASSERT_TRUE(runUntilDone([&]() {
        // Once Alpha is found outdated, Zulu's slowness is cleared; clearFaults is retried at each
        // poll until it reports success.
        if (!zuluFast && messagesOf("Alpha").contains("INFO Update available"))
            zuluFast = fleet->printers.sim.clearFaults("Zulu");
        // Intervenes at most once, only for cases with an intervention, and only after Alpha's
        // first download has been counted.
        if (intervened || (!c.afterDownload && !c.dropSystem) || fleet->downloads("Alpha") < 1)
            return;
        intervened = true;
        if (c.afterDownload)
            fleet->printers.sim.set("Alpha", c.afterDownload);
        // An empty system object makes the printers vanish from the system.
        if (c.dropSystem)
            fleet->printers.system.write("{}");
    }));

    EXPECT_EQ(iconOf(*page, "Alpha"), c.alphaIcon);
    EXPECT_EQ(fleet->downloads("Alpha"), c.alphaDownloads);
    EXPECT_TRUE(inOrder(messagesOf("Alpha"), c.alphaLines));
    // Zulu is started after Alpha has ended, whatever Alpha's result.
    EXPECT_EQ(iconOf(*page, "Zulu"), c.zuluIcon);
    EXPECT_TRUE(inOrder(messagesOf("Zulu"), {"INFO ------ Start updating firmware ------"}));
    QStringList ends;
    for (const QString& line : logLines())
        if (line.contains("\" ------ Start updating firmware ------"))
            ends << line.section("\t-\t", 2);
    // Two start lines in the whole log: one for Alpha, one for Zulu, and neither started twice.
    EXPECT_EQ(ends.size(), 2);

    // Destroying the page waits for its tasks and ends its pool's threads.
    page.reset();
    const std::string left = watch.leftBehind();
    // leftBehind describes whatever is still open beyond the snapshot; empty means nothing was
    // left.
    EXPECT_TRUE(left.empty()) << left;

    // The run must leave SIGPIPE's default disposition and the mask as they were.
    EXPECT_TRUE(sigpipeKills()) << "SIGPIPE was ignored or blocked";
}

// Each case names Alpha's members, the images, an optional intervention, and the expected icons,
// downloads and log lines. With Images::None, Zulu has no images either, so both end red; when the
// printers vanish, Zulu is gone as well.
INSTANTIATE_TEST_SUITE_P(
    Updates, UpdateOutcome,
    ::testing::Values(
        UpdateCase{"ShortChecksumAfterwards",
                   R"("firmwareVersion": "2125", "faults": {"replies": {"Rck": "74C"}})",
                   Images::Good,
                   nullptr,
                   false,
                   "red",
                   1,
                   {"INFO Firmware checksum\t \"74C\"", "INFO Update available",
                    "INFO => Firmware current version : 2126",
                    "INFO => Firmware current checksum : 74C", "WARNING => Firmware updated ERROR"},
                   "green"},
        UpdateCase{"ShortSerialIsReadAgain",
                   R"("firmwareVersion": "2125", "serial": "NV1")",
                   Images::Good,
                   nullptr,
                   false,
                   "green",
                   1,
                   {"DEBUG Serial number \"NV1\"", "DEBUG Serial number \"NV1\"",
                    "DEBUG Serial number \"NV1\"", "DEBUG Serial number \"NV1\"",
                    "DEBUG Serial number \"NV1\"", "INFO [tmp] serialNumber \"NV1\"",
                    "INFO => Firmware updated"},
                   "green"},
        UpdateCase{"MissingFirmwareFiles",
                   R"("firmwareVersion": "2125")",
                   Images::None,
                   nullptr,
                   false,
                   "red",
                   0,
                   {"INFO Updating firmware version 2126 checksum 74CD",
                    "WARNING Error updating firmware"},
                   "red"},
        UpdateCase{"LcdVerificationFailsBeforeThePrinterFirmware",
                   R"("firmwareVersion": "2125", "lcdVersion": "1954")",
                   Images::BadLcd,
                   nullptr,
                   false,
                   "red",
                   1,
                   {"INFO Updating LCD version 1955 checksum EAEE",
                    "INFO => LCD current version : 1955", "INFO => LCD current checksum : EAEF",
                    "WARNING => LCD updated ERROR"},
                   "green"},
        UpdateCase{"LcdNeverBack",
                   R"("lcdVersion": "1954", "lcdReturnMs": 600000)",
                   Images::Good,
                   nullptr,
                   false,
                   "red",
                   1,
                   {"INFO Updating LCD version 1955 checksum EAEE",
                    "WARNING => LCD not back after the download"},
                   "green"},
        UpdateCase{"AnotherPrinterComesBack",
                   R"("firmwareVersion": "2125")",
                   Images::Good,
                   R"({"faults": {"replies": {"Rsn": "NV9999999"}}})",
                   false,
                   "red",
                   1,
                   {"INFO [tmp] serialNumber \"NV9999999\"",
                    "INFO [tmp] serialNumber \"NV9999999\" r =  false",
                    "WARNING => Printer not back after the download"},
                   "green"},
        UpdateCase{"SessionNeverFree",
                   R"("firmwareVersion": "2125")",
                   Images::Good,
                   R"({"faults": {"replies": {"Rsid": "77"}}})",
                   false,
                   "red",
                   1,
                   {"INFO [tmp] serialNumber \"NV1000001\"", "INFO [tmp] rsid \"77\" r =  false",
                    "WARNING => Printer still busy after the download"},
                   "green"},
        // Blank replies trim to nothing, which is found within every
        // reference: they never verify, whatever their length.
        UpdateCase{"BlankVersionAfterwards",
                   R"("firmwareVersion": "2125")",
                   Images::Good,
                   R"({"faults": {"replies": {"Rfv": "    "}}})",
                   false,
                   "red",
                   1,
                   {"INFO [tmp] serialNumber \"NV1000001\"", "WARNING => Firmware updated ERROR"},
                   "green"},
        UpdateCase{"BlankChecksumAfterwards",
                   R"("firmwareVersion": "2125")",
                   Images::Good,
                   R"({"faults": {"replies": {"Rck": "\r\n\r\n"}}})",
                   false,
                   "red",
                   1,
                   {"INFO => Firmware current version : 2126", "WARNING => Firmware updated ERROR"},
                   "green"},
        UpdateCase{"BlankLcdVersionAfterwards",
                   R"("lcdVersion": "1954")",
                   Images::Good,
                   R"({"faults": {"replies": {"Clcd;Rfv": "  "}}})",
                   false,
                   "red",
                   1,
                   {"INFO Updating LCD version 1955 checksum EAEE", "WARNING => LCD updated ERROR"},
                   "green"},
        UpdateCase{"BlankLcdChecksumAfterwards",
                   R"("lcdVersion": "1954")",
                   Images::Good,
                   R"({"faults": {"replies": {"Clcd;Rck": "\r\n\r\n"}}})",
                   false,
                   "red",
                   1,
                   {"INFO => LCD current version : 1955", "WARNING => LCD updated ERROR"},
                   "green"},
        // Without a serial number the printer could not be recognised after
        // its download: nothing is written, not even the LCD firmware.
        UpdateCase{"SerialNotReadable",
                   R"("firmwareVersion": "2125", "faults": {"replies": {"Rsn": "\r\n"}})",
                   Images::Good,
                   nullptr,
                   false,
                   "red",
                   0,
                   {"DEBUG Serial number \"\\r\\n\"", "DEBUG Serial number \"\\r\\n\"",
                    "DEBUG Serial number \"\\r\\n\"", "DEBUG Serial number \"\\r\\n\"",
                    "DEBUG Serial number \"\\r\\n\"", "WARNING => Serial number not readable"},
                   "green"},
        UpdateCase{"BlankSerialBeforeBothFirmwares",
                   R"("firmwareVersion": "2125", "lcdVersion": "1954",
                      "faults": {"replies": {"Rsn": "   "}})",
                   Images::Good,
                   nullptr,
                   false,
                   "red",
                   0,
                   {"DEBUG Serial number \"   \"", "WARNING => Serial number not readable"},
                   "green"},
        // An LCD-only update does not need the serial number.
        UpdateCase{"SerialNotReadableLcdOnly",
                   R"("lcdVersion": "1954", "faults": {"replies": {"Rsn": " "}})",
                   Images::Good,
                   nullptr,
                   false,
                   "green",
                   1,
                   {"DEBUG Serial number \" \"", "INFO => LCD updated"},
                   "green"},
        UpdateCase{"PrinterGoneAfterTheLcdDownload",
                   R"("lcdVersion": "1954")",
                   Images::Good,
                   nullptr,
                   true,
                   "red",
                   1,
                   {"INFO Updating LCD version 1955 checksum EAEE",
                    "WARNING => Printer not found after the download"},
                   "red"},
        UpdateCase{"PrinterGoneAfterTheDownload",
                   R"("firmwareVersion": "2125")",
                   Images::Good,
                   nullptr,
                   true,
                   "red",
                   1,
                   {"INFO Updating firmware version 2126 checksum 74CD",
                    "WARNING => Printer not found after the download"},
                   "red"}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST_F(UpdatePage, ClosingTheWindowDuringADownloadFinishesThatUpdateFirst) {
    // Built over MainWindow instead of the page alone, so that closing the window is exercised;
    // Bravo answers slowly, so it is still waiting when the close comes.
    fleet = std::make_unique<PrinterFleet>(std::vector<FleetPrinter>{
        {"Alpha", "Narvo100", R"("firmwareVersion": "2125", "updateMs": 2500)"},
        {"Bravo", "Narvo100", R"("firmwareVersion": "2125", "faults": {"slowMs": 500})"}});
    ASSERT_TRUE(fleet->ready()) << fleet->why();
    ASSERT_TRUE(fleet->writeImages());
    MainWindow window(fleet->applicationDirectory());
    auto* update = window.findChild<UpdateWidget*>();
    ASSERT_NE(update, nullptr);
    update->setUpdateLimits(fastLimits());
    window.show();
    auto* home = window.findChild<QPushButton*>("nextButton");
    ASSERT_NE(home, nullptr);

    // Home page "Next", then close the window once Alpha's firmware is being written.
    ASSERT_EQ(runEventLoop([&]() { home->click(); },
                           [&]() { return fleet->downloads("Alpha") >= 1; }, 60000),
              LoopEnd::Condition);
    // Refused while Alpha's firmware is being written: the window stays visible and the page shows
    // its notice.
    window.close();
    EXPECT_TRUE(window.isVisible());
    auto* notice = update->findChild<QLabel*>("noticeLabel");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_TRUE(logHas("INFO", "Close requested while a firmware is being written: closing when "
                               "it is done"));

    // Turned on only for this loop, so the application quits when the window finally closes, and
    // turned off again afterwards.
    QApplication::setQuitOnLastWindowClosed(true);
    const LoopEnd end = runEventLoop(nullptr, nullptr, 60000);
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_EQ(end, LoopEnd::Quit);
    EXPECT_FALSE(window.isVisible());
    // The running update was finished and verified; no other was started.
    EXPECT_TRUE(
        inOrder(messagesOf("Alpha"), {"INFO => Firmware updated", "INFO Update ended: closing"}));
    // Bravo never started: no start line and no download.
    EXPECT_EQ(count(messagesOf("Bravo"), "INFO ------ Start updating firmware ------"), 0);
    EXPECT_EQ(fleet->downloads("Bravo"), 0);
    const auto alpha = fleet->printers.sim.state("Alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->getValue<std::string>("firmwareVersion"), "2126");
}

TEST_F(UpdatePage, PrinterListedTwiceHasOneRowAndOneUpdate) {
    start({{"Alpha", "Narvo100", R"("firmwareVersion": "2125")"}, {"Bravo", "Narvo100", ""}});
    // The spooler lists Alpha a second time, after Bravo.
    fleet->printers.addTcpPrinter("Alpha", "Narvo100", "Alpha");
    fleet->printers.install();
    ASSERT_TRUE(runUntilDone(nullptr, 60000)) << "the button stayed disabled";

    EXPECT_EQ(rowOf(*page, "Alpha"), 0);
    // One name label, one detection and one update for the two entries.
    EXPECT_EQ(page->findChildren<QLabel*>("name:Alpha").size(), 1);
    EXPECT_EQ(iconOf(*page, "Alpha"), "green");
    EXPECT_EQ(iconOf(*page, "Bravo"), "green");
    EXPECT_EQ(fleet->downloads("Alpha"), 1);
    EXPECT_EQ(count(messagesOf("Alpha"), "INFO Start detection"), 1);
    EXPECT_EQ(count(messagesOf("Alpha"), "INFO ------ Start updating firmware ------"), 1);
}

TEST_F(UpdatePage, SleepIsHeldOffWhileAFirmwareIsWrittenWithoutStallingTheWindow) {
    // The login manager answers on the GUI thread: a page that waited for
    // it there would get no answer in time.
    StubLogind logind;
    ASSERT_TRUE(logind.ready()) << logind.error().toStdString();
    start({{"Alpha", "Narvo100", R"("firmwareVersion": "2125", "updateMs": 1500)"}});
    // The page gets a connection to the stub's private bus in place of the system bus.
    page->setSleepBus(logind.connect());

    bool heldWhileWriting = false;
    ASSERT_TRUE(runUntilDone([&]() {
        // Sampled once, while Alpha shows as loading after its single download: exactly one
        // Inhibit answered and its lock not yet given back.
        if (!heldWhileWriting && iconOf(*page, "Alpha") == "loading" &&
            fleet->downloads("Alpha") == 1)
            heldWhileWriting = logind.calls().size() == 1 && !logind.released();
    }));
    EXPECT_TRUE(heldWhileWriting);
    EXPECT_EQ(iconOf(*page, "Alpha"), "green");
    ASSERT_EQ(logind.calls().size(), 1);
    // The Inhibit arguments in call order: what, who, why and mode.
    EXPECT_EQ(logind.calls().first(), (QStringList{"sleep:shutdown", "Narvo Update tool",
                                                   "Writing printer firmware", "block"}));
    // With the stub bus, no line may say that sleep is not held off.
    for (const QString& line : logLines())
        EXPECT_FALSE(line.contains("System sleep is not held off")) << line.toStdString();
    // Given back once the update has ended.
    EXPECT_EQ(runEventLoop(
                  nullptr, [&]() { return logind.released(); }, 10000),
              LoopEnd::Condition);
}
