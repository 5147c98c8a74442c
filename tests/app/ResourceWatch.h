#pragma once
// The descriptors and threads of the test program around a page's life, so
// that a test shows that a fault left nothing behind.

#include "fakes/ProcessResources.h"

#include <string>

namespace tooltest {

/// Counts the process's descriptors and threads when made; leftBehind()
/// compares them with the counts once the page is gone.
class ResourceWatch {
public:
    /// Opens what lives as long as the program (the system bus's connection
    /// thread), so that no count sees it appear: call before the first watch.
    static void openLifelongResources();

    /// Ends the idle threads of Qt's global pool (which scales the row icons
    /// and keeps its threads until their expiry), then counts.
    ResourceWatch();

    /// Empty when the process holds no more than at the start; otherwise
    /// says what grew. Ends the global pool's idle threads again, and gives
    /// joined threads a moment (at most 5 s) to leave the process.
    std::string leftBehind() const;

private:
    qorvan::test::ProcessResources _before;
};

} // namespace tooltest
