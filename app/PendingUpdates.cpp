/*
 * Wraps a name-ordered map in one mutex that every method takes, so each call is atomic on its
 * own. A sequence such as isEmpty() followed by first() can still see changes made in between by
 * another thread.
 */
#include "PendingUpdates.h"

#include <mutex>

void PendingUpdates::set(const QString& name, int kind) {
    std::lock_guard<std::mutex> locker(_lock);
    _updates.insert(name, kind);
}

void PendingUpdates::remove(const QString& name) {
    std::lock_guard<std::mutex> locker(_lock);
    _updates.remove(name);
}

bool PendingUpdates::isEmpty() const {
    std::lock_guard<std::mutex> locker(_lock);
    return _updates.isEmpty();
}

bool PendingUpdates::contains(const QString& name) const {
    std::lock_guard<std::mutex> locker(_lock);
    return _updates.contains(name);
}

std::optional<std::pair<QString, int>> PendingUpdates::first() const {
    std::lock_guard<std::mutex> locker(_lock);
    if (_updates.isEmpty())
        return std::nullopt;
    return std::make_pair(_updates.firstKey(), _updates.first());
}
