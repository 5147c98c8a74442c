/*
 * Tests MainWindow, a window that stacks a home, an update and an install page, against an
 * emulated system described by a JSON file named in the QORVAN_SYSTEM environment variable. The
 * fixture writes a Suite.exe shell script that records its arguments in Suite.args, so a test can
 * tell whether the installer ran. With version 6.36.0.1678 installed, the update page logs that
 * the suite is up to date and offers Close. With 6.36.0.1677, it offers Next into the install
 * page. Tests click through the pages with runEventLoop and check the window flags, the size, the
 * page order, quitting and the log. The last suite checks that a close during the install waits
 * for the installer to finish.
 */
#include "MainWindow.h"
#include "HomeWidget.h"
#include "InstallWidget.h"
#include "ToolTestSupport.h"
#include "UpdateWidget.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tooltest;

namespace {

// Builds the emulated system's JSON: under the "64" view, one uninstall registry key whose
// DisplayVersion is version; the "32" view is empty.
QByteArray systemWithSuite(const char* version) {
    return QByteArray("{\"registry\": {\"64\": {\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\"
                      "Windows\\\\CurrentVersion\\\\Uninstall\\\\Narvo Tavora Suite_is1\": "
                      "{\"DisplayVersion\": \"") +
           version + "\"}}, \"32\": {}}}";
}

class MainWindowTest : public ::testing::Test {
protected:
    // Every test starts with a Suite.exe that records its arguments and exits with 0; tests that
    // need other behaviour overwrite it.
    void SetUp() override {
        clearLog();
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.path() + "/Suite.exe",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/Suite.args\"\nexit 0\n",
                  true);
    }

    // The emulated system, with the installed suite at version.
    void installSuite(const char* version) {
        writeFile(dir.path() + "/system.json", systemWithSuite(version));
        // The environment setting sits in an optional, so it is created only after the file it
        // names is written, and it lives as long as the fixture.
        env.emplace("QORVAN_SYSTEM", QFile::encodeName(dir.path() + "/system.json"));
    }

    QTemporaryDir dir;
    std::optional<ScopedEnv> env;
};

} // namespace

TEST_F(MainWindowTest, IsAFixedSizeDialogWithoutHelpButtonTitledNarvoUpdateTool) {
    installSuite("6.36.0.1678");
    MainWindow window(dir.path());
    window.show();
    // A short loop lets the window be laid out and shown before its flags and size are read.
    runEventLoop(nullptr, nullptr, 100);

    EXPECT_EQ(window.windowTitle(), "Narvo Update tool");
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(window.parentWidget(), nullptr);

    // Not resizable: its size is fixed to what its pages need.
    const QSize size = window.size();
    EXPECT_EQ(window.minimumSize(), size);
    EXPECT_EQ(window.maximumSize(), size);
    // The resize must have no effect, because the minimum and maximum sizes both equal the current
    // size.
    window.resize(size + QSize(200, 100));
    EXPECT_EQ(window.size(), size);

    // Start message, then the update page's check, all during construction.
    const QStringList lines = logLines();
    // The first log line is the start banner; the update check is already logged because it runs
    // while the window is constructed.
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("\t-\t[INFO]\t\t-\t===== Start installation :  Narvo ====="));
    EXPECT_TRUE(logHas("DEBUG", "Loading update UI"));
    EXPECT_TRUE(logHas("INFO", "Printer suite up to date"));
}

TEST_F(MainWindowTest, HomePageShowsThePictureTextAndNext) {
    installSuite("6.36.0.1678");
    MainWindow window(dir.path());
    auto* pages = window.findChild<QStackedLayout*>();
    ASSERT_TRUE(pages);
    // The stack is expected to hold the home, update and install pages in that order, and to start
    // on home.
    ASSERT_EQ(pages->count(), 3);
    EXPECT_TRUE(qobject_cast<HomeWidget*>(pages->widget(0)));
    EXPECT_TRUE(qobject_cast<UpdateWidget*>(pages->widget(1)));
    EXPECT_TRUE(qobject_cast<InstallWidget*>(pages->widget(2)));
    EXPECT_EQ(pages->currentIndex(), 0);

    auto* picture = pages->widget(0)->findChild<QLabel*>("picture");
    ASSERT_TRUE(picture);
    // The home picture is expected at 300 by 225.
    EXPECT_EQ(picture->pixmap(Qt::ReturnByValue).size(), QSize(300, 225));
}

TEST_F(MainWindowTest, NavigatesHomeUpdateInstallWhenTheSuiteIsOutdated) {
    installSuite("6.36.0.1677");
    MainWindow window(dir.path());
    auto* pages = window.findChild<QStackedLayout*>();
    ASSERT_TRUE(pages);
    auto* homeNext = pages->widget(0)->findChild<QPushButton*>("nextButton");
    auto* updateButton = pages->widget(1)->findChild<QPushButton*>("actionButton");
    auto* installText = pages->widget(2)->findChild<QLabel*>("textLabel");
    ASSERT_TRUE(homeNext && updateButton && installText);
    // With 6.36.0.1677 installed, the action button reads Next; the test with 6.36.0.1678 expects
    // Close.
    EXPECT_EQ(updateButton->text(), "Next");

    runEventLoop([&]() { window.show(); }, nullptr, 100);
    EXPECT_EQ(pages->currentIndex(), 0);
    // The installer does not run before its page is shown.
    EXPECT_FALSE(QFile::exists(dir.path() + "/Suite.args"));

    // The update button is enabled only once the update page is ready, so waiting for it marks the
    // end of the page switch.
    ASSERT_EQ(runEventLoop([&]() { homeNext->click(); },
                           [&]() { return updateButton->isEnabled(); }, 10000),
              LoopEnd::Condition);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(pages->widget(1)->isVisible());

    // Next moves to the install page, whose show starts the installer; the completed text marks
    // its exit with status 0.
    ASSERT_EQ(
        runEventLoop([&]() { updateButton->click(); },
                     [&]() { return installText->text() == "Completing the Narvo Setup Wizard"; },
                     30000),
        LoopEnd::Condition);
    EXPECT_EQ(pages->currentIndex(), 2);
    EXPECT_TRUE(QFile::exists(dir.path() + "/Suite.args"));
    EXPECT_TRUE(logHas("INFO", "Install status 0"));
}

TEST_F(MainWindowTest, CloseOnTheUpdatePageQuitsWhenTheSuiteIsCurrent) {
    installSuite("6.36.0.1678");
    MainWindow window(dir.path());
    auto* pages = window.findChild<QStackedLayout*>();
    ASSERT_TRUE(pages);
    auto* homeNext = pages->widget(0)->findChild<QPushButton*>("nextButton");
    auto* updateButton = pages->widget(1)->findChild<QPushButton*>("actionButton");
    ASSERT_TRUE(homeNext && updateButton);
    EXPECT_EQ(updateButton->text(), "Close");

    runEventLoop([&]() { window.show(); }, nullptr, 100);
    ASSERT_EQ(runEventLoop([&]() { homeNext->click(); },
                           [&]() { return updateButton->isEnabled(); }, 10000),
              LoopEnd::Condition);
    // With the suite current, Close quits the event loop, the page stays on update and the
    // installer never runs.
    EXPECT_EQ(runEventLoop([&]() { updateButton->click(); }, nullptr, 10000), LoopEnd::Quit);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_FALSE(QFile::exists(dir.path() + "/Suite.args"));
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheToolOnAnyPage) {
    installSuite("6.36.0.1677");
    // The tool quits when its last window closes (the test program turns this off).
    QApplication::setQuitOnLastWindowClosed(true);
    // Covers the home and update pages, with a fresh window for each, since each window is closed.
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        MainWindow window(dir.path());
        auto* pages = window.findChild<QStackedLayout*>();
        ASSERT_TRUE(pages);
        runEventLoop([&]() { window.show(); }, nullptr, 100);
        pages->setCurrentIndex(page);
        // Closing must end the event loop with a quit from either page.
        EXPECT_EQ(runEventLoop([&]() { window.close(); }, nullptr, 10000), LoopEnd::Quit);
    }
    // Restored so that later tests are not quit when their windows close.
    QApplication::setQuitOnLastWindowClosed(false);
}

namespace {

/// How the installer ends while the window waits for it.
struct CloseCase {
    const char* name;
    // Shell line that ends the installer script and sets its exit status.
    const char* exit;
    std::optional<QMessageBox::StandardButton> answer; // none: no box expected
    // Status text expected in the log once the installer exits.
    const char* status;
    // Text the install page must show at the end.
    const char* text;
};

class ClosingDuringTheInstall : public MainWindowTest,
                                public ::testing::WithParamInterface<CloseCase> {
protected:
    // Resets the quit setting even when an assertion ended the test early.
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(false); }

    /// The process object of this test's installer.
    QProcess* installer() const {
        // Finds this test's installer among the application's QProcess children by program path,
        // or returns null if none matches.
        for (QProcess* process : qApp->findChildren<QProcess*>())
            if (process->program() == dir.path() + "/Suite.exe")
                return process;
        return nullptr;
    }
};

} // namespace

TEST_P(ClosingDuringTheInstall, WaitsForTheInstallerAndThenEnds) {
    const CloseCase& c = GetParam();
    installSuite("6.36.0.1677");
    // A stand-in installer that works for a moment; it notes its start and
    // its end beside itself.
    writeFile(dir.path() + "/Suite.exe",
              QByteArray("#!/bin/sh\nd=$(dirname \"$0\")\ntouch \"$d/started\"\nsleep 1\n"
                         "touch \"$d/finished\"\n") +
                  c.exit + "\n",
              true);
    // The tool quits when its last window closes (the test program turns this off).
    QApplication::setQuitOnLastWindowClosed(true);
    MainWindow window(dir.path());
    auto* pages = window.findChild<QStackedLayout*>();
    ASSERT_TRUE(pages);
    auto* homeNext = pages->widget(0)->findChild<QPushButton*>("nextButton");
    auto* updateButton = pages->widget(1)->findChild<QPushButton*>("actionButton");
    // noticeLabel is the install page's label that says why the window stays open.
    auto* notice = pages->widget(2)->findChild<QLabel*>("noticeLabel");
    auto* text = pages->widget(2)->findChild<QLabel*>("textLabel");
    ASSERT_TRUE(homeNext && updateButton && notice && text);

    runEventLoop([&]() { window.show(); }, nullptr, 100);
    ASSERT_EQ(runEventLoop([&]() { homeNext->click(); },
                           [&]() { return updateButton->isEnabled(); }, 10000),
              LoopEnd::Condition);
    // The started file marks the script as running, and the script then sleeps 1 s, which leaves
    // time to close the window mid-run.
    ASSERT_EQ(runEventLoop([&]() { updateButton->click(); },
                           [&]() { return QFile::exists(dir.path() + "/started"); }, 30000),
              LoopEnd::Condition);
    // The notice stays hidden until a close is refused.
    EXPECT_FALSE(notice->isVisible());

    // Closed while the installer runs: the window stays and says why.
    window.close();
    // The close is refused while the installer runs, so the window stays visible and the notice
    // appears.
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_TRUE(logHas("INFO", "Close requested while the installer runs: closing when it has "
                               "finished"));

    // The answerer is created after the close, so any outcome box is answered while the tool
    // waits; the Completed case expects none.
    BoxAnswerer answerer(c.answer);
    // The tool must quit by itself once the installer ends, within 30 s.
    EXPECT_EQ(runEventLoop(nullptr, nullptr, 30000), LoopEnd::Quit);
    // When the tool ends, the installer has done its work and ended.
    EXPECT_TRUE(QFile::exists(dir.path() + "/finished"));
    // The process object is still found after the quit, and it ran to a normal exit instead of
    // being killed.
    QProcess* process = installer();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->state(), QProcess::NotRunning);
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(window.isVisible());
    // Its outcome was shown all the same.
    EXPECT_TRUE(logHas("INFO", c.status));
    // The page and the log report the outcome even though a close was pending.
    EXPECT_EQ(text->text(), c.text);
    EXPECT_EQ(answerer.boxes().size(), c.answer ? 1 : 0);
    EXPECT_TRUE(logHas("INFO", "Install ended: closing"));
}

// RestartDeclined answers No, so there is no restart and the tool still closes; NotCompleted ends
// on the failed text.
INSTANTIATE_TEST_SUITE_P(
    Installer, ClosingDuringTheInstall,
    ::testing::Values(CloseCase{"Completed", "exit 0", std::nullopt, "Install status 0",
                                "Completing the Narvo Setup Wizard"},
                      CloseCase{"RestartDeclined", "exit 244", QMessageBox::No,
                                "Install status 244", "Completing the Narvo Setup Wizard"},
                      CloseCase{"NotCompleted", "exit 1", QMessageBox::Close, "Install status 1",
                                "Install procedure already in progress!"}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });
