/*
 * Takes a logind inhibitor lock over D-Bus and keeps it as a duplicated file descriptor. The lock
 * lasts until release() or the destructor closes that descriptor. acquire() does nothing more
 * while the lock is held, and release() may be called any number of times.
 */
#include "SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDebug>

#include <fcntl.h>
#include <unistd.h>

SleepInhibitor::SleepInhibitor() : SleepInhibitor(QDBusConnection::systemBus()) {}

SleepInhibitor::SleepInhibitor(const QDBusConnection& bus) : _bus(bus) {}

SleepInhibitor::~SleepInhibitor() {
    release();
}

bool SleepInhibitor::acquire(const QString& why) {
    if (_fd >= 0)
        return true;
    if (!_bus.isConnected()) {
        qInfo() << "No system bus: system sleep is not held off";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The four arguments of Inhibit, in order: what is blocked, who blocks it, why, and the mode.
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("Narvo Update tool") << why
         << QStringLiteral("block");
    // A plain call, no introspection first: its one wait is bounded.
    const QDBusReply<QDBusUnixFileDescriptor> reply = _bus.call(call, QDBus::Block, kCallTimeoutMs);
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
    // Reset so that held() turns false and a later acquire() asks again.
    _fd = -1;
}
