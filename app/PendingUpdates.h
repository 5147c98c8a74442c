#pragma once

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

/// The printers waiting for a firmware update, by name, with their update
/// kind (2, 3 or 4). The update page fills it on the GUI thread and update
/// tasks remove their printer on a pool thread; every access takes its lock.
class PendingUpdates {
public:
    /// Queues (or requeues) a printer.
    void set(const QString& name, int kind);

    /// Removes a printer.
    void remove(const QString& name);

    bool isEmpty() const;

    bool contains(const QString& name) const;

    /// The printer with the smallest name and its kind, if any.
    std::optional<std::pair<QString, int>> first() const;

private:
    // A standard mutex, whose locking the thread sanitizer sees (Qt's
    // futex-based QMutex is invisible to it).
    mutable std::mutex _lock;
    QMap<QString, int> _updates;
};
