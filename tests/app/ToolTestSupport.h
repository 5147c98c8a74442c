#pragma once
// Helpers of the update tool's tests.

#include <QByteArray>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace tooltest {

/// The process-wide scratch directory made by the test program's main.
QString scratchDirectory();

/// The lines of the tool's message log (without their line feeds).
QStringList logLines();

/// Removes the message log, so that a test sees only its own lines.
void clearLog();

/// True when a line of the log ends with "\t-\t" + text after the given level tag.
bool logHas(const QString& level, const QString& text);

/// The calls that the stub "systemctl" on PATH recorded, one line per call.
QStringList restartCalls();
void clearRestartCalls();

/// True when a SIGPIPE raised in this thread would end the program: the
/// default disposition, and not blocked.
bool sigpipeKills();

/// Writes a file (creating its directory) and sets its permissions.
void writeFile(const QString& path, const QByteArray& content, bool executable = false);

/// Sets an environment variable for the scope; unset when value is null.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value);
    ~ScopedEnv();

private:
    const char* _name;
    std::optional<QByteArray> _old;
};

enum class LoopEnd { Quit, Condition, Timeout };

/// Runs the application's event loop, as the tool does, after calling start
/// inside it; ends when the tool quits the application, when until() becomes
/// true (polled), or after timeoutMs.
LoopEnd runEventLoop(const std::function<void()>& start, const std::function<bool()>& until,
                     int timeoutMs);

/// What one modal message box showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonTexts;
    Qt::WindowFlags flags;
    bool hasParent = false;
};

/// Answers the modal message boxes that appear while it lives, by clicking
/// the given standard button or, when none is given, by pressing Escape.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(std::optional<QMessageBox::StandardButton> answer);

    const QList<SeenBox>& boxes() const { return _boxes; }

private:
    void poll();

    std::optional<QMessageBox::StandardButton> _answer;
    QTimer _timer;
    QList<SeenBox> _boxes;
};

} // namespace tooltest
