#pragma once
// What a process holds right now: open file descriptors and threads, read
// from /proc, so that a test can show that a failure left nothing behind.

#include <string>
#include <vector>

namespace qorvan::test {

/// The open descriptors of this process (the listing's own excluded).
int openFdCount();

/// The targets of the open descriptors ("socket:[123]", "/dev/pts/3", ...),
/// to name what leaked when the count does not match.
std::vector<std::string> openFdTargets();

/// The threads of this process.
int threadCount();

/// Counts taken at one moment, and a comparison with a later one.
struct ProcessResources {
    int fds = 0;
    int threads = 0;

    static ProcessResources now();

    /// Empty when later holds no more descriptors than this one and at most
    /// idleThreads more threads (pool threads that linger idle until their
    /// expiry); otherwise says what grew.
    std::string grownIn(const ProcessResources& later, int idleThreads) const;
};

} // namespace qorvan::test
