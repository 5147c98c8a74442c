/*
 * Drains Qt's global thread pool and snapshots the process's descriptors and threads. Later it
 * polls until the counts fall back, at most 100 looks 50 ms apart.
 */
#include "ResourceWatch.h"

#include "SleepInhibitor.h"

#include <QThread>
#include <QThreadPool>

namespace tooltest {

using qorvan::test::ProcessResources;

void ResourceWatch::openLifelongResources() {
    // A short-lived inhibitor opens the bus resources that then last for the whole program.
    SleepInhibitor().acquire("warm-up");
}

ResourceWatch::ResourceWatch() {
    QThreadPool::globalInstance()->waitForDone();
    _before = ProcessResources::now();
}

std::string ResourceWatch::leftBehind() const {
    QThreadPool::globalInstance()->waitForDone();
    // An ended thread leaves the process a moment after it was joined.
    std::string grown;
    for (int look = 0; look < 100; ++look) {
        grown = _before.grownIn(ProcessResources::now(), 0);
        if (grown.empty())
            break;
        QThread::msleep(50);
    }
    return grown;
}

} // namespace tooltest
