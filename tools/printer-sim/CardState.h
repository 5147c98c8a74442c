#pragma once

#include <cstddef>
#include <string>

namespace printersim {

/// Most bytes a magnetic track holds.
constexpr std::size_t kTrackMax = 255;

/// What the printer's card path and magnetic encoder hold while it runs.
/// The card's stripe itself (the tracks) is a setting; the buffers here are
/// lost when the printer restarts.
struct CardState {
    std::string lastMove;    ///< last card movement command ("Si", "Sce", ...)
    int moves = 0;           ///< card movements so far
    std::string read[3];     ///< tracks as the last "Smr" read them
    std::string pending[3];  ///< data given by "Dm", waiting for "Smw"
    bool pendingSet[3] = {}; ///< which tracks "Dm" gave
    int magneticReads = 0;   ///< accepted "Smr"
    int magneticWrites = 0;  ///< accepted "Smw"
    int resets = 0;          ///< accepted "Srs"

    /// Forgets the encoder's buffers (a restart does this).
    void clearBuffers() {
        for (int i = 0; i < 3; ++i) {
            read[i].clear();
            pending[i].clear();
            pendingSet[i] = false;
        }
    }
};

} // namespace printersim
