#include "SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>

#include <fcntl.h>
#include <unistd.h>

SleepInhibitor::~SleepInhibitor() {
    release();
}

bool SleepInhibitor::acquire(const QString& why) {
    if (_fd >= 0)
        return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qInfo() << "No system bus: system sleep is not held off";
        return false;
    }
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    // Calls on the system bus are answered quickly or not at all: bound them.
    manager.setTimeout(5000);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep:shutdown"),
                     QStringLiteral("Narvo Update tool"), why, QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid()) {
        qInfo() << "System sleep is not held off:" << reply.error().message();
        return false;
    }
    // The lock lasts while a descriptor of it is open; keep our own copy.
    _fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    return _fd >= 0;
}

void SleepInhibitor::release() {
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}
