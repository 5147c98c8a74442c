/*
 * Checks the message handler that turns messages logged with qDebug(), qInfo(), qWarning(),
 * qCritical() and qFatal() into lines of a per-user log file. Each test starts from an empty log,
 * because SetUp calls clearLog(). Results are read back through logLines() or from the raw bytes
 * at ToolPaths::messageLogPath(). The tests cover the exact line format produced by
 * MessageLog::formatLine, whole lines under concurrent writers, and private directory and file
 * modes. They also cover recreation after deletion, dropping messages when the directory cannot be
 * made, refusing a link, FIFO or directory planted at the log path, and the abort after a fatal
 * message.
 */
#include "MessageLog.h"
#include "ToolPaths.h"
#include "ToolTestSupport.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tooltest;

namespace {

// Uses lstat, so a symbolic link reports itself (S_ISLNK) rather than its target. A missing path
// gives 0, which fails every S_IS* check and every mode comparison.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

// Matches the bracketed "dd/MM/yyyy hh:mm:ss" stamp and the tab-dash-tab separator at the start of
// a line. The match's captured length is where the level part begins.
const QRegularExpression kStamp("^\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\]\t-\t");

class MessageLogTest : public ::testing::Test {
protected:
    // Each test counts only its own lines, so the log is emptied before every test.
    void SetUp() override { clearLog(); }
};

} // namespace

TEST_F(MessageLogTest, FormatsEachLevelToTheByte) {
    // A fixed time makes the stamp predictable. Single-digit fields, such as minute 5 and second
    // 2, must come out zero-padded as 05 and 02.
    const QDateTime time(QDate(2026, 12, 9), QTime(13, 5, 2));
    // The text goes in as it is: no escaping, placeholders and tabs kept.
    const QString text = "Echo \"P1\" %1 %2\tend";
    // The level part is padded with tabs so the second separator lines up. DEBUG, INFO and FATAL
    // take two tabs; WARNING and CRITICAL take one.
    const struct {
        QtMsgType type;
        const char* expected;
    } cases[] = {
        {QtDebugMsg, "[09/12/2026 13:05:02]\t-\t[DEBUG]\t\t-\tEcho \"P1\" %1 %2\tend\n"},
        {QtInfoMsg, "[09/12/2026 13:05:02]\t-\t[INFO]\t\t-\tEcho \"P1\" %1 %2\tend\n"},
        {QtWarningMsg, "[09/12/2026 13:05:02]\t-\t[WARNING]\t-\tEcho \"P1\" %1 %2\tend\n"},
        {QtCriticalMsg, "[09/12/2026 13:05:02]\t-\t[CRITICAL]\t-\tEcho \"P1\" %1 %2\tend\n"},
        {QtFatalMsg, "[09/12/2026 13:05:02]\t-\t[FATAL]\t\t-\tEcho \"P1\" %1 %2\tend\n"},
    };
    // On a mismatch, the streamed expected line names the level that failed.
    for (const auto& c : cases)
        EXPECT_EQ(MessageLog::formatLine(c.type, time, text), QByteArray(c.expected)) << c.expected;
}

TEST_F(MessageLogTest, WritesTheDebugStreamsTextOneLinePerMessage) {
    // The stamp has whole-second resolution, so the bounds get a second of slack on each side.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The debug stream puts one space between operands. "Start installation : " plus that space
    // gives the double space seen in the expected tail.
    qInfo() << "====="
            << "Start installation : "
            << "Narvo"
            << "=====";
    // The debug stream quotes QString operands but not string literals, hence "\"Printer 1\" Start
    // detection".
    qDebug() << QString("Printer 1") << "Start detection";
    qWarning() << "=> Firmware updated ERROR";
    qCritical() << "critical" << 42;
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList lines = logLines();
    // Exactly one line per message: no message was split or lost.
    ASSERT_EQ(lines.size(), 4);
    const QStringList tails = {
        "[INFO]\t\t-\t===== Start installation :  Narvo =====",
        "[DEBUG]\t\t-\t\"Printer 1\" Start detection",
        "[WARNING]\t-\t=> Firmware updated ERROR",
        "[CRITICAL]\t-\tcritical 42",
    };
    for (int i = 0; i < lines.size(); ++i) {
        const auto match = kStamp.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(lines[i].mid(match.capturedLength()), tails[i]);
        // The 19 characters after the opening bracket are the stamp itself.
        const QDateTime stamp = QDateTime::fromString(lines[i].mid(1, 19), "dd/MM/yyyy hh:mm:ss");
        // The milliseconds of before are dropped because the logged stamp is truncated to whole
        // seconds.
        EXPECT_TRUE(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after)
            << lines[i].toStdString();
    }
    // A single LF ends each line; no CR anywhere.
    QFile file(ToolPaths::messageLogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\r'));
    // Four newlines for four messages shows that no message carried an embedded line break.
    EXPECT_EQ(bytes.count('\n'), 4);
    EXPECT_TRUE(bytes.endsWith('\n'));
}

TEST_F(MessageLogTest, ConcurrentLinesStayWholeAndNoneIsLost) {
    const int threads = 8;
    // 8 threads of 400 lines each give 3200 lines to find.
    const int perThread = 400;
    // Long lines make an interleaving of unserialised writes likely.
    const QString padding(300, QChar('x'));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, padding]() {
            for (int n = 0; n < perThread; ++n)
                qInfo().noquote() << QString("thread %1 line %2 %3 end").arg(t).arg(n).arg(padding);
        });
    }
    for (auto& worker : workers)
        worker.join();

    const QStringList lines = logLines();
    // The count catches lost lines; the pattern match below catches torn or interleaved ones.
    ASSERT_EQ(lines.size(), threads * perThread);
    const QRegularExpression whole(
        "^\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\]\t-\t\\[INFO\\]\t\t-\t"
        "thread (\\d+) line (\\d+) x{300} end$");
    QSet<QString> seen;
    // Starting at -1 means each thread's first line must be number 0.
    std::vector<int> lastOfThread(threads, -1);
    for (const QString& line : lines) {
        const auto match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << "torn line: " << line.left(120).toStdString();
        const int t = match.captured(1).toInt();
        const int n = match.captured(2).toInt();
        // The "thread/line" key lets the set size prove there are no duplicates: 3200 distinct
        // keys for 3200 lines.
        seen.insert(match.captured(1) + "/" + match.captured(2));
        // Each thread's lines appear in the order in which it logged them.
        EXPECT_EQ(n, lastOfThread[t] + 1);
        lastOfThread[t] = n;
    }
    EXPECT_EQ(seen.size(), threads * perThread);
}

TEST_F(MessageLogTest, CreatesPrivateDirectoriesAndRecreatesThemWhenDeleted) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString stateHome = base.path() + "/a/b";
    // The state home has two levels that do not exist yet, so every level must be created by the
    // logging code.
    ScopedEnv env("XDG_STATE_HOME", QFile::encodeName(stateHome));
    // Modes must not depend on the caller's umask.
    const mode_t oldMask = ::umask(0);

    qInfo() << "first";
    const QString directory = stateHome + "/narvo";
    const QString logPath = directory + "/NarvoUpdateTool.log";
    EXPECT_EQ(ToolPaths::messageLogPath(), logPath);
    // Every created level, including the intermediate "a", must be a directory with mode 0700
    // exactly.
    for (const QString& dir : {base.path() + "/a", stateHome, directory}) {
        EXPECT_TRUE(S_ISDIR(modeOf(dir))) << dir.toStdString();
        EXPECT_EQ(modeOf(dir) & 07777, 0700u) << dir.toStdString();
    }
    EXPECT_TRUE(S_ISREG(modeOf(logPath)));
    EXPECT_EQ(modeOf(logPath) & 07777, 0600u);

    // Deleted while the tool runs: the next message recreates everything.
    ASSERT_TRUE(QDir(base.path() + "/a").removeRecursively());
    qInfo() << "second";
    ::umask(oldMask);
    EXPECT_EQ(modeOf(directory) & 07777, 0700u);
    EXPECT_EQ(modeOf(logPath) & 07777, 0600u);
    const QStringList lines = logLines();
    // Only "second" remains, because "first" went away with the deleted file.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("\t-\tsecond"));
}

TEST_F(MessageLogTest, MessageIsDroppedWhenTheDirectoryCannotBeMade) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    writeFile(base.path() + "/file", "a regular file\n");
    // No user can make a directory under a regular file.
    ScopedEnv env("XDG_STATE_HOME", QFile::encodeName(base.path() + "/file/state"));
    qInfo() << "lost";
    qWarning() << "lost too";
    EXPECT_FALSE(QFile::exists(ToolPaths::messageLogPath()));
    // The directory helper reports the same failure for the state directory.
    EXPECT_FALSE(ToolPaths::createPrivateDirectory(ToolPaths::stateDirectory()));
    QFile file(base.path() + "/file");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The regular file standing in the path keeps its content.
    EXPECT_EQ(file.readAll(), "a regular file\n");
}

TEST_F(MessageLogTest, NeverWritesThroughWhatIsPlantedInPlaceOfTheFile) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString logPath = ToolPaths::messageLogPath();
    // The state directory exists, so only the final component of the log path is planted.
    ASSERT_TRUE(ToolPaths::createPrivateDirectory(ToolPaths::stateDirectory()));
    const QString target = outside.path() + "/target";

    const struct {
        const char* name;
        std::function<void()> plant;
        std::function<bool()> intact;
    } cases[] = {
        {"symbolic link to a file",
         [&]() {
             writeFile(target, "precious\n");
             // Makes the log path a symbolic link pointing at target.
             QFile::link(target, logPath);
         },
         [&]() {
             QFile file(target);
             // The target keeps its content, and the log path is still a link rather than a
             // replaced file.
             return file.open(QIODevice::ReadOnly) && file.readAll() == "precious\n" &&
                    S_ISLNK(modeOf(logPath));
         }},
        {"dangling symbolic link", [&]() { QFile::link(outside.path() + "/created", logPath); },
         [&]() { return !QFile::exists(outside.path() + "/created") && S_ISLNK(modeOf(logPath)); }},
        {"FIFO", [&]() { ::mkfifo(QFile::encodeName(logPath).constData(), 0600); },
         [&]() { return S_ISFIFO(modeOf(logPath)); }},
        {"directory", [&]() { QDir().mkpath(logPath); },
         [&]() { return S_ISDIR(modeOf(logPath)) && QDir(logPath).isEmpty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no target and nothing at the log path.
        QFile::remove(target);
        QFile::remove(logPath);
        QDir(logPath).removeRecursively();
        c.plant();
        // The message is dropped; logging returns (a FIFO must not block it).
        qInfo() << "must not be written";
        EXPECT_TRUE(c.intact());
        // MessageLog::append refuses the same planted object directly, returning false.
        EXPECT_FALSE(MessageLog::append(logPath, "x\n"));
    }
    // Removes whatever the last case planted, so later tests find the log path free.
    QFile::remove(logPath);
    QDir(logPath).removeRecursively();
}

TEST_F(MessageLogTest, FatalMessageAbortsAfterItsLineIsWritten) {
    ::testing::FLAGS_gtest_death_test_style = "fast";
    // The child must die of SIGABRT; the empty pattern leaves its stderr unchecked.
    EXPECT_EXIT(qFatal("Fatal %s", "end"), ::testing::KilledBySignal(SIGABRT), "");
    // The parent finds the line the child wrote, showing the write happens before the abort.
    EXPECT_TRUE(logHas("FATAL", "Fatal end"));
}
