#pragma once

#include <QDBusConnection>
#include <QString>

/// Holds off system sleep and shutdown while it is held, through a logind
/// inhibitor lock ("block" mode). Where there is no bus or no logind,
/// acquiring logs why and does nothing else. Acquiring waits for the bus (at
/// most kCallTimeoutMs): take it off the GUI thread.
class SleepInhibitor {
public:
    /// Longest wait for the login manager's answer.
    static constexpr int kCallTimeoutMs = 5000;

    /// Asks the login manager on the system bus.
    SleepInhibitor();
    /// Asks the login manager on bus.
    explicit SleepInhibitor(const QDBusConnection& bus);
    ~SleepInhibitor();

    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    /// Takes the lock (once); why is shown to the user by the system.
    /// False when the system offers none.
    bool acquire(const QString& why);

    /// Gives the lock back.
    void release();

    bool held() const { return _fd >= 0; }

private:
    QDBusConnection _bus;
    int _fd = -1;
};
