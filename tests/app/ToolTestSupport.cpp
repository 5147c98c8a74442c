/*
 * Helpers shared by the tool's tests. They read and clear the tool's message log and the call
 * record of the stub systemctl, query how SIGPIPE is handled, write files, and set environment
 * variables for a scope. runEventLoop runs the application's loop with a polled stop condition and
 * a deadline. It tells how the loop ended from the code given to QCoreApplication::exit: its own
 * two codes mark the condition and the timeout, and any other code counts as the tool quitting.
 * BoxAnswerer polls for modal message boxes, records each one it finds and answers it.
 */
#include "ToolTestSupport.h"

#include "ToolPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QtTest/QTest>

#include <csignal>
#include <cstdlib>

namespace tooltest {

namespace {
// Exit codes of runEventLoop's own timers; any other exit code is reported as LoopEnd::Quit.
const int kConditionCode = 77;
const int kTimeoutCode = 99;

// A missing or unreadable file gives an empty list. A final line feed would otherwise leave an
// empty last element, so it is dropped.
QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

QString scratchDirectory() {
    return QString::fromLocal8Bit(qgetenv("NARVO_TEST_SCRATCH"));
}

QStringList logLines() {
    return linesOf(ToolPaths::messageLogPath());
}

void clearLog() {
    QFile::remove(ToolPaths::messageLogPath());
}

bool logHas(const QString& level, const QString& text) {
    // Log lines carry the level as "\t-\t[LEVEL]" and end with "\t-\t" and the message, so the
    // message must match a line's whole tail and not just part of it.
    const QString tail = QString("\t-\t[%1]").arg(level);
    for (const QString& line : logLines()) {
        const int at = line.indexOf(tail);
        if (at >= 0 && line.endsWith("\t-\t" + text))
            return true;
    }
    return false;
}

QStringList restartCalls() {
    return linesOf(scratchDirectory() + "/systemctl.calls");
}

void clearRestartCalls() {
    QFile::remove(scratchDirectory() + "/systemctl.calls");
}

bool sigpipeKills() {
    // Both calls only read: a null new action and a null set leave the disposition and the
    // thread's mask unchanged.
    struct sigaction action {};
    sigset_t blocked;
    sigemptyset(&blocked);
    return ::sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_DFL &&
           ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
           sigismember(&blocked, SIGPIPE) == 0;
}

void writeFile(const QString& path, const QByteArray& content, bool executable) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // qFatal ends the whole test program when the file cannot be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    file.close();
    // Read and write for the owner and read for everyone (0644), with execute added for all when
    // executable (0755).
    QFile::Permissions permissions =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable)
        permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    file.setPermissions(permissions);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<QByteArray>& value) : _name(name) {
    // The old value is kept only when the variable was set, so an unset variable is unset again
    // instead of being left empty.
    if (qEnvironmentVariableIsSet(name))
        _old = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (_old)
        qputenv(_name, *_old);
    else
        qunsetenv(_name);
}

LoopEnd runEventLoop(const std::function<void()>& start, const std::function<bool()>& until,
                     int timeoutMs) {
    QTimer poll;
    poll.setInterval(20);
    // Every 20 ms; a null until never stops the loop.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (until && until())
            QCoreApplication::exit(kConditionCode);
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, []() { QCoreApplication::exit(kTimeoutCode); });
    // Queued with a zero delay, start runs only once exec has entered the loop.
    if (start)
        QTimer::singleShot(0, qApp, start);
    poll.start();
    timeout.start(timeoutMs);
    const int code = QCoreApplication::exec();
    if (code == kConditionCode)
        return LoopEnd::Condition;
    if (code == kTimeoutCode)
        return LoopEnd::Timeout;
    return LoopEnd::Quit;
}

BoxAnswerer::BoxAnswerer(std::optional<QMessageBox::StandardButton> answer) : _answer(answer) {
    _timer.setInterval(20);
    connect(&_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    _timer.start();
}

// Runs every 20 ms. Each poll that finds a visible modal box records it, then clicks the chosen
// button if that box has one, and otherwise sends Escape to it.
void BoxAnswerer::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    SeenBox seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        seen.buttonTexts << button->text();
    seen.flags = box->windowFlags();
    seen.hasParent = box->parentWidget() != nullptr;
    _boxes << seen;
    if (_answer && box->button(*_answer)) {
        box->button(*_answer)->click();
    } else {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &escape);
    }
}

} // namespace tooltest
