#include "ToolTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tooltest;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(Startup, TheProgramLogsIntoItsPrivateDirectoryAndShowsItsWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(
        dir.path() + "/system.json",
        "{\"registry\": {\"32\": {\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Microsoft\\\\Windows\\\\"
        "CurrentVersion\\\\Uninstall\\\\Narvo Tavora Suite_is1\": {\"DisplayVersion\": "
        "\"6.36.0.1678\"}}}}");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", dir.path() + "/state");
    environment.insert("QORVAN_SYSTEM", dir.path() + "/system.json");
    environment.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Arguments are not interpreted.
    tool.start(NARVO_UPDATE_TOOL, {"--unknown", "x"});
    ASSERT_TRUE(tool.waitForStarted(30000));

    const QString directory = dir.path() + "/state/narvo";
    const QString log = directory + "/NarvoUpdateTool.log";
    auto started = [&]() {
        const QStringList lines = linesOf(log);
        return lines.size() >= 3 || tool.state() == QProcess::NotRunning;
    };
    const LoopEnd end = runEventLoop(nullptr, started, 30000);
    // The tool keeps running until its window is closed.
    const bool running = tool.state() == QProcess::Running;
    tool.kill();
    tool.waitForFinished(30000);
    ASSERT_EQ(end, LoopEnd::Condition);
    EXPECT_TRUE(running);

    EXPECT_EQ(modeOf(dir.path() + "/state") & 07777, 0700u);
    EXPECT_EQ(modeOf(directory) & 07777, 0700u);
    EXPECT_EQ(modeOf(log) & 07777, 0600u);
    const QStringList lines = linesOf(log);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("\t-\t[INFO]\t\t-\t===== Start installation :  Narvo ====="));
    EXPECT_TRUE(lines[1].endsWith("\t-\t[DEBUG]\t\t-\tLoading update UI"));
    EXPECT_TRUE(lines[2].endsWith("\t-\t[INFO]\t\t-\tPrinter suite up to date"));
}
