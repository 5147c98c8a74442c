#pragma once
// A login manager of the test's own on a private message bus: a dbus-daemon
// child process, and on a connection of this process an object that answers
// "Inhibit" (on the GUI thread, like any Qt object of the test) with the
// write end of a pipe. The lock counts as given back once that end is closed
// everywhere.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace tooltest {

class StubLogind : public QDBusVirtualObject {
public:
    StubLogind();
    ~StubLogind() override;

    /// True when the bus runs and the stub serves on it; error() says why not.
    bool ready() const { return _error.isEmpty(); }
    QString error() const { return _error; }

    /// A new connection of this process to the private bus, for the code
    /// under test.
    QDBusConnection connect();

    /// The arguments of every "Inhibit" call answered so far.
    QList<QStringList> calls() const { return _calls; }

    /// True when at least one lock was handed out and every one has been
    /// given back.
    bool released();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QTemporaryDir _dir;
    QProcess _daemon;
    QString _address;
    QString _error;
    QStringList _connections;
    QList<QStringList> _calls;
    std::vector<int> _readEnds;
    int _handedOut = 0;
};

} // namespace tooltest
