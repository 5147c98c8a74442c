#pragma once

#include <QString>

/// Holds off system sleep and shutdown while it is held, through a logind
/// inhibitor lock ("block" mode) on the system bus. Where there is no system
/// bus or no logind, acquiring logs why and does nothing else.
class SleepInhibitor {
public:
    SleepInhibitor() = default;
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
    int _fd = -1;
};
