#include "MainWindow.h"
#include "HomeWidget.h"
#include "InstallWidget.h"
#include "ToolTestSupport.h"
#include "UpdateWidget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tooltest;

namespace {

QByteArray systemWithSuite(const char* version) {
    return QByteArray("{\"registry\": {\"64\": {\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\"
                      "Windows\\\\CurrentVersion\\\\Uninstall\\\\Narvo Tavora Suite_is1\": "
                      "{\"DisplayVersion\": \"") +
           version + "\"}}, \"32\": {}}}";
}

class MainWindowTest : public ::testing::Test {
protected:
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
    window.resize(size + QSize(200, 100));
    EXPECT_EQ(window.size(), size);

    // Start message, then the update page's check, all during construction.
    const QStringList lines = logLines();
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
    ASSERT_EQ(pages->count(), 3);
    EXPECT_TRUE(qobject_cast<HomeWidget*>(pages->widget(0)));
    EXPECT_TRUE(qobject_cast<UpdateWidget*>(pages->widget(1)));
    EXPECT_TRUE(qobject_cast<InstallWidget*>(pages->widget(2)));
    EXPECT_EQ(pages->currentIndex(), 0);

    auto* picture = pages->widget(0)->findChild<QLabel*>("picture");
    ASSERT_TRUE(picture);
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
    EXPECT_EQ(updateButton->text(), "Next");

    runEventLoop([&]() { window.show(); }, nullptr, 100);
    EXPECT_EQ(pages->currentIndex(), 0);
    // The installer does not run before its page is shown.
    EXPECT_FALSE(QFile::exists(dir.path() + "/Suite.args"));

    ASSERT_EQ(runEventLoop([&]() { homeNext->click(); },
                           [&]() { return updateButton->isEnabled(); }, 10000),
              LoopEnd::Condition);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(pages->widget(1)->isVisible());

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
    EXPECT_EQ(runEventLoop([&]() { updateButton->click(); }, nullptr, 10000), LoopEnd::Quit);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_FALSE(QFile::exists(dir.path() + "/Suite.args"));
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheToolOnAnyPage) {
    installSuite("6.36.0.1677");
    // The tool quits when its last window closes (the test program turns this off).
    QApplication::setQuitOnLastWindowClosed(true);
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        MainWindow window(dir.path());
        auto* pages = window.findChild<QStackedLayout*>();
        ASSERT_TRUE(pages);
        runEventLoop([&]() { window.show(); }, nullptr, 100);
        pages->setCurrentIndex(page);
        EXPECT_EQ(runEventLoop([&]() { window.close(); }, nullptr, 10000), LoopEnd::Quit);
    }
    QApplication::setQuitOnLastWindowClosed(false);
}
