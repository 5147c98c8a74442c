/*
 * Drives InstallWidget through a table of installer outcomes and checks, for each one, the page,
 * the message box, the restart request and the log. Each case writes a shell script named
 * Suite.exe into a fresh temporary directory. The script appends its arguments to Suite.args and
 * then runs the case's body, so the test can see what the widget passed it and how often. The
 * parameterised test shows the page and spins the event loop until the case's end condition holds.
 * It then compares the label text, the icon, the box BoxAnswerer saw and the log lines with the
 * case fields. A second test checks that the installer starts only once across hide and show, and
 * that the spinner keeps running while the installer waits.
 */
#include "InstallWidget.h"
#include "ToolTestSupport.h"
#include "TranslationLoader.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMovie>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace tooltest;

namespace {

// A stand-in installer: records its arguments beside itself, then does what
// the case asks.
QByteArray installer(const QByteArray& body) {
    // Each argument lands on its own line and is appended, so a second run would show up as a
    // doubled list in Suite.args. The body comes after the printf, so the arguments are recorded
    // even when the body fails or kills the shell.
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/Suite.args\"\n" + body + "\n";
}

// Scales a resource image to 48 by 48, ignoring aspect ratio, so it can be compared with the
// pixmap the icon label holds; comparing QImage values compares pixel content.
QImage iconImage(const char* resource) {
    return QPixmap(resource)
        .scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .toImage();
}

// Which message box a case expects: none, the restart question, or the not-completed notice.
enum class Box { None, Restart, NotCompleted };
// Missing writes no Suite.exe at all, and NotExecutable writes the script without the executable
// bit, so in both the process cannot start and the case expects the warning in logged.
enum class Setup { Script, Missing, NotExecutable };

// One row of the outcome table; no row sets both quits and restarts, and these two fields decide
// which end condition the event loop waits for.
struct InstallCase {
    const char* name;
    Setup setup;
    QByteArray body;
    const char* language;                              // "" for English
    std::optional<QMessageBox::StandardButton> answer; // none: press Escape
    Box box;
    bool completed; // green tick and "Completing ..." (else yellow sign)
    // The tool is expected to end the loop by quitting, so the end condition is never allowed to
    // hold.
    bool quits;
    // The tool is expected to run the restart command, which restartCalls() records.
    bool restarts;
    const char* logged; // an extra warning expected in the message log, or ""
};

// Test names carry the case name; gtest prints it instead of raw bytes.
void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.name;
}

// In these rows exit status 244 leads to the restart question, and any other nonzero status or a
// signal leads to the not-completed box; the French rows also check that the texts come from the
// loaded translation.
const InstallCase kCases[] = {
    {"success", Setup::Script, "exit 0", "", std::nullopt, Box::None, true, false, false, ""},
    {"restartAnsweredNo", Setup::Script, "exit 244", "", QMessageBox::No, Box::Restart, true, true,
     false, ""},
    {"restartAnsweredYes", Setup::Script, "exit 244", "", QMessageBox::Yes, Box::Restart, true,
     false, true, ""},
    {"restartEscaped", Setup::Script, "exit 244", "", std::nullopt, Box::Restart, true, true, false,
     ""},
    // 500 does not fit an exit status; it arrives as 244.
    {"restartAs500", Setup::Script, "exit 500", "", QMessageBox::No, Box::Restart, true, true,
     false, ""},
    {"failed", Setup::Script, "exit 1", "", QMessageBox::Close, Box::NotCompleted, false, true,
     false, ""},
    {"failedEscaped", Setup::Script, "exit 3", "", std::nullopt, Box::NotCompleted, false, true,
     false, ""},
    {"crashed", Setup::Script, "kill -SEGV $$", "", QMessageBox::Close, Box::NotCompleted, false,
     true, false, ""},
    {"missing", Setup::Missing, "", "", QMessageBox::Close, Box::NotCompleted, false, true, false,
     "Install setup could not be started:"},
    {"notExecutable", Setup::NotExecutable, "exit 0", "", QMessageBox::Close, Box::NotCompleted,
     false, true, false, "Install setup could not be started:"},
    {"frenchFailed", Setup::Script, "exit 1", "fr_FR", QMessageBox::Close, Box::NotCompleted, false,
     true, false, ""},
    {"frenchRestart", Setup::Script, "exit 244", "fr_FR", QMessageBox::No, Box::Restart, true, true,
     false, ""},
};

class InstallWidgetTest : public ::testing::TestWithParam<InstallCase> {
protected:
    // The log and the recorded restart calls persist across tests in one program, and each case
    // checks them from empty.
    void SetUp() override {
        clearLog();
        clearRestartCalls();
        ASSERT_TRUE(dir.isValid());
    }
    // Removing the translator brings back the English texts for the next case; when no translator
    // was installed, removeTranslator just returns false.
    void TearDown() override { QApplication::removeTranslator(&translator); }

    // Returns an empty string when Suite.args does not exist, which means no script ever ran.
    QString argumentsRecorded() const {
        QFile file(dir.path() + "/Suite.args");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Each case gets its own directory, so one case's Suite.exe and Suite.args never reach the
    // next.
    QTemporaryDir dir;
    QTranslator translator;
};

} // namespace

TEST_P(InstallWidgetTest, RunsTheInstallerAndReportsItsOutcome) {
    const InstallCase& c = GetParam();
    const QString program = dir.path() + "/Suite.exe";
    // The third argument of writeFile decides whether the file is marked executable, which is
    // false for NotExecutable.
    if (c.setup != Setup::Missing)
        writeFile(program, installer(c.body), c.setup == Setup::Script);
    // An empty language string means English, so testing its first character is enough.
    if (*c.language) {
        ASSERT_TRUE(TranslationLoader::load(translator, QLocale(c.language)));
        QApplication::installTranslator(&translator);
    }
    // Expected texts are looked up in the InstallWidget context after the translator is installed,
    // so the same expectations hold in English and in French.
    auto tr = [](const char* text) { return QApplication::translate("InstallWidget", text); };
    const QString completedText = tr("Completing the %1 Setup Wizard").arg("Narvo");
    const QString failedText = tr("Install procedure already in progress!");

    // The page is built before it is shown, and already shows the progress text and a running
    // spinner.
    InstallWidget page(dir.path());
    auto* icon = page.findChild<QLabel*>("iconLabel");
    auto* text = page.findChild<QLabel*>("textLabel");
    ASSERT_TRUE(icon && text);
    EXPECT_EQ(text->text(), tr("Install procedure completion in progress."));
    ASSERT_TRUE(icon->movie());
    EXPECT_EQ(icon->movie()->state(), QMovie::Running);

    // Answers the one box the page opens with c.answer, or with Escape when there is none, and
    // records what it saw.
    BoxAnswerer answerer(c.answer);
    // The loop ends on a quit, on the condition, or after 30 s. Quitting cases return false so
    // that only a quit ends them, restarting cases wait for the restart call, and the rest wait
    // for the completed text.
    const LoopEnd end = runEventLoop([&]() { page.show(); },
                                     [&]() {
                                         if (c.quits)
                                             return false;
                                         if (c.restarts)
                                             return !restartCalls().isEmpty();
                                         return text->text() == completedText;
                                     },
                                     30000);
    // A timeout here means the installer's outcome never reached the page.
    ASSERT_EQ(end, c.quits ? LoopEnd::Quit : LoopEnd::Condition);
    // This further loop must time out, so a late box or a quit after the condition held fails the
    // case.
    if (!c.quits) {
        // Nothing else comes: no box, no quit.
        EXPECT_EQ(runEventLoop(nullptr, nullptr, 400), LoopEnd::Timeout);
    }

    // The outcome on the page.
    EXPECT_EQ(text->text(), c.completed ? completedText : failedText);
    // The spinner movie is removed once the outcome is shown, leaving only the still pixmap.
    EXPECT_EQ(icon->movie(), nullptr);
    EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).toImage(),
              iconImage(c.completed ? ":/images/greenTick.png" : ":/images/yellowWarning.png"));

    // The boxes.
    if (c.box == Box::None) {
        EXPECT_TRUE(answerer.boxes().isEmpty());
    } else {
        // Exactly one box per case, so handling the outcome twice would fail here.
        ASSERT_EQ(answerer.boxes().size(), 1);
        const SeenBox& box = answerer.boxes().first();
        EXPECT_EQ(box.icon, QMessageBox::Question);
        // The box has no parent, is a plain dialog and carries the fixed-size hint, like the main
        // window.
        EXPECT_FALSE(box.hasParent);
        EXPECT_EQ(box.flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(box.flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
        // The restart question takes the completed text as its title, and the not-completed box
        // takes the failed text.
        if (c.box == Box::Restart) {
            EXPECT_EQ(box.title, completedText);
            EXPECT_EQ(box.text, tr("To complete the installation of %1, Setup must restart your "
                                   "computer. Would you like to restart now?")
                                    .arg("Narvo"));
            EXPECT_EQ(box.buttonTexts.size(), 2);
            EXPECT_TRUE(box.buttonTexts.contains(tr("Yes")));
            EXPECT_TRUE(box.buttonTexts.contains(tr("No")));
        } else {
            EXPECT_EQ(box.title, failedText);
            EXPECT_EQ(box.text, tr("The installation was not completed. You will need to "
                                   "restart your computer to complete that installation."));
            EXPECT_EQ(box.buttonTexts, QStringList{tr("Close")});
        }
    }
    // Fails if the lookup falls back to English, which would let the French rows pass on English
    // texts.
    if (*c.language) {
        EXPECT_NE(tr("Close"), "Close");
    }

    // The installer got exactly its four switches, once.
    if (c.setup == Setup::Script)
        EXPECT_EQ(argumentsRecorded(), "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NOCANCEL\n/NORESTART\n");
    else
        EXPECT_TRUE(argumentsRecorded().isEmpty());

    // The restart command and the message log.
    EXPECT_EQ(restartCalls(), c.restarts ? QStringList{"reboot"} : QStringList{});
    // The restart log line must appear exactly when a restart was requested, and the start line in
    // every case, including those whose process never started.
    EXPECT_EQ(logHas("INFO", "Restart computer"), c.restarts);
    EXPECT_TRUE(logHas("INFO", "Start install setup"));
    // For cases where the process could not start, a WARNING line must carry the case text, and no
    // status 0 may be logged because no process ran to report one.
    if (*c.logged) {
        bool found = false;
        for (const QString& line : logLines())
            found = found || (line.contains("[WARNING]\t-\t") && line.contains(c.logged));
        EXPECT_TRUE(found) << c.logged;
        EXPECT_FALSE(logHas("INFO", "Install status 0"));
    }
}

// Test names come from the case names, which are valid identifiers.
INSTANTIATE_TEST_SUITE_P(Outcomes, InstallWidgetTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InstallCase>& info) {
                             return std::string(info.param.name);
                         });

// The script loops every 0.05 s, up to 600 times, until a go file appears beside it, so the test
// decides when it ends while the page is hidden and shown during the run and after it.
TEST(InstallWidgetShows, InstallerStartsOnlyOnTheFirstShowAndTheSpinnerTurnsMeanwhile) {
    clearLog();
    QTemporaryDir dir;
    // Waits (at most 30 s) until the test lets it finish.
    writeFile(dir.path() + "/Suite.exe",
              installer("i=0\nwhile [ ! -f \"$(dirname \"$0\")/go\" ] && [ $i -lt 600 ]; do "
                        "sleep 0.05; i=$((i+1)); done\nexit 0"),
              true);
    InstallWidget page(dir.path());
    auto* icon = page.findChild<QLabel*>("iconLabel");
    auto* text = page.findChild<QLabel*>("textLabel");
    ASSERT_TRUE(icon && text);
    // The script writes Suite.args as its first action, so the file's existence marks that the
    // process has started.
    auto started = [&]() { return QFile::exists(dir.path() + "/Suite.args"); };

    ASSERT_EQ(runEventLoop([&]() { page.show(); }, started, 30000), LoopEnd::Condition);
    // Hidden and shown again (a window minimised and restored) while it runs.
    runEventLoop(
        [&]() {
            // Hiding and showing sends another show event, and that must not start a second
            // installer.
            page.hide();
            page.show();
        },
        nullptr, 300);
    EXPECT_EQ(text->text(), "Install procedure completion in progress.");
    ASSERT_TRUE(icon->movie());
    EXPECT_EQ(icon->movie()->state(), QMovie::Running);
    // The spinner keeps its 48 by 48 scaled size after being shown again.
    EXPECT_EQ(icon->movie()->scaledSize(), QSize(48, 48));

    // The go file lets the script leave its wait loop and exit with status 0.
    writeFile(dir.path() + "/go", "");
    ASSERT_EQ(
        runEventLoop(
            nullptr, [&]() { return text->text() == "Completing the Narvo Setup Wizard"; }, 30000),
        LoopEnd::Condition);
    // A show after completion must not start the installer either; the 300 ms loop gives a wrongly
    // started process time to record its arguments.
    page.hide();
    page.show();
    runEventLoop(nullptr, nullptr, 300);

    QFile arguments(dir.path() + "/Suite.args");
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // A single block of the four lines proves that there was one run with these arguments.
    EXPECT_EQ(arguments.readAll(), "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NOCANCEL\n/NORESTART\n");
    EXPECT_TRUE(logHas("INFO", "Install status 0"));
    // Counts the log lines that end in the start message, to confirm exactly one start was logged.
    int starts = 0;
    for (const QString& line : logLines())
        starts += line.endsWith("\t-\tStart install setup") ? 1 : 0;
    EXPECT_EQ(starts, 1);
}
