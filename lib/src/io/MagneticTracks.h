#pragma once

#include <cstdint>

namespace qorvan {

/// Magnetic stripe data and encoding settings of the three tracks.
struct MagneticTracks {
    static constexpr int kTrackCount = 3;
    static constexpr int kTrackSize = 256;

    /// Track 1, 2 and 3 data, each NUL-terminated; reads write here.
    char tracks[kTrackCount][kTrackSize] = {};
    /// Encoding format of each track, 1 to 7.
    int32_t trackFormats[kTrackCount] = {0, 0, 0};
    /// Coercivity code, sent to the printer as it is.
    char coercivity = 0;
};

} // namespace qorvan
