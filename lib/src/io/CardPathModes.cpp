/*
 * Translates card path mode bits to the printer's letters and back. Each path has one small table,
 * searched linearly in both directions.
 */
#include "io/CardPathModes.h"

#include <cstddef>

namespace qorvan {

namespace {

struct Entry {
    int mode;
    char letter;
};

// The same letter names different modes on different paths: M is insertion mode 2 but ejection and
// rejection mode 4.
const Entry kInsertion[] = {{1, 'F'}, {2, 'M'}, {4, 'C'}, {8, 'I'}, {16, 'B'}, {32, 'N'}};
const Entry kEjection[] = {{1, 'D'},  {4, 'M'},   {8, 'R'},  {32, 'N'},
                           {64, 'I'}, {128, 'K'}, {256, 'L'}};
const Entry kRejection[] = {{1, 'R'}, {4, 'M'}, {8, 'D'}, {64, 'I'}, {128, 'K'}, {256, 'L'}};

// Returns the first match. A value that is not one of the table's single bits, such as 3, finds
// nothing and gives 0.
template <std::size_t N> char letterIn(const Entry (&table)[N], int mode) {
    for (const Entry& e : table)
        if (e.mode == mode)
            return e.letter;
    return 0;
}

template <std::size_t N> int modeIn(const Entry (&table)[N], char letter) {
    for (const Entry& e : table)
        if (e.letter == letter)
            return e.mode;
    return 0;
}

} // namespace

char CardPathModes::letterOf(Path path, int mode) {
    switch (path) {
    case Insertion:
        return mode == 64 ? 'R' : letterIn(kInsertion, mode);
    case Ejection:
        return letterIn(kEjection, mode);
    case Rejection:
        return letterIn(kRejection, mode);
    }
    // Reached only for a Path value outside the enum.
    return 0;
}

int CardPathModes::modeOf(Path path, char letter) {
    // No table entry has letter 0, so a NUL is answered at once without a search.
    if (letter == 0)
        return 0;
    switch (path) {
    case Insertion:
        return modeIn(kInsertion, letter);
    case Ejection:
        return modeIn(kEjection, letter);
    case Rejection:
        return modeIn(kRejection, letter);
    }
    return 0;
}

} // namespace qorvan
