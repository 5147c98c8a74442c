/*
 * Runs a private D-Bus daemon and serves on it a minimal login1 Manager that answers only Inhibit.
 * Each Inhibit call's arguments are recorded, and the call is answered with the write end of a
 * fresh pipe while the stub keeps the read end. released() reads those read ends to learn whether
 * every copy of each handed-out descriptor is closed. Setup failures leave a reason in _error.
 */
#include "StubLogind.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tooltest {

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";

// Qt keys bus connections by name, so a count shared by all instances keeps the names unique.
int connectionCount = 0;

} // namespace

StubLogind::StubLogind() {
    if (!_dir.isValid()) {
        _error = "no temporary directory";
        return;
    }
    // --print-address=1 makes the daemon write its address as one line on stdout.
    _daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                  "--address=unix:path=" + _dir.path() + "/bus"});
    if (!_daemon.waitForStarted(10000)) {
        _error = "dbus-daemon: " + _daemon.errorString();
        return;
    }
    // Waits until a whole line is available or a read wait times out.
    while (!_daemon.canReadLine() && _daemon.waitForReadyRead(10000)) {
    }
    _address = QString::fromLocal8Bit(_daemon.readLine()).trimmed();
    if (_address.isEmpty()) {
        _error = "dbus-daemon printed no address";
        return;
    }
    QDBusConnection bus = connect();
    if (!bus.isConnected() || !bus.registerService(kService) ||
        !bus.registerVirtualObject(kPath, this))
        _error = "cannot serve on the private bus: " + bus.lastError().message();
}

// Connections are dropped before the daemon is killed; the remaining read ends are closed last.
StubLogind::~StubLogind() {
    for (const QString& name : _connections)
        QDBusConnection::disconnectFromBus(name);
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.kill();
        _daemon.waitForFinished(10000);
    }
    for (int fd : _readEnds)
        ::close(fd);
}

QDBusConnection StubLogind::connect() {
    const QString name = QString("narvo-test-bus-%1").arg(++connectionCount);
    _connections << name;
    return QDBusConnection::connectToBus(_address, name);
}

bool StubLogind::released() {
    for (auto it = _readEnds.begin(); it != _readEnds.end();) {
        char byte = 0;
        // A read returns 0 only once every write copy is closed. With a writer still open, the
        // non-blocking read fails instead, and the end is kept.
        if (::read(*it, &byte, 1) == 0) {
            // Every copy of the write end is closed.
            ::close(*it);
            it = _readEnds.erase(it);
        } else {
            ++it;
        }
    }
    // Returns false before any lock was handed out, even though no ends are open.
    return _handedOut > 0 && _readEnds.empty();
}

// Declares Inhibit as taking four strings and returning one Unix descriptor.
QString StubLogind::introspect(const QString&) const {
    return QString("<interface name=\"%1\"><method name=\"Inhibit\">"
                   "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                   "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                   "<arg type=\"h\" direction=\"out\"/></method></interface>")
        .arg(kInterface);
}

bool StubLogind::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != kInterface || message.member() != "Inhibit")
        return false;
    QStringList arguments;
    for (const QVariant& argument : message.arguments())
        arguments << argument.toString();
    _calls << arguments;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        connection.send(message.createErrorReply(QDBusError::Failed, "no pipe"));
        return true;
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    _readEnds.push_back(ends[0]);
    ++_handedOut;
    {
        // The reply carries a duplicate of the write end. After sending, the stub closes its own
        // copy, leaving the caller's as the only one.
        const QDBusUnixFileDescriptor lock(ends[1]);
        connection.send(message.createReply(QVariant::fromValue(lock)));
    }
    ::close(ends[1]);
    return true;
}

} // namespace tooltest
