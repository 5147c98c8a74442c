/*
 * Turns printer status into four 32-bit words (cfg, inf, def, err), up to ExtCount extension words
 * and a session number. setData reads them from a big-endian binary block; setText reads them from
 * hexadecimal and decimal text. The text of legacy printers is then moved, bit by bit, into the
 * current layout through the kLegacyMoves table. isReady, hasWarning and hasError test fixed masks
 * over these words. copyStatusFrom moves the parsed fields between records and leaves connectivity
 * alone.
 */
#include "io/QorHwStatus.h"

#include "core/Log.h"
#include "core/LogStream.h"

#include <cstring>

namespace qorvan {

namespace {

// Layout of the binary status block.
constexpr unsigned char kWordsLength = 0x10;
// Block offsets: byte 0 is the 0x10 length, bytes 1–16 hold the four words, byte 17 is 0x02, bytes
// 18–19 are the session, and extension entries start at byte 20.
constexpr unsigned char kSessionLength = 0x02;
constexpr std::size_t kSessionLengthOffset = 17;
constexpr std::size_t kExtensionOffset = 20;
constexpr unsigned char kExtensionLength = 4;

// Length of the four words in the status text, and of one word.
constexpr std::size_t kTextWordsLength = 32;
constexpr std::size_t kTextWordLength = 8;

// For example, bytes 12 34 56 78 give 0x12345678.
uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Up to 8 characters from pos in base 16, stopping at the first that is not
// a hexadecimal digit.
uint32_t hexWord(const std::string& text, std::size_t pos) {
    uint32_t value = 0;
    for (std::size_t i = pos; i < text.size() && i < pos + kTextWordLength; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        value = (value << 4) | uint32_t(digit);
    }
    return value;
}

// A decimal session number after optional blanks; values beyond 16 bits
// stay at 0xFFFF so that garbage never reads as "free" (0) or "printing" (2).
uint16_t sessionNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + uint32_t(text[i] - '0');
        // The check runs after each digit, so the value cannot overflow. "70000" exceeds 65535 and
        // returns 0xFFFF, "12ab" gives 12, and an empty text gives 0.
        if (value > 0xFFFF)
            return 0xFFFF;
    }
    return static_cast<uint16_t>(value);
}

// Words of the old bit layout and where their bits go.
enum Slot { Cfg, Inf, Def, Err, Ext0 };

// When oldBit is set in the old word from, newBit is set in the new word to.
struct Move {
    Slot from;
    uint32_t oldBit;
    Slot to;
    uint32_t newBit;
};

// Old bits missing from the table are dropped. Old def bits 0x40000000 and 0x20000000 both become
// 0x00100000, and 0x02000000 and 0x01000000 both become 0x01000000.
constexpr Move kLegacyMoves[] = {
    // old cfg
    {Cfg, 0x80000000, Ext0, 0x40000000},
    {Cfg, 0x40000000, Ext0, 0x20000000},
    {Cfg, 0x20000000, Ext0, 0x10000000},
    {Cfg, 0x10000000, Ext0, 0x08000000},
    {Cfg, 0x08000000, Ext0, 0x04000000},
    {Cfg, 0x00800000, Ext0, 0x00400000},
    {Cfg, 0x00400000, Ext0, 0x00200000},
    {Cfg, 0x00200000, Ext0, 0x00100000},
    {Cfg, 0x00000400, Ext0, 0x00080000},
    {Cfg, 0x00000100, Cfg, 0x00400000},
    {Cfg, 0x00100000, Cfg, 0x00100000},
    {Cfg, 0x00080000, Cfg, 0x00080000},
    {Cfg, 0x00040000, Cfg, 0x00040000},
    {Cfg, 0x00020000, Cfg, 0x00020000},
    {Cfg, 0x00010000, Cfg, 0x00010000},
    {Cfg, 0x00008000, Cfg, 0x00008000},
    {Cfg, 0x00004000, Cfg, 0x00004000},
    {Cfg, 0x00002000, Cfg, 0x00002000},
    {Cfg, 0x00001000, Cfg, 0x00001000},
    {Cfg, 0x00000800, Cfg, 0x00000800},
    {Cfg, 0x00000200, Cfg, 0x00000200},
    // old inf
    {Inf, 0x00040000, Inf, 0x00000100},
    {Inf, 0x00002000, Ext0, 0x00010000},
    {Inf, 0x40000000, Inf, 0x40000000},
    {Inf, 0x20000000, Inf, 0x20000000},
    {Inf, 0x10000000, Inf, 0x10000000},
    {Inf, 0x08000000, Inf, 0x08000000},
    {Inf, 0x04000000, Inf, 0x04000000},
    {Inf, 0x02000000, Inf, 0x02000000},
    {Inf, 0x01000000, Inf, 0x01000000},
    {Inf, 0x00800000, Inf, 0x00800000},
    {Inf, 0x00200000, Inf, 0x00200000},
    {Inf, 0x00100000, Inf, 0x00100000},
    {Inf, 0x00080000, Inf, 0x00080000},
    {Inf, 0x00020000, Inf, 0x00020000},
    {Inf, 0x00010000, Inf, 0x00010000},
    {Inf, 0x00008000, Inf, 0x00008000},
    {Inf, 0x00004000, Inf, 0x00004000},
    {Inf, 0x00001000, Inf, 0x00001000},
    // old def
    {Def, 0x40000000, Def, 0x00100000},
    {Def, 0x20000000, Def, 0x00100000},
    {Def, 0x02000000, Def, 0x01000000},
    {Def, 0x10000000, Def, 0x10000000},
    {Def, 0x08000000, Def, 0x08000000},
    {Def, 0x04000000, Def, 0x04000000},
    {Def, 0x01000000, Def, 0x01000000},
    {Def, 0x00040000, Def, 0x00040000},
    {Def, 0x00020000, Def, 0x00020000},
    {Def, 0x00010000, Def, 0x00010000},
    // old err
    {Err, 0x20000000, Err, 0x20000000},
    {Err, 0x10000000, Err, 0x10000000},
    {Err, 0x08000000, Err, 0x08000000},
    {Err, 0x04000000, Err, 0x04000000},
    {Err, 0x02000000, Err, 0x02000000},
    {Err, 0x01000000, Err, 0x01000000},
    {Err, 0x00080000, Err, 0x00080000},
    {Err, 0x00040000, Err, 0x00040000},
    {Err, 0x00020000, Err, 0x00020000},
    {Err, 0x00010000, Err, 0x00010000},
};

} // namespace

QorHwStatus::QorHwStatus() : HardwareStatus(Type) {}

QorHwStatus::~QorHwStatus() = default;

bool QorHwStatus::isReady() const {
    // Not ready when any error or warning is present, when inf bit 0x02 or 0x20 is set, or when
    // ext[0] bit 0x00080000 is set together with any of ext[1]'s bits 0x004C0000.
    return !hasError() && !hasWarning() && (inf & 0x22) == 0 &&
           !((ext[0] & 0x00080000) && (ext[1] & 0x004C0000));
}

bool QorHwStatus::hasWarning() const {
    return (def & 0x091F8000) != 0 || ((ext[0] & 0x00080000) && (ext[1] & 0x0000F800));
}

bool QorHwStatus::hasError() const {
    // The err bits 0x000F0000 count only when cfg has bit 0x00020000 or 0x00040.
    return (err & 0x2FF00000) != 0 || (def & 0x04300000) != 0 || (ext[1] & 0xF8) != 0 ||
           ((cfg & 0x00020040) && (err & 0x000F0000));
}

bool QorHwStatus::isPrinting() const {
    return sessionId == SessionPrinting;
}

bool QorHwStatus::isFree() const {
    return sessionId == SessionNone;
}

bool QorHwStatus::setData(const unsigned char* data, int count) {
    // These rejections come before any write, so the record is unchanged.
    if (!data || count < int(kExtensionOffset) || data[0] != kWordsLength)
        return false;
    const std::size_t size = static_cast<std::size_t>(count);
    cfg = bigEndian32(data + 1);
    inf = bigEndian32(data + 5);
    def = bigEndian32(data + 9);
    err = bigEndian32(data + 13);
    // When this check fails, the four words are already stored but the session and extensions are
    // not.
    if (data[kSessionLengthOffset] != kSessionLength)
        return false;
    sessionId = static_cast<uint16_t>((data[18] << 8) | data[19]);
    std::memset(ext, 0, sizeof ext);
    // The count is ExtCount however many entries follow; words that are not filled stay 0.
    extCount = ExtCount;

    // Extension entries: a length byte and that many bytes; a length 0 (or
    // the end of the block) ends the list.
    std::size_t pos = kExtensionOffset;
    for (int i = 0; i < ExtCount; ++i) {
        if (pos >= size || data[pos] == 0)
            break;
        // A wrong length is reported even when the block ends early.
        const unsigned length = data[pos];
        if (length != kExtensionLength) {
            qorcore::LogStream(qorcore::Log::get(qorcore::kLibLogName), qorcore::PrioTrace,
                               "src/io/QorHwStatus", __LINE__)
                << "setData: error: extension n\u00b0" << i << " length is "
                << static_cast<int>(length) << " bytes";
            break;
        }
        // For example, count 24 with a length-4 entry at 20 needs bytes 21–24, since 20+1+4 = 25 >
        // 24, so parsing stops.
        if (pos + 1 + kExtensionLength > size)
            break; // the word is cut short
        ext[i] = bigEndian32(data + pos + 1);
        // Entries sit at 20, 25, 30 and 35, each a length byte followed by four bytes.
        pos += length + 1;
    }
    return true;
}

bool QorHwStatus::setText(const std::string& hexStatus, const std::string& session, bool legacy) {
    // The check comes before any write, so a short text leaves the record unchanged.
    if (hexStatus.size() < kTextWordsLength)
        return false;
    cfg = hexWord(hexStatus, 0);
    inf = hexWord(hexStatus, 8);
    def = hexWord(hexStatus, 16);
    err = hexWord(hexStatus, 24);
    sessionId = sessionNumber(session);
    std::memset(ext, 0, sizeof ext);
    extCount = 0;
    // Each further group of eight digits fills one extension word, and a trailing partial group
    // still counts. A 48-character text gives extCount 2; a 36-character one gives 1, read from
    // four digits.
    for (std::size_t pos = kTextWordsLength; pos < hexStatus.size() && extCount < ExtCount;
         pos += kTextWordLength)
        ext[extCount++] = hexWord(hexStatus, pos);
    if (legacy)
        _remapLegacy();
    return true;
}

bool QorHwStatus::setText(const char* hexStatus, const char* session, bool legacy) {
    if (!hexStatus)
        return false;
    return setText(std::string(hexStatus), std::string(session ? session : ""), legacy);
}

void QorHwStatus::copyStatusFrom(const QorHwStatus& other) {
    cfg = other.cfg;
    inf = other.inf;
    def = other.def;
    err = other.err;
    std::memcpy(ext, other.ext, sizeof ext);
    extCount = other.extCount;
    sessionId = other.sessionId;
}

void QorHwStatus::_remapLegacy() {
    // The old words are snapshotted first, because moves write into the same fields they read.
    // Only ext[0] of the old extensions is consulted.
    const uint32_t old[] = {cfg, inf, def, err, ext[0]};
    uint32_t* const now[] = {&cfg, &inf, &def, &err, &ext[0]};
    // Everything is cleared so that only the bits the table moves survive. extCount and sessionId
    // are left as parsed.
    cfg = inf = def = err = 0;
    std::memset(ext, 0, sizeof ext);
    for (const Move& move : kLegacyMoves) {
        if (old[move.from] & move.oldBit)
            *now[move.to] |= move.newBit;
    }
}

} // namespace qorvan
