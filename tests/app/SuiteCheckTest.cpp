/*
 * Checks how the update page decides whether the installed printer suite is current, from two
 * sources: an emulated system file holding two registry views, and a package status database read
 * through DebianSuiteVersion. Each test builds the page and reads its action button and the info
 * lines it logged. expectCurrent turns these into one verdict: either "Close" with the up-to-date
 * line, or "Next" with the update-available line. Missing, malformed or unreadable input must
 * always read as an update being available. A last test runs the event loop and clicks the button,
 * to see that "Close" quits the application and "Next" emits next once.
 */
#include "DebianSuiteVersion.h"
#include "EmulatedSuiteVersion.h"
#include "ToolTestSupport.h"
#include "UpdateWidget.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace tooltest;

namespace {

// Each backslash is written doubled because the key is pasted into JSON text, where an escaped
// pair stands for one backslash of the registry path.
const char* const kKey =
    "HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
    "Uninstall\\\\Narvo Tavora Suite_is1";

// The emulated system with the suite's version in the registry views given.
QByteArray emulatedSystem(const std::optional<QByteArray>& view64,
                          const std::optional<QByteArray>& view32) {
    auto view = [](const std::optional<QByteArray>& version) {
        // Absent: the key exists without the value.
        const QByteArray values = version ? "\"DisplayVersion\": \"" + *version + "\""
                                          : QByteArray("\"Publisher\": \"Qorvan\"");
        return "{\"" + QByteArray(kKey) + "\": {" + values + "}}";
    };
    return "{\"registry\": {\"64\": " + view(view64) + ", \"32\": " + view(view32) + "}}";
}

// The update page's button and what it says about the suite.
struct PageResult {
    QString buttonText;
    // Starts true, so a page without its button fails the disabled check in expectCurrent instead
    // of passing.
    bool buttonEnabled = true;
    bool loggedUpToDate = false;
    bool loggedUpdateAvailable = false;
};

// A null source makes the page read the emulated system named by the environment. The button and
// the log are read right after construction, with no event loop, so the verdict must already be
// reached in the constructor.
PageResult buildPage(std::unique_ptr<SuiteVersionSource> source) {
    // Cleared first, so that logHas sees only this page's lines.
    clearLog();
    UpdateWidget page(std::move(source));
    auto* button = page.findChild<QPushButton*>("actionButton");
    PageResult result;
    // Without the button the defaults are returned, and expectCurrent then fails on the empty text
    // and the enabled flag.
    if (!button)
        return result;
    result.buttonText = button->text();
    result.buttonEnabled = button->isEnabled();
    result.loggedUpToDate = logHas("INFO", "Printer suite up to date");
    result.loggedUpdateAvailable = logHas("INFO", "Printer suite update available");
    // Every page, whatever its verdict, must also log that its UI is loading.
    EXPECT_TRUE(logHas("DEBUG", "Loading update UI"));
    return result;
}

void expectCurrent(const PageResult& page, bool current) {
    EXPECT_EQ(page.buttonText, current ? "Close" : "Next");
    // Disabled until the printers are handled.
    EXPECT_FALSE(page.buttonEnabled);
    // In either verdict, exactly one of the two info lines may be present.
    EXPECT_EQ(page.loggedUpToDate, current);
    EXPECT_EQ(page.loggedUpdateAvailable, !current);
}

struct RegistryCase {
    const char* name;
    // nullopt writes the key with a Publisher value and no DisplayVersion.
    std::optional<QByteArray> installed;
    bool current;
};

// Test names carry the case name; gtest prints it instead of raw bytes.
void PrintTo(const RegistryCase& c, std::ostream* os) {
    *os << c.name;
}

// The page takes 6.36.0.1678 as current. "equal" matches it, a lower or higher build does not, and
// "6.36" counts because it is a substring of it.
const RegistryCase kRegistryCases[] = {
    {"equal", QByteArray("6.36.0.1678"), true},
    {"older", QByteArray("6.36.0.1677"), false},
    {"newer", QByteArray("6.37.0.1700"), false},
    // The installed version counts when it occurs within the reference.
    {"partOfReference", QByteArray("6.36"), true},
    // An empty text occurs within anything, but is no version.
    {"empty", QByteArray(""), false},
    {"absent", std::nullopt, false},
};

// The bool says whether the case's version goes into the 64-bit view; the other view then gets the
// old version.
class EmulatedRegistryTest
    : public ::testing::TestWithParam<std::tuple<RegistryCase, bool /* 64-bit view */>> {};

} // namespace

TEST_P(EmulatedRegistryTest, SuiteCheckReadsEitherView) {
    const RegistryCase& c = std::get<0>(GetParam());
    const bool in64 = std::get<1>(GetParam());
    QTemporaryDir dir;
    const QString path = dir.path() + "/system.json";
    // The other view holds an old version, so only the view under test decides.
    const QByteArray old = "5.0.0.1";
    writeFile(path, in64 ? emulatedSystem(c.installed, old) : emulatedSystem(old, c.installed));
    // The page reads the emulated system named by QORVAN_SYSTEM.
    ScopedEnv env("QORVAN_SYSTEM", QFile::encodeName(path));
    expectCurrent(buildPage(nullptr), c.current);
}

INSTANTIATE_TEST_SUITE_P(Versions, EmulatedRegistryTest,
                         ::testing::Combine(::testing::ValuesIn(kRegistryCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RegistryCase, bool>>& info) {
                             // Gives names such as "equal_64bit" or "absent_32bit".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_64bit" : "_32bit");
                         });

TEST(EmulatedSystemFaults, MissingKeyOrUnreadableFileMeansAnUpdateIsAvailable) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        std::optional<QByteArray> content;
    } cases[] = {
        {"no registry section", QByteArray("{\"spooler\": {}}")},
        {"views of the wrong type", QByteArray("{\"registry\": {\"64\": 3, \"32\": [\"x\"]}}")},
        {"not JSON", QByteArray("\x01\x02{{{ not json")},
        {"a JSON array", QByteArray("[1, 2]")},
        {"missing file", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/system.json";
        // The same path serves every case, so the previous case's file is removed first; for
        // "missing file" nothing is written afterwards.
        QFile::remove(path);
        if (c.content)
            writeFile(path, *c.content);
        ScopedEnv env("QORVAN_SYSTEM", QFile::encodeName(path));
        // Each malformed variant, as well as the absent file, must read as not current.
        expectCurrent(buildPage(nullptr), false);
    }
}

namespace {

struct DebianCase {
    const char* name;
    // An empty status adds nothing between the neighbours, so the suite has no stanza at all.
    QByteArray status; // the suite's stanza, or empty for none
    bool current;
};

// Test names carry the case name; gtest prints it instead of raw bytes.
void PrintTo(const DebianCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds one status stanza: fields in file order, a Description with an indented continuation
// line, and a closing line feed. By default the package is fully installed.
QByteArray stanza(const char* version, const char* status = "install ok installed") {
    return QByteArray("Package: narvo-tavora-suite\nStatus: ") + status +
           "\nPriority: optional\nArchitecture: amd64\nVersion: " + version +
           "\nDescription: printer software suite\n more text\n";
}

// The epoch before the colon and the revision after the hyphen are ignored. A matching version
// whose Status is not "install ok installed" is not current.
const DebianCase kDebianCases[] = {
    {"epochAndRevision", stanza("1:6.36.0.1678-2"), true},
    {"revisionOnly", stanza("6.36.0.1678-1"), true},
    {"upstreamOnly", stanza("6.36.0.1678"), true},
    {"partOfReference", stanza("2:6.36-0narvo1"), true},
    {"older", stanza("1:6.36.0.1677-2"), false},
    {"newer", stanza("6.37.0.1700-1"), false},
    {"removedKeepingConfiguration", stanza("1:6.36.0.1678-2", "deinstall ok config-files"), false},
    {"halfConfigured", stanza("1:6.36.0.1678-2", "install ok half-configured"), false},
    {"notInstalled", QByteArray(), false},
};

class DebianPackageTest : public ::testing::TestWithParam<DebianCase> {};

} // namespace

TEST_P(DebianPackageTest, SuiteCheckReadsTheInstalledPackage) {
    const DebianCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.path() + "/status";
    // Neighbours whose fields must not be taken for the suite's.
    const QByteArray before = "Package: narvo-tavora-suite-data\nStatus: install ok installed\n"
                              "Version: 6.36.0.1678\n\n"
                              "Package: libfoo\nStatus: install ok installed\nVersion: 1.0\n"
                              "Description: foo\n Package: narvo-tavora-suite\n"
                              " Version: 6.36.0.1678\n\n";
    // The leading line feed leaves a blank line between the case's stanza and the zlib1g stanza
    // that follows.
    const QByteArray after = "\nPackage: zlib1g\nStatus: install ok installed\nVersion: 1:1.2.13\n";
    // For notInstalled, the blank line that closes before directly separates it from after.
    writeFile(path, before + c.status + after);
    expectCurrent(buildPage(std::make_unique<DebianSuiteVersion>(path)), c.current);
}

INSTANTIATE_TEST_SUITE_P(Versions, DebianPackageTest, ::testing::ValuesIn(kDebianCases),
                         [](const ::testing::TestParamInfo<DebianCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DebianPackageFaults, UnreadableOrGarbledDatabaseMeansAnUpdateIsAvailable) {
    QTemporaryDir dir;
    const QString garbage = dir.path() + "/garbage";
    QByteArray bytes;
    // Because 131 is odd, (i * 131) % 256 runs through every byte value once in each 256 bytes, so
    // the file holds every value, line feeds and colons included.
    for (int i = 0; i < 4096; ++i)
        bytes.append(static_cast<char>((i * 131) % 256));
    // The trailing lines resemble fields but lack a colon after Package and any value after
    // Version.
    writeFile(garbage, bytes + "\nPackage narvo-tavora-suite\nVersion\n:\n");
    // A garbled file, a path that does not exist, and a directory instead of a file.
    for (const QString& path : {garbage, dir.path() + "/missing", dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        expectCurrent(buildPage(std::make_unique<DebianSuiteVersion>(path)), false);
    }
}

TEST(DebianPackageFaults, UpstreamVersionDropsEpochAndRevision) {
    const struct {
        const char* version;
        const char* upstream;
    } cases[] = {
        {"1:6.36.0.1678-2", "6.36.0.1678"},
        {"6.36.0.1678", "6.36.0.1678"},
        {"6.36-0-1-2", "6.36-0-1"},
        {"1:2:3", "2:3"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DebianSuiteVersion::upstreamVersion(c.version), c.upstream) << c.version;
}

TEST(UpdatePageButton, CloseQuitsTheToolAndNextAsksForTheInstallPage) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/system.json";

    // The current version in the 64-bit view, and no value in the 32-bit one: the page offers
    // "Close".
    writeFile(path, emulatedSystem(QByteArray("6.36.0.1678"), std::nullopt));
    {
        ScopedEnv env("QORVAN_SYSTEM", QFile::encodeName(path));
        UpdateWidget page;
        auto* button = page.findChild<QPushButton*>("actionButton");
        ASSERT_TRUE(button);
        QSignalSpy next(&page, &UpdateWidget::next);
        // Shown without printers, the button becomes usable once the
        // (empty) listing has ended.
        const LoopEnd end = runEventLoop([&]() { page.show(); },
                                         [&]() {
                                             if (button->isEnabled())
                                                 button->click();
                                             // The condition never holds, so the loop ends only
                                             // when the click quits the application, or after 10
                                             // seconds.
                                             return false;
                                         },
                                         10000);
        EXPECT_EQ(end, LoopEnd::Quit);
        EXPECT_EQ(next.count(), 0);
    }

    // Only an older "5.9", in the 32-bit view: the page offers "Next".
    writeFile(path, emulatedSystem(std::nullopt, QByteArray("5.9")));
    {
        ScopedEnv env("QORVAN_SYSTEM", QFile::encodeName(path));
        UpdateWidget page;
        auto* button = page.findChild<QPushButton*>("actionButton");
        ASSERT_TRUE(button);
        QSignalSpy next(&page, &UpdateWidget::next);
        const LoopEnd end = runEventLoop([&]() { page.show(); },
                                         [&]() {
                                             // Clicks only until next has been emitted, and the
                                             // loop ends at that emission, so exactly one emission
                                             // is expected.
                                             if (button->isEnabled() && next.count() == 0)
                                                 button->click();
                                             return next.count() > 0;
                                         },
                                         10000);
        EXPECT_EQ(end, LoopEnd::Condition);
        EXPECT_EQ(next.count(), 1);
    }
}
