// Faults met by the update page, end to end: the real page on the offscreen
// platform, the real library, the printer simulator as a separate process.
// Each case makes "Alpha" fail in one way; "Zulu", a healthy outdated
// printer, comes after it and must still be updated. Nothing may crash,
// and nothing (descriptor, thread) may be left once the page is gone.

#include "PrinterFleet.h"
#include "ResourceWatch.h"
#include "ToolTestSupport.h"
#include "UpdateWidget.h"
#include "fakes/PrinterSimProcess.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>

using namespace tooltest;

namespace {

/// Every Qt message of the process, kept besides the message log (which a
/// case may make unwritable), each "LEVEL text".
class MessageCapture {
public:
    MessageCapture() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&MessageCapture::handle);
    }

    ~MessageCapture() {
        std::lock_guard<std::mutex> lock(mutex());
        qInstallMessageHandler(previous());
    }

    /// The messages of one printer, as messagesOf() gives them from the log.
    QStringList of(const QString& name) const {
        const QString quoted = "\"" + name + "\" ";
        QStringList found;
        std::lock_guard<std::mutex> lock(mutex());
        for (const QString& line : lines()) {
            const QString level = line.section(' ', 0, 0);
            const QString text = line.section(' ', 1);
            if (text.startsWith(quoted))
                found << level + " " + text.mid(quoted.size());
        }
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        QtMessageHandler next = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex());
            const char* level = type == QtDebugMsg     ? "DEBUG"
                                : type == QtInfoMsg    ? "INFO"
                                : type == QtWarningMsg ? "WARNING"
                                                       : "ERROR";
            lines() << QString(level) + " " + text;
            next = previous();
        }
        if (next)
            next(type, context, text);
    }

    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler p = nullptr;
        return p;
    }
};

/// Short limits; the pause is long enough that a fault can be set on a
/// printer while the page still reads its serial number.
UpdateLimits faultLimits() {
    UpdateLimits limits;
    limits.pauseMs = 400;
    limits.lcdAnswerMs = 1500;
    limits.lcdBackMs = 1500;
    limits.sameSerialMs = 1500;
    limits.sessionFreeMs = 1500;
    return limits;
}

/// What is made wrong around the printers.
enum class Around {
    Nothing,
    Service,           // the print service has a fault (service values)
    UnwritableLog,     // the message log's directory cannot be made
    FirmwareDirectory, // "Printer.firm" beside the tool is a directory
};

/// When the fault values are set on Alpha.
enum class When {
    Never,
    AtSerial,      // when its update first reads its serial number
    AfterDownload, // once its download has been received
};

struct FaultCase {
    const char* name;
    const char* alpha; // members of Alpha
    bool alphaUsb;
    When when;
    const char* values; // fault values set on Alpha then
    Around around;
    const char* serviceValues; // values of the print service's fault
    const char* alphaIcon;
    int alphaDownloads;     // downloads Alpha accepted
    QStringList alphaLines; // in this order in Alpha's log lines
    const char* zulu;       // members of Zulu (outdated)
    const char* zuluLine;   // Zulu's last log line
    int boundMs;            // the page ends within this
    bool libraryWait;       // runs into the library's own 240 s wait
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

/// Zulu answers slowly until Alpha's detection has ended, so that Alpha,
/// first by name, is also the first in the queue.
const char* const kOutdated = R"("firmwareVersion": "2125", "faults": {"slowMs": 400})";
const char* const kLcdOutdated = R"("lcdVersion": "1954", "faults": {"slowMs": 400})";
const char* const kFirmwareUpdated = "INFO => Firmware updated";
const char* const kLcdUpdated = "INFO => LCD updated";

const std::size_t kImageSize = 300000;

/// Fixed replies of 'X' without a terminator within the page's reply
/// buffer (256 bytes): exactly its size, and far beyond it.
const std::string kOverlongVersion =
    R"("faults": {"replies": {"Rfv": ")" + std::string(256, 'X') + "\"}}";
const std::string kOverlongChecksum =
    R"("faults": {"replies": {"Rck": ")" + std::string(1000, 'X') + "\"}}";
const std::string kOverlongAfterwards =
    R"({"faults": {"replies": {"Rfv": ")" + std::string(300, 'X') + "\"}}}";

class FaultScenario : public ::testing::TestWithParam<FaultCase> {
protected:
    /// The system bus's connection thread lives as long as the program: it
    /// is made before any case counts.
    static void SetUpTestSuite() { ResourceWatch::openLifelongResources(); }

    void SetUp() override {
        clearLog();
        // A SIGPIPE would end the test program: no write may raise it.
        ASSERT_TRUE(sigpipeKills());
    }
};

bool hasVerdict(const QStringList& lines) {
    for (const char* verdict : {"INFO Offline", "INFO Update available", "INFO Up to date"})
        if (lines.contains(verdict))
            return true;
    return false;
}

bool hasPrefix(const QStringList& lines, const QString& prefix) {
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            return true;
    return false;
}

} // namespace

TEST_P(FaultScenario, PageEndsWithItsRowAndUpdatesTheNextPrinter) {
    const FaultCase& c = GetParam();
    if (c.libraryWait && !qEnvironmentVariableIsSet("QORVAN_LONG_TESTS"))
        GTEST_SKIP() << "runs into the library's 240 s wait after a download; set "
                        "QORVAN_LONG_TESTS=1 to run it";

    PrinterFleet fleet({{"Alpha", "Narvo100", c.alpha, c.alphaUsb}, {"Zulu", "Narvo100", c.zulu}});
    ASSERT_TRUE(fleet.ready()) << fleet.why();
    // An image large enough to arrive in several pieces, so that a download
    // can be cut in its middle.
    const QString firmwareFile = fleet.applicationDirectory() + "/Printer.firm";
    ASSERT_TRUE(fleet.writeImages());
    ASSERT_TRUE(PrinterSimProcess::makeImage(
        "printer", "2126", "74CD", QFile::encodeName(firmwareFile).toStdString(), kImageSize));
    if (c.around == Around::FirmwareDirectory) {
        ASSERT_TRUE(QFile::remove(firmwareFile));
        ASSERT_TRUE(QDir().mkpath(firmwareFile + "/inside"));
    }
    if (c.around == Around::Service) {
        const auto answer = fleet.printers.sim.control(
            std::string(R"({"cmd": "service", "values": )") + c.serviceValues + "}");
        ASSERT_TRUE(answer && answer->optValue("ok", false));
    }
    // A state directory below a regular file cannot be made by anyone.
    const QString blocker = scratchDirectory() + "/state-blocker";
    writeFile(blocker, "a file, not a directory\n");
    std::unique_ptr<ScopedEnv> unwritable;
    if (c.around == Around::UnwritableLog)
        unwritable = std::make_unique<ScopedEnv>("XDG_STATE_HOME", QFile::encodeName(blocker));

    MessageCapture captured;
    // The connection to the simulator's control port lasts as long as the
    // fleet: open it before the count.
    fleet.downloads("Alpha");
    const ResourceWatch watch;
    auto page = std::make_unique<UpdateWidget>(nullptr, fleet.applicationDirectory());
    page->setUpdateLimits(faultLimits());
    auto* button = page->findChild<QPushButton*>("actionButton");
    ASSERT_NE(button, nullptr);

    bool zuluFast = false;
    bool intervened = c.when == When::Never;
    const LoopEnd end =
        runEventLoop([&]() { page->show(); },
                     [&]() {
                         if (!zuluFast && hasVerdict(captured.of("Alpha")))
                             zuluFast = fleet.printers.sim.clearFaults("Zulu");
                         if (!intervened) {
                             const bool now =
                                 c.when == When::AtSerial
                                     ? hasPrefix(captured.of("Alpha"), "DEBUG Serial number")
                                     : fleet.downloads("Alpha") >= 1;
                             if (now)
                                 intervened = fleet.printers.sim.set("Alpha", c.values);
                         }
                         return button->isEnabled();
                     },
                     c.boundMs);
    unwritable.reset();
    EXPECT_EQ(end, LoopEnd::Condition) << "the page did not end within " << c.boundMs << " ms";
    EXPECT_TRUE(intervened);

    EXPECT_EQ(iconOf(*page, "Alpha"), c.alphaIcon);
    EXPECT_EQ(fleet.downloads("Alpha"), c.alphaDownloads);
    EXPECT_EQ(iconOf(*page, "Zulu"), "green");
    const bool logged = c.around != Around::UnwritableLog;
    const QStringList alpha = logged ? messagesOf("Alpha") : captured.of("Alpha");
    const QStringList zulu = logged ? messagesOf("Zulu") : captured.of("Zulu");
    EXPECT_TRUE(inOrder(alpha, c.alphaLines));
    ASSERT_FALSE(zulu.isEmpty());
    EXPECT_EQ(zulu.last(), c.zuluLine);
    // Zulu's update began only once Alpha's had ended (or Alpha was never
    // updated at all).
    if (logged && alpha.contains("INFO ------ Start updating firmware ------")) {
        int alphaEnd = -1, zuluStart = -1;
        const QStringList all = logLines();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].contains("\t-\t\"Alpha\" "))
                alphaEnd = i;
            if (zuluStart < 0 && all[i].endsWith("\"Zulu\" ------ Start updating firmware ------"))
                zuluStart = i;
        }
        EXPECT_GT(zuluStart, alphaEnd);
    }
    if (!logged) {
        EXPECT_FALSE(QFile::exists(blocker + "/narvo"));
        EXPECT_TRUE(logLines().isEmpty());
    }
    if (c.around == Around::Service) {
        // The tool opens printers directly: the service is never asked.
        const auto answer = fleet.printers.sim.control(R"({"cmd": "serviceRequests"})");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->getArray("requests")->size(), 0u);
    }

    // Destroying the page waits for its tasks and ends its pool's threads.
    page.reset();
    const std::string left = watch.leftBehind();
    EXPECT_TRUE(left.empty()) << left;

    EXPECT_TRUE(sigpipeKills()) << "SIGPIPE was ignored or blocked";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultScenario,
    ::testing::Values(
        // The connection is reset in the middle of the download.
        FaultCase{"DownloadDroppedOverTcp",
                  R"("firmwareVersion": "2125", "faults": {"dropDownloadAfter": 100000})",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "red",
                  0,
                  {"INFO Updating firmware version 2126 checksum 74CD",
                   "WARNING Error updating firmware"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // The device drops off the bus in the middle of the download.
        FaultCase{"DownloadDroppedOverUsb",
                  R"("firmwareVersion": "2125", "faults": {"dropDownloadAfter": 100000})",
                  true,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "red",
                  0,
                  {"INFO Updating firmware version 2126 checksum 74CD",
                   "WARNING Error updating firmware"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // A printer that stays off after its download: only the library's
        // own bound ends the wait.
        FaultCase{"NeverBackAfterTheDownload",
                  R"("firmwareVersion": "2125", "faults": {"neverBack": true})",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "red",
                  1,
                  {"INFO Updating firmware version 2126 checksum 74CD",
                   "WARNING Error updating firmware"},
                  kOutdated,
                  kFirmwareUpdated,
                  330000,
                  true},
        // A restart longer than the page's waits: the library waits for the
        // printer before the page's limits begin.
        FaultCase{"RestartLongerThanThePageLimits",
                  R"("firmwareVersion": "2125", "restartMs": 3000)",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "green",
                  1,
                  {"INFO [tmp] serialNumber \"NV1000001\"", kFirmwareUpdated},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // A reply without status block: no status can be read before the
        // first command, the printer is offline.
        FaultCase{"NoStatusBlockAtDetection",
                  R"("firmwareVersion": "2125", "faults": {"statusFault": "noBlock"})",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "grey",
                  0,
                  {"INFO Start detection", "INFO Offline"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // A malformed block: the printer's status, and so whether another
        // client holds it, is unknown, so no command is written: offline.
        FaultCase{"BadSessionLengthAtDetection",
                  R"("faults": {"statusFault": "badSessionLength"})",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "grey",
                  0,
                  {"INFO Start detection", "INFO Offline"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        FaultCase{"GarbageStatusAtDetection",
                  R"("faults": {"statusFault": "garbage"})",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "grey",
                  0,
                  {"INFO Start detection", "INFO Offline"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // An extension entry of a wrong length only ends the extension
        // list: the block is taken and the printer is up to date.
        FaultCase{"BadExtensionLengthAtDetection",
                  R"("faults": {"statusFault": "badExtensionLength"})",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "green",
                  0,
                  {"INFO LCD checksum\t \"EAEE\"", "INFO Up to date"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // The printer stops answering once an LCD-only update has begun
        // (which needs no serial number): the LCD never answers, nothing is
        // written, within the page's limit.
        FaultCase{"LcdNotAnswering",
                  R"("lcdVersion": "1954", "serial": "NV1")",
                  false,
                  When::AtSerial,
                  R"({"faults": {"closeWithoutReply": true}})",
                  Around::Nothing,
                  nullptr,
                  "red",
                  0,
                  {"DEBUG Serial number \"NV1\"", "WARNING => LCD not answering"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // Once the update has begun: a printer whose status cannot be read
        // answers nothing, not even its serial number, without which it could
        // not be recognised after a download; so nothing is written to it.
        FaultCase{"BadMarkerDuringTheUpdate",
                  R"("firmwareVersion": "2125", "serial": "NV1")",
                  false,
                  When::AtSerial,
                  R"({"faults": {"statusFault": "badMarker"}})",
                  Around::Nothing,
                  nullptr,
                  "red",
                  0,
                  {"DEBUG Serial number \"NV1\"", "DEBUG Serial number \"\"",
                   "WARNING => Serial number not readable"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        FaultCase{"ShortBlockDuringTheUpdate",
                  R"("firmwareVersion": "2125", "serial": "NV1")",
                  false,
                  When::AtSerial,
                  R"({"faults": {"statusFault": "shortBlock"}})",
                  Around::Nothing,
                  nullptr,
                  "red",
                  0,
                  {"DEBUG Serial number \"NV1\"", "DEBUG Serial number \"\"",
                   "WARNING => Serial number not readable"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // Replies that fill the whole reply buffer without a terminator: cut
        // to the buffer, they name no known version, so the printer is
        // updated, and the same reply afterwards fails the verification.
        FaultCase{"OverlongVersionAtDetection",
                  kOverlongVersion.c_str(),
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "red",
                  1,
                  {"INFO Update available", "INFO Updating firmware version 2126 checksum 74CD",
                   "WARNING => Firmware updated ERROR"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        FaultCase{"OverlongChecksumAtDetection",
                  kOverlongChecksum.c_str(),
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "red",
                  1,
                  {"INFO Update available", "INFO Updating firmware version 2126 checksum 74CD",
                   "WARNING => Firmware updated ERROR"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        FaultCase{"OverlongVersionAfterTheUpdate",
                  R"("firmwareVersion": "2125")",
                  false,
                  When::AfterDownload,
                  kOverlongAfterwards.c_str(),
                  Around::Nothing,
                  nullptr,
                  "red",
                  1,
                  {"INFO [tmp] serialNumber \"NV1000001\"", "WARNING => Firmware updated ERROR"},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // Replies slower than the library's time-out (30 s): the first
        // exchange of the detection is the only one that waits.
        FaultCase{"SlowerThanTheTimeOut",
                  R"("faults": {"slowMs": 45000})",
                  false,
                  When::Never,
                  nullptr,
                  Around::Nothing,
                  nullptr,
                  "grey",
                  0,
                  {"INFO Start detection", "INFO Offline"},
                  kOutdated,
                  kFirmwareUpdated,
                  120000,
                  false},
        // A faulty print service does not matter: the tool opens its
        // printers directly.
        FaultCase{"PrintServiceBusy",
                  R"("firmwareVersion": "2125")",
                  false,
                  When::Never,
                  nullptr,
                  Around::Service,
                  R"({"fault": "busy", "busyMs": 600000})",
                  "green",
                  1,
                  {kFirmwareUpdated},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        FaultCase{"PrintServiceBrokenMidway",
                  R"("firmwareVersion": "2125")",
                  false,
                  When::Never,
                  nullptr,
                  Around::Service,
                  R"({"fault": "brokenMidway"})",
                  "green",
                  1,
                  {kFirmwareUpdated},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        FaultCase{"PrintServiceAnswersGarbage",
                  R"("firmwareVersion": "2125")",
                  false,
                  When::Never,
                  nullptr,
                  Around::Service,
                  R"({"fault": "malformed"})",
                  "green",
                  1,
                  {kFirmwareUpdated},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // The message log cannot be written: the page does its whole job.
        FaultCase{"UnwritableMessageLog",
                  R"("firmwareVersion": "2125")",
                  false,
                  When::Never,
                  nullptr,
                  Around::UnwritableLog,
                  nullptr,
                  "green",
                  1,
                  {"INFO Start detection", "INFO Update available", kFirmwareUpdated},
                  kOutdated,
                  kFirmwareUpdated,
                  60000,
                  false},
        // The printer firmware file cannot be read (a directory of its
        // name); Zulu needs only the LCD file.
        FaultCase{"UnreadableFirmwareFile",
                  R"("firmwareVersion": "2125")",
                  false,
                  When::Never,
                  nullptr,
                  Around::FirmwareDirectory,
                  nullptr,
                  "red",
                  0,
                  {"INFO Updating firmware version 2126 checksum 74CD",
                   "WARNING Error updating firmware"},
                  kLcdOutdated,
                  kLcdUpdated,
                  60000,
                  false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });
