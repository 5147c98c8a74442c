/*
 * Renders a printer's status words in three forms: a binary status block that can carry a chosen
 * fault, an uppercase hex string, and a remapping into the older bit layout. The binary block is a
 * marker byte, four big-endian words, a session entry, one entry per extension word and a trailing
 * zero. Each named fault changes one part of that layout or drops it. The remapping keeps the bits
 * listed in kKeep and moves the others as listed in kMoves.
 */
#include "StatusBlock.h"

#include <cstdio>

namespace printersim {

namespace {

// Big-endian: 0x12345678 becomes the bytes 12 34 56 78.
void putWord(std::string& out, uint32_t w) {
    out.push_back(static_cast<char>((w >> 24) & 0xFF));
    out.push_back(static_cast<char>((w >> 16) & 0xFF));
    out.push_back(static_cast<char>((w >> 8) & 0xFF));
    out.push_back(static_cast<char>(w & 0xFF));
}

// Always 8 zero-padded uppercase digits; for example 0x2A gives "0000002A".
std::string hex8(uint32_t w) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(w));
    return buf;
}

/// One moved bit of the old layout: word index (0 cfg, 1 inf, 2 def, 3 err,
/// 4 ext[0]) and bit in the current layout, and where it sits in the old one.
struct Move {
    int newWord;
    uint32_t newBit;
    int oldWord;
    uint32_t oldBit;
};

// Each entry sets oldBit in old word oldWord when newBit is set in input word newWord. For
// example, the first entry turns ext[0] bit 0x40000000 into cfg bit 0x80000000.
const Move kMoves[] = {
    {4, 0x40000000, 0, 0x80000000}, {4, 0x20000000, 0, 0x40000000}, {4, 0x10000000, 0, 0x20000000},
    {4, 0x08000000, 0, 0x10000000}, {4, 0x04000000, 0, 0x08000000}, {4, 0x00400000, 0, 0x00800000},
    {4, 0x00200000, 0, 0x00400000}, {4, 0x00100000, 0, 0x00200000}, {4, 0x00080000, 0, 0x00000400},
    {0, 0x00400000, 0, 0x00000100}, {1, 0x00000100, 1, 0x00040000}, {4, 0x00010000, 1, 0x00002000},
    {2, 0x00100000, 2, 0x40000000}, {2, 0x01000000, 2, 0x02000000},
};

// Bits that keep their place in the old layout, per word.
const uint32_t kKeep[4] = {
    0x00100000 | 0x00080000 | 0x00040000 | 0x00020000 | 0x00010000 | 0x00008000 | 0x00004000 |
        0x00002000 | 0x00001000 | 0x00000800 | 0x00000200,
    0x40000000 | 0x20000000 | 0x10000000 | 0x08000000 | 0x04000000 | 0x02000000 | 0x01000000 |
        0x00800000 | 0x00200000 | 0x00100000 | 0x00080000 | 0x00020000 | 0x00010000 | 0x00008000 |
        0x00004000 | 0x00001000,
    0x10000000 | 0x08000000 | 0x04000000 | 0x00040000 | 0x00020000 | 0x00010000,
    0x20000000 | 0x10000000 | 0x08000000 | 0x04000000 | 0x02000000 | 0x01000000 | 0x00080000 |
        0x00040000 | 0x00020000 | 0x00010000,
};

} // namespace

// The empty string means no fault, so callers can check a requested fault name before it is used.
bool StatusBlock::isKnownFault(const std::string& fault) {
    return fault.empty() || fault == "noBlock" || fault == "badMarker" ||
           fault == "badSessionLength" || fault == "shortBlock" || fault == "badExtensionLength" ||
           fault == "garbage";
}

// The normal size is 1 + 16 + 3 + 5 per extension word + 1; with two extension words that is 31
// bytes. "noBlock" returns an empty string and "shortBlock" stops after 17 bytes.
std::string StatusBlock::binary(const StatusWords& words, const std::string& fault) {
    std::string out;
    if (fault == "noBlock")
        return out;
    if (fault == "garbage") {
        // Bytes that look like nothing: no marker, no structure.
        for (int i = 0; i < 23; ++i)
            out.push_back(static_cast<char>(0xA5 ^ (i * 37)));
        return out;
    }
    out.push_back(fault == "badMarker" ? '\x11' : '\x10');
    putWord(out, words.cfg);
    putWord(out, words.inf);
    putWord(out, words.def);
    putWord(out, words.err);
    if (fault == "shortBlock")
        return out;
    // The length byte is normally 2. "badSessionLength" declares 3 but still writes only the two
    // session bytes.
    out.push_back(fault == "badSessionLength" ? '\x03' : '\x02');
    out.push_back(static_cast<char>((words.session >> 8) & 0xFF));
    out.push_back(static_cast<char>(words.session & 0xFF));
    // In this case words.ext is ignored, and the fixed entries below take its place.
    if (fault == "badExtensionLength") {
        // An entry of two bytes where four are expected, then a proper one.
        out.push_back('\x02');
        out.push_back('\x12');
        out.push_back('\x34');
        out.push_back('\x04');
        putWord(out, 0x00080000);
    } else {
        for (uint32_t w : words.ext) {
            out.push_back('\x04');
            putWord(out, w);
        }
    }
    out.push_back('\0');
    return out;
}

std::string StatusBlock::hexText(const StatusWords& words) {
    std::string out = hex8(words.cfg) + hex8(words.inf) + hex8(words.def) + hex8(words.err);
    for (uint32_t w : words.ext)
        out += hex8(w);
    return out;
}

// Only ext[0] feeds the remapping. The older layout has four words, and the result gets no
// extension words here.
StatusWords StatusBlock::toLegacy(const StatusWords& words) {
    uint32_t in[5] = {words.cfg, words.inf, words.def, words.err,
                      words.ext.empty() ? 0u : words.ext[0]};
    uint32_t old[4] = {0, 0, 0, 0};
    // Bits that are in neither kKeep nor a move's newBit are dropped.
    for (int i = 0; i < 4; ++i)
        old[i] = in[i] & kKeep[i];
    // The moves are ORed in after the kept bits, so a moved bit adds to a kept bit in the same old
    // word and does not replace it.
    for (const Move& m : kMoves)
        if (in[m.newWord] & m.newBit)
            old[m.oldWord] |= m.oldBit;
    StatusWords out;
    out.cfg = old[0];
    out.inf = old[1];
    out.def = old[2];
    out.err = old[3];
    out.session = words.session;
    return out;
}

std::string StatusBlock::legacyHexText(const StatusWords& words) {
    return hexText(toLegacy(words));
}

} // namespace printersim
