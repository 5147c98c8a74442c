/*
 * Counts this process's open descriptors and threads by listing /proc/self/fd and /proc/self/task.
 * Two snapshots can then be compared, and any growth is reported together with what the
 * descriptors point at.
 */
#include "ProcessResources.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <sstream>

namespace qorvan::test {

namespace {

/// The entries of a /proc directory, without "." and "..", or of the
/// directory stream itself.
std::vector<std::string> entriesOf(const char* path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path);
    if (!dir)
        return names;
    // The directory stream itself holds a descriptor that shows up in /proc/self/fd. Its number is
    // recorded here so it can be removed below, and the count then reflects only descriptors open
    // before the call.
    const std::string own = std::to_string(::dirfd(dir));
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    if (std::string(path) == "/proc/self/fd") {
        for (auto it = names.begin(); it != names.end(); ++it)
            if (*it == own) {
                names.erase(it);
                break;
            }
    }
    return names;
}

} // namespace

int openFdCount() {
    return static_cast<int>(entriesOf("/proc/self/fd").size());
}

std::vector<std::string> openFdTargets() {
    std::vector<std::string> targets;
    for (const std::string& fd : entriesOf("/proc/self/fd")) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + fd;
        // readlink does not NUL-terminate, so the returned length builds the string. Descriptors
        // closed since the listing fail and are skipped.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0)
            targets.push_back(fd + " -> " + std::string(target, static_cast<size_t>(n)));
    }
    return targets;
}

int threadCount() {
    return static_cast<int>(entriesOf("/proc/self/task").size());
}

ProcessResources ProcessResources::now() {
    return ProcessResources{openFdCount(), threadCount()};
}

std::string ProcessResources::grownIn(const ProcessResources& later, int idleThreads) const {
    std::ostringstream why;
    // Any descriptor growth is reported. The listing shows all current targets, not only the new
    // ones.
    if (later.fds > fds) {
        why << "descriptors " << fds << " -> " << later.fds << ":";
        for (const std::string& target : openFdTargets())
            why << " [" << target << "]";
        why << "; ";
    }
    // Threads may grow by up to `idleThreads`: 4 -> 6 with an allowance of 2 passes, while 4 -> 7
    // is reported. A decrease in either count is never reported.
    if (later.threads > threads + idleThreads)
        why << "threads " << threads << " -> " << later.threads << " (idle allowance "
            << idleThreads << ")";
    return why.str();
}

} // namespace qorvan::test
