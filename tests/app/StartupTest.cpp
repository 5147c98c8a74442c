/*
 * Starts the built tool as a separate process, with the offscreen platform and a temporary state
 * home, and checks what it leaves on disk. The first test stops the tool once its log has three
 * lines, then checks directory and file modes and the first messages. The second test lets a demo
 * autopilot drive the tool against a simulated fleet until it exits by itself. It then checks
 * every message line's format, and that the library's log beside it records the expected calls.
 */
#include "PrinterFleet.h"
#include "ToolTestSupport.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace tooltest;

namespace {

// Uses stat, unlike lstat, so a link would report its target; a missing path gives 0.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// An unreadable file gives an empty list, and empty pieces are skipped, so the trailing newline
// adds no line.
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
    // Gives the emulated system, read through QORVAN_SYSTEM, an installed suite version.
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
    // The tool's stderr goes straight to the test's output.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Arguments are not interpreted.
    tool.start(NARVO_UPDATE_TOOL, {"--unknown", "x"});
    ASSERT_TRUE(tool.waitForStarted(30000));

    const QString directory = dir.path() + "/state/narvo";
    const QString log = directory + "/NarvoUpdateTool.log";
    // Stops waiting at three log lines, or as soon as the tool has ended.
    auto started = [&]() {
        const QStringList lines = linesOf(log);
        return lines.size() >= 3 || tool.state() == QProcess::NotRunning;
    };
    // Condition is the result only when the predicate became true within 30 s.
    const LoopEnd end = runEventLoop(nullptr, started, 30000);
    // The tool keeps running until its window is closed.
    const bool running = tool.state() == QProcess::Running;
    // The process is killed before the assertions, so a failing assertion leaves no tool running.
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

namespace {

/// Adds the installed suite at version to the emulated system of a fleet.
void installSuite(PrinterFleet& fleet, const char* version) {
    // Expects the system file to hold a "registry" object with a "64" object. The file is
    // rewritten with the suite entry set.
    std::ifstream in(fleet.printers.system.path());
    Poco::JSON::Object::Ptr system =
        Poco::JSON::Parser().parse(in).extract<Poco::JSON::Object::Ptr>();
    Poco::JSON::Object::Ptr values = new Poco::JSON::Object;
    values->set("DisplayVersion", version);
    system->getObject("registry")
        ->getObject("64")
        ->set("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
              "Narvo Tavora Suite_is1",
              values);
    fleet.printers.system.write(*system);
}

} // namespace

TEST(Startup, TheProgramWritesItsMessageLogAndTheLibraryLogSideBySide) {
    // One printer on TCP, with no extra simulator members.
    PrinterFleet fleet({{"Front Desk", "Narvo100", ""}});
    ASSERT_TRUE(fleet.ready()) << fleet.why();
    installSuite(fleet, "6.36.0.1678");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QORVAN_SYSTEM", QFile::decodeName(fleet.printers.system.path().c_str()));
    environment.insert("XDG_STATE_HOME", dir.path() + "/state");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The demo's pilot walks the pages: the printer is detected on the
    // update page, whose "Close" (the suite is current) ends the tool.
    environment.insert("QORVAN_DEMO_AUTOPILOT", dir.path() + "/pictures");

    // Stamps may carry the day the run started or the day it ended, so a run across midnight still
    // passes.
    const QDate firstDay = QDate::currentDate();
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(NARVO_UPDATE_TOOL, QStringList());
    ASSERT_TRUE(tool.waitForStarted(30000));
    const LoopEnd end = runEventLoop(
        nullptr, [&]() { return tool.state() == QProcess::NotRunning; }, 120000);
    // The tool is killed only on timeout; otherwise it has already ended.
    if (end != LoopEnd::Condition) {
        tool.kill();
        tool.waitForFinished(30000);
    }
    ASSERT_EQ(end, LoopEnd::Condition) << "the tool did not end by itself";
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    const QDate lastDay = QDate::currentDate();
    auto today = [&](int day, int month) {
        for (const QDate& date : {firstDay, lastDay})
            if (date.day() == day && date.month() == month)
                return true;
        return false;
    };

    // The message log: "[dd/MM/yyyy hh:mm:ss]", tab, "-", tab, the level
    // part, the text; one line per message, LF only.
    const QString directory = dir.path() + "/state/narvo";
    QFile messageFile(directory + "/NarvoUpdateTool.log");
    ASSERT_TRUE(messageFile.open(QIODevice::ReadOnly));
    const QByteArray messageBytes = messageFile.readAll();
    EXPECT_FALSE(messageBytes.contains('\r'));
    ASSERT_TRUE(messageBytes.endsWith('\n'));
    // Captures day, month, the padded level part and the text.
    const QRegularExpression messageLine(
        "^\\[(\\d\\d)/(\\d\\d)/\\d{4} \\d\\d:\\d\\d:\\d\\d\\]\\t-\\t"
        "(\\[DEBUG\\]\\t\\t|\\[INFO\\]\\t\\t|\\[WARNING\\]\\t|\\[CRITICAL\\]\\t|"
        "\\[FATAL\\]\\t\\t)-\\t(.*)$");
    QStringList texts;
    for (const QString& line :
         QString::fromLocal8Bit(messageBytes).split('\n', Qt::SkipEmptyParts)) {
        const auto match = messageLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_TRUE(today(match.captured(1).toInt(), match.captured(2).toInt()))
            << line.toStdString();
        texts << match.captured(4);
    }
    // Other messages may lie between these, but these must appear in this order.
    EXPECT_TRUE(inOrder(texts, {"===== Start installation :  Narvo =====", "Loading update UI",
                                "Printer suite up to date", "\"Front Desk\" Start detection",
                                "\"Front Desk\" Up to date"}));

    // The library log beside it, at debug level: "D>dd/MM-hh:mm:ss:mmm>LibQorvan>
    // text (file.cpp:NN)", and no trace records.
    QFile libraryFile(directory + "/Libqorvan.log");
    ASSERT_TRUE(libraryFile.open(QIODevice::ReadOnly)) << "no library log beside the message log";
    const QStringList records =
        QString::fromLocal8Bit(libraryFile.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(records.isEmpty());
    // Captures the level letter, day, month, the text, and a source file name without any
    // directory.
    const QRegularExpression record("^([FCEWNIDT])>(\\d\\d)/(\\d\\d)-\\d\\d:\\d\\d:\\d\\d:"
                                    "\\d{3}>LibQorvan> (.*) \\(([^ /()]+\\.(cpp|h)):\\d+\\)$");
    // The first record must match, so a wrong format cannot pass by having every line skipped.
    ASSERT_TRUE(record.match(records.first()).hasMatch()) << records.first().toStdString();
    QStringList calls;
    for (const QString& line : records) {
        const auto match = record.match(line);
        if (!match.hasMatch())
            continue; // a dump's continuation line
        // No record may be at trace level "T".
        EXPECT_NE(match.captured(1), "T") << line.toStdString();
        EXPECT_TRUE(today(match.captured(2).toInt(), match.captured(3).toInt()))
            << line.toStdString();
        if (match.captured(1) == "D")
            calls << match.captured(4).section('(', 0, 0);
    }
    EXPECT_TRUE(calls.contains("qorvan_get_devices")) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains("qorvan_open")) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains("qorvan_status")) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains("qorvan_close")) << calls.join(", ").toStdString();
}
