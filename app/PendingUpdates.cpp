#include "PendingUpdates.h"

#include <QMutexLocker>

void PendingUpdates::set(const QString& name, int kind) {
    QMutexLocker locker(&_lock);
    _updates.insert(name, kind);
}

void PendingUpdates::remove(const QString& name) {
    QMutexLocker locker(&_lock);
    _updates.remove(name);
}

bool PendingUpdates::isEmpty() const {
    QMutexLocker locker(&_lock);
    return _updates.isEmpty();
}

bool PendingUpdates::contains(const QString& name) const {
    QMutexLocker locker(&_lock);
    return _updates.contains(name);
}

std::optional<std::pair<QString, int>> PendingUpdates::first() const {
    QMutexLocker locker(&_lock);
    if (_updates.isEmpty())
        return std::nullopt;
    return std::make_pair(_updates.firstKey(), _updates.first());
}
