#pragma once

namespace qorvan {

/// The letters by which the printer names its card path modes. Modes are
/// single-bit values; a mode without a letter gives 0, a letter without a
/// mode gives 0.
class CardPathModes {
public:
    enum Path { Insertion, Ejection, Rejection };

    /// The letter of a mode on a path; 0 when the mode has none. Insertion
    /// mode 64 has the letter R, which the printer takes but never reports.
    static char letterOf(Path path, int mode);
    /// The mode that a letter read back from the printer names; 0 when the
    /// letter is not reported on that path (R for insertion included).
    static int modeOf(Path path, char letter);
};

} // namespace qorvan
