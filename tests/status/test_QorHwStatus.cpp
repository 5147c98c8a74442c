// The status record: the binary status block, the status texts, the old bit
// layout and the condition tests.

#include "StatusTestSupport.h"

#include "io/QorHwStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>

using qorvan::QorHwStatus;

namespace {

using Bytes = std::vector<unsigned char>;

// A snapshot of every status field except connectivity. It is compared as a whole so one EXPECT_EQ
// covers them all; connectivity is checked on its own.
struct Words {
    uint32_t cfg, inf, def, err;
    uint16_t session;
    std::array<uint32_t, 4> ext;
    int32_t extCount;

    bool operator==(const Words& o) const {
        return cfg == o.cfg && inf == o.inf && def == o.def && err == o.err &&
               session == o.session && ext == o.ext && extCount == o.extCount;
    }
};

// Words print in hex and extCount in decimal, so gtest shows readable values when a comparison
// fails.
std::ostream& operator<<(std::ostream& out, const Words& w) {
    out << std::hex << "cfg=" << w.cfg << " inf=" << w.inf << " def=" << w.def << " err=" << w.err
        << " session=" << w.session << " ext=" << w.ext[0] << "," << w.ext[1] << "," << w.ext[2]
        << "," << w.ext[3] << std::dec << " extCount=" << w.extCount;
    return out;
}

// Takes all four extension words, whatever extCount says.
Words wordsOf(const QorHwStatus& s) {
    return {s.cfg,     s.inf, s.def, s.err, s.sessionId, {s.ext[0], s.ext[1], s.ext[2], s.ext[3]},
            s.extCount};
}

// What a record holds before each case, to see what a case changes.
const Words kBefore{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA,
                    0xAAAAAAAA, 0x5555,     {0xBBBBBBBB, 0xBBBBBBBB, 0xBBBBBBBB, 0xBBBBBBBB},
                    3};

// Builds a record holding exactly the given words. Connectivity stays at the default 0.
QorHwStatus recordWith(const Words& w) {
    QorHwStatus s;
    s.cfg = w.cfg;
    s.inf = w.inf;
    s.def = w.def;
    s.err = w.err;
    s.sessionId = w.session;
    for (int i = 0; i < 4; ++i)
        s.ext[i] = w.ext[i];
    s.extCount = w.extCount;
    return s;
}

// Appends v big-endian: 0x12345678 becomes 12 34 56 78.
void put32(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

/// A status block: the words, the session and the extension list as given.
Bytes block(uint32_t cfg, uint32_t inf, uint32_t def, uint32_t err, uint16_t session,
            const Bytes& extensions = {0x00}) {
    // The fixed part is 20 bytes: 0x10, cfg, inf, def and err at bytes 1 to 16, 0x02 at byte 17,
    // and the session at bytes 18 and 19. The default extension list is just the end byte 0.
    Bytes b{0x10};
    put32(b, cfg);
    put32(b, inf);
    put32(b, def);
    put32(b, err);
    b.push_back(0x02);
    b.push_back(uint8_t(session >> 8));
    b.push_back(uint8_t(session));
    b.insert(b.end(), extensions.begin(), extensions.end());
    return b;
}

// Returns a changed copy, so one base block can yield several broken cases.
Bytes withByte(Bytes b, std::size_t index, unsigned char value) {
    b[index] = value;
    return b;
}

Bytes truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

} // namespace

// --- binary status block -------------------------------------------------------

struct BlockCase {
    const char* name;
    Bytes bytes;
    bool accepted;
    Words after;
    const char* trace; // the text of the trace record, or null for none
};

// Accepted blocks clear all four extension words and set extCount to 4, however many were read.
// Each extension is a length byte plus that many bytes, only length 4 is taken, at most four words
// are kept, and length 0 ends the list. A bad length stops the list with one trace naming its
// index and length, keeping words read before it; an entry cut short stops the list silently.
TEST(QorHwStatusBlock, Table) {
    const Bytes printing = block(0, 0x80, 0, 0, 0);
    const Bytes words = block(0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0xFFFFFFFF, 0xBEEF);
    const Words printingWords{0, 0x80, 0, 0, 0, {0, 0, 0, 0}, 4};
    // What a wrong session length byte leaves behind: the block's four words are already stored,
    // while the session and extensions keep their earlier values.
    const Words storedOnly{0, 0x80, 0, 0, 0x5555, kBefore.ext, kBefore.extCount};

    const BlockCase cases[] = {
        {"printing, no extension", printing, true, printingWords, nullptr},
        {"printing session", block(0, 0, 0, 0, 2), true, {0, 0, 0, 0, 2, {0, 0, 0, 0}, 4}, nullptr},
        {"big-endian words and session",
         words,
         true,
         {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0xFFFFFFFF, 0xBEEF, {0, 0, 0, 0}, 4},
         nullptr},
        {"two extension words",
         block(0, 0, 0, 0, 0, {0x04, 0x00, 0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20, 0x00}),
         true,
         {0, 0, 0, 0, 0, {0x00080000, 0x20, 0, 0}, 4},
         nullptr},
        {"five extension words: four taken",
         block(1, 2, 3, 4, 5,
               {4, 0, 0, 0, 1, 4, 0, 0, 0, 2, 4, 0, 0, 0, 3, 4, 0, 0, 0, 4, 4, 0, 0, 0, 5, 0}),
         true,
         {1, 2, 3, 4, 5, {1, 2, 3, 4}, 4},
         nullptr},
        {"extension of length 2", block(0, 0x80, 0, 0, 0, {0x02, 0xAA, 0xBB, 0x00}), true,
         printingWords, "setData: error: extension n\u00b00 length is 2 bytes"},
        {"extension of length 2 with more bytes after it",
         block(0, 0x80, 0, 0, 0, {0x02, 0xAA, 0xBB, 0x04, 0, 0, 0, 1, 0x00}), true, printingWords,
         "setData: error: extension n\u00b00 length is 2 bytes"},
        {"second extension of length 5",
         block(0, 0x80, 0, 0, 0, {4, 0, 0, 0, 9, 5, 1, 2, 3, 4, 5, 0}),
         true,
         {0, 0x80, 0, 0, 0, {9, 0, 0, 0}, 4},
         "setData: error: extension n\u00b01 length is 5 bytes"},
        {"extension length beyond the block", block(0, 0x80, 0, 0, 0, {0xFF, 1, 2, 3, 4, 5}), true,
         printingWords, "setData: error: extension n\u00b00 length is 255 bytes"},
        {"block of exactly 20 bytes: no list", truncated(printing, 20), true, printingWords,
         nullptr},
        {"list without its end byte",
         block(0, 0x80, 0, 0, 0, {4, 0x11, 0x22, 0x33, 0x44}),
         true,
         {0, 0x80, 0, 0, 0, {0x11223344, 0, 0, 0}, 4},
         nullptr},
        {"extension cut short", block(0, 0x80, 0, 0, 0, {4, 0x11, 0x22}), true, printingWords,
         nullptr},
        {"second extension cut short",
         block(0, 0x80, 0, 0, 0, {4, 0, 0, 0, 7, 4, 0, 0}),
         true,
         {0, 0x80, 0, 0, 0, {7, 0, 0, 0}, 4},
         nullptr},
        {"first byte not 0x10", withByte(printing, 0, 0x0F), false, kBefore, nullptr},
        {"19 bytes", truncated(printing, 19), false, kBefore, nullptr},
        {"one byte", Bytes{0x10}, false, kBefore, nullptr},
        {"empty", Bytes{}, false, kBefore, nullptr},
        {"session length not 2: words stay", withByte(printing, 17, 0x03), false, storedOnly,
         nullptr},
    };

    // GuardedBytes puts the bytes against an unreadable page, so any read past the given size
    // crashes the test. Starting from kBefore shows which fields each case touches, and
    // connectivity 0x12 must survive every call.
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        qorvan::test::LogFileCapture log;
        qortest::GuardedBytes bytes(c.bytes);
        QorHwStatus status = recordWith(kBefore);
        status.connectivity = 0x12;
        EXPECT_EQ(status.setData(bytes.data(), static_cast<int>(c.bytes.size())), c.accepted);
        EXPECT_EQ(wordsOf(status), c.after);
        EXPECT_EQ(status.connectivity, 0x12u);

        const std::string text = log.text();
        if (c.trace) {
            // The record begins with "T>", then a field free of '>' and its closing '>', then
            // "LibQorvan> ", the text, and " (QorHwStatus:" with digits and ")". regex_match must
            // cover the whole log, so a second record fails the case.
            const std::regex record(std::string(R"(T>[^>]*>LibQorvan> )") + c.trace +
                                    R"( \(QorHwStatus:\d+\)\n)");
            EXPECT_TRUE(std::regex_match(text, record)) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

// A null pointer, or a count of 0 or below, is refused before anything is written, and all fields
// keep kBefore.
TEST(QorHwStatusBlock, NullOrNegativeCountIsRejected) {
    QorHwStatus status = recordWith(kBefore);
    const Bytes b = block(1, 2, 3, 4, 5);
    EXPECT_FALSE(status.setData(nullptr, 20));
    EXPECT_FALSE(status.setData(b.data(), -1));
    EXPECT_FALSE(status.setData(b.data(), 0));
    EXPECT_EQ(wordsOf(status), kBefore);
}

// --- status texts ----------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string hex;
    std::string session;
    bool accepted;
    Words after;
};

// The first 32 characters are the words cfg, inf, def and err, each parsed only up to its first
// non-hex character: "12G45678" gives 0x12, and "0x", "+" or a blank give 0. A stop never shifts
// later words out of their 8-character slots. Further groups fill at most four extension words, a
// short final group such as "0020" still counts, and extCount records how many were filled.
TEST(QorHwStatusText, Table) {
    const std::string zeros(32, '0');
    const std::string updating = "0000000000000002" + std::string(16, '0');
    const Words updatingWords{0, 2, 0, 0, 0, {0, 0, 0, 0}, 0};

    // The session is decimal. Leading blanks and a trailing line end are skipped, values over
    // 65535 give 0xFFFF, and empty or non-numeric text gives 0. Texts under 32 characters are
    // refused and leave the record untouched.
    const TextCase cases[] = {
        {"updating firmware", updating, "0", true, updatingWords},
        {"all four words",
         "0123456789abcdefABCDEF0012345678",
         "17",
         true,
         {0x01234567, 0x89ABCDEF, 0xABCDEF00, 0x12345678, 17, {0, 0, 0, 0}, 0}},
        {"two extension words",
         zeros + "00080000" + "00000020",
         "0",
         true,
         {0, 0, 0, 0, 0, {0x00080000, 0x20, 0, 0}, 2}},
        {"partial last group",
         zeros + "00080000" + "0020",
         "0",
         true,
         {0, 0, 0, 0, 0, {0x00080000, 0x20, 0, 0}, 2}},
        {"at most four extension words",
         zeros + "000000010000000200000003000000040000000500000006",
         "0",
         true,
         {0, 0, 0, 0, 0, {1, 2, 3, 4}, 4}},
        {"overlong text",
         zeros + std::string(100000, 'F'),
         "0",
         true,
         {0, 0, 0, 0, 0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 4}},
        {"a word stops at its first non-digit",
         "12G45678" + std::string(24, '0'),
         "0",
         true,
         {0x12, 0, 0, 0, 0, {0, 0, 0, 0}, 0}},
        {"no prefix, sign or blank is read",
         "0x000001+1234567 1234567ZZZZZZZZ",
         "0",
         true,
         {0, 0, 0, 0, 0, {0, 0, 0, 0}, 0}},
        {"a stop does not spill into the next word",
         std::string("1\r\n00000") + "00000002" + "00000000" + "0000000F",
         "0",
         true,
         {0x1, 0x00000002, 0, 0x0000000F, 0, {0, 0, 0, 0}, 0}},
        {"session with blanks and line end",
         zeros,
         " 12\r\n",
         true,
         {0, 0, 0, 0, 12, {0, 0, 0, 0}, 0}},
        {"session largest", zeros, "65535", true, {0, 0, 0, 0, 65535, {0, 0, 0, 0}, 0}},
        {"session too large stays largest",
         zeros,
         "70000",
         true,
         {0, 0, 0, 0, 0xFFFF, {0, 0, 0, 0}, 0}},
        {"session far too large",
         zeros,
         std::string(50, '9'),
         true,
         {0, 0, 0, 0, 0xFFFF, {0, 0, 0, 0}, 0}},
        {"session not a number", zeros, "abc", true, {0, 0, 0, 0, 0, {0, 0, 0, 0}, 0}},
        {"session empty", zeros, "", true, {0, 0, 0, 0, 0, {0, 0, 0, 0}, 0}},
        {"31 characters", std::string(31, '1'), "3", false, kBefore},
        {"empty text", "", "3", false, kBefore},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        QorHwStatus status = recordWith(kBefore);
        status.connectivity = 0x02;
        // False selects the current bit layout. Connectivity 0x02 must come through unchanged.
        EXPECT_EQ(status.setText(c.hex, c.session, false), c.accepted);
        EXPECT_EQ(wordsOf(status), c.after);
        EXPECT_EQ(status.connectivity, 0x02u);
    }
}

// A null text is refused with no change, while a null session is accepted and gives 0. The
// 40-character legacy text ends in a fifth group, 00080000.
TEST(QorHwStatusText, CStringForm) {
    QorHwStatus status = recordWith(kBefore);
    EXPECT_FALSE(status.setText(nullptr, "1", false));
    EXPECT_EQ(wordsOf(status), kBefore);
    EXPECT_TRUE(status.setText("00000200000000800000000000000000", nullptr, false));
    EXPECT_EQ(wordsOf(status), (Words{0x200, 0x80, 0, 0, 0, {0, 0, 0, 0}, 0}));
    EXPECT_TRUE(status.setText("0000000000000000000000000000000000080000", "9", true));
    EXPECT_EQ(status.sessionId, 9);
    EXPECT_EQ(status.ext[0], 0u); // the old layout has no extension words
}

// --- the old bit layout ------------------------------------------------------------

namespace {

// Word positions in text order. Ext0 serves only as a destination, never as the source word.
enum Which { Cfg, Inf, Def, Err, Ext0 };

// One entry of the bit map. Several old bits may share a destination, e.g. def 0x40000000 and
// 0x20000000 both become def 0x00100000.
struct LegacyBit {
    Which from;
    uint32_t oldBit;
    Which to;
    uint32_t newBit; // 0: dropped
};

// Builds 32 uppercase hex characters with only the given bit set. For example, (Inf, 0x00040000)
// gives eight zeros, "00040000" and sixteen zeros.
std::string legacyText(Which from, uint32_t bit) {
    uint32_t words[4] = {0, 0, 0, 0};
    words[from] = bit;
    char text[64];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", words[0], words[1], words[2], words[3]);
    return text;
}

// The array order must match the Which enumerators.
uint32_t wordOf(const QorHwStatus& s, Which which) {
    const uint32_t words[] = {s.cfg, s.inf, s.def, s.err, s.ext[0]};
    return words[which];
}

} // namespace

// Each old bit is set alone, followed by two extension groups of all ones. After legacy parsing,
// only the destination word may be non-zero, and it must equal the new bit. For example, cfg
// 0x80000000 moves to ext[0] 0x40000000 and cfg 0x00000100 to cfg 0x00400000; a 0 destination
// means the bit vanishes.
TEST(QorHwStatusLegacy, EveryOldBitLandsInItsNewPlaceOrIsDropped) {
    const LegacyBit bits[] = {
        {Cfg, 0x80000000, Ext0, 0x40000000}, {Cfg, 0x40000000, Ext0, 0x20000000},
        {Cfg, 0x20000000, Ext0, 0x10000000}, {Cfg, 0x10000000, Ext0, 0x08000000},
        {Cfg, 0x08000000, Ext0, 0x04000000}, {Cfg, 0x04000000, Cfg, 0},
        {Cfg, 0x00800000, Ext0, 0x00400000}, {Cfg, 0x00400000, Ext0, 0x00200000},
        {Cfg, 0x00200000, Ext0, 0x00100000}, {Cfg, 0x00100000, Cfg, 0x00100000},
        {Cfg, 0x00080000, Cfg, 0x00080000},  {Cfg, 0x00040000, Cfg, 0x00040000},
        {Cfg, 0x00020000, Cfg, 0x00020000},  {Cfg, 0x00010000, Cfg, 0x00010000},
        {Cfg, 0x00008000, Cfg, 0x00008000},  {Cfg, 0x00004000, Cfg, 0x00004000},
        {Cfg, 0x00002000, Cfg, 0x00002000},  {Cfg, 0x00001000, Cfg, 0x00001000},
        {Cfg, 0x00000800, Cfg, 0x00000800},  {Cfg, 0x00000400, Ext0, 0x00080000},
        {Cfg, 0x00000200, Cfg, 0x00000200},  {Cfg, 0x00000100, Cfg, 0x00400000},
        {Cfg, 0x00000002, Cfg, 0},           {Cfg, 0x00000040, Cfg, 0},
        {Inf, 0x80000000, Inf, 0},           {Inf, 0x40000000, Inf, 0x40000000},
        {Inf, 0x20000000, Inf, 0x20000000},  {Inf, 0x10000000, Inf, 0x10000000},
        {Inf, 0x08000000, Inf, 0x08000000},  {Inf, 0x04000000, Inf, 0x04000000},
        {Inf, 0x02000000, Inf, 0x02000000},  {Inf, 0x01000000, Inf, 0x01000000},
        {Inf, 0x00800000, Inf, 0x00800000},  {Inf, 0x00400000, Inf, 0},
        {Inf, 0x00200000, Inf, 0x00200000},  {Inf, 0x00100000, Inf, 0x00100000},
        {Inf, 0x00080000, Inf, 0x00080000},  {Inf, 0x00040000, Inf, 0x00000100},
        {Inf, 0x00020000, Inf, 0x00020000},  {Inf, 0x00010000, Inf, 0x00010000},
        {Inf, 0x00008000, Inf, 0x00008000},  {Inf, 0x00004000, Inf, 0x00004000},
        {Inf, 0x00002000, Ext0, 0x00010000}, {Inf, 0x00001000, Inf, 0x00001000},
        {Inf, 0x00000080, Inf, 0},           {Inf, 0x00000002, Inf, 0},
        {Def, 0x80000000, Def, 0},           {Def, 0x40000000, Def, 0x00100000},
        {Def, 0x20000000, Def, 0x00100000},  {Def, 0x10000000, Def, 0x10000000},
        {Def, 0x08000000, Def, 0x08000000},  {Def, 0x04000000, Def, 0x04000000},
        {Def, 0x02000000, Def, 0x01000000},  {Def, 0x01000000, Def, 0x01000000},
        {Def, 0x00100000, Def, 0},           {Def, 0x00040000, Def, 0x00040000},
        {Def, 0x00020000, Def, 0x00020000},  {Def, 0x00010000, Def, 0x00010000},
        {Def, 0x00008000, Def, 0},           {Err, 0x40000000, Err, 0},
        {Err, 0x20000000, Err, 0x20000000},  {Err, 0x10000000, Err, 0x10000000},
        {Err, 0x08000000, Err, 0x08000000},  {Err, 0x04000000, Err, 0x04000000},
        {Err, 0x02000000, Err, 0x02000000},  {Err, 0x01000000, Err, 0x01000000},
        {Err, 0x00800000, Err, 0},           {Err, 0x00080000, Err, 0x00080000},
        {Err, 0x00040000, Err, 0x00040000},  {Err, 0x00020000, Err, 0x00020000},
        {Err, 0x00010000, Err, 0x00010000},  {Err, 0x00008000, Err, 0},
    };
    for (const LegacyBit& bit : bits) {
        QorHwStatus status;
        // The old layout's extension words are not carried over.
        ASSERT_TRUE(
            status.setText(legacyText(bit.from, bit.oldBit) + "FFFFFFFFFFFFFFFF", "0", true));
        for (Which which : {Cfg, Inf, Def, Err, Ext0}) {
            const uint32_t expected = which == bit.to ? bit.newBit : 0;
            EXPECT_EQ(wordOf(status, which), expected)
                << "old word " << bit.from << " bit 0x" << std::hex << bit.oldBit << " word "
                << which;
        }
        // Stays 0 even though the text's extension groups are all ones.
        EXPECT_EQ(status.ext[1], 0u);
    }
}

// Without the flag, the old bit stays where it was, at inf 0x00040000.
TEST(QorHwStatusLegacy, OnlyWithTheFlag) {
    QorHwStatus status;
    ASSERT_TRUE(status.setText(legacyText(Inf, 0x00040000), "0", false));
    EXPECT_EQ(status.inf, 0x00040000u);
    ASSERT_TRUE(status.setText(legacyText(Inf, 0x00040000), "0", true));
    EXPECT_EQ(status.inf, 0x00000100u);
}

// Every old bit set gives the OR of all destinations, and old bits missing from the map add
// nothing. cfg gathers 0x00400000, 0x00100000, 0x000F0000, 0x0000F000 and 0x00000A00, making
// 0x005FFA00. ext[0] gets 0x7C000000 from cfg's top bits plus 0x00700000, 0x00080000 and
// 0x00010000, making 0x7C790000.
TEST(QorHwStatusLegacy, AllBitsTogether) {
    QorHwStatus status;
    ASSERT_TRUE(status.setText("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0", true));
    EXPECT_EQ(status.cfg, 0x005FFA00u);
    EXPECT_EQ(status.inf, 0x7FBBD100u);
    EXPECT_EQ(status.def, 0x1D170000u);
    EXPECT_EQ(status.err, 0x3F0F0000u);
    EXPECT_EQ(status.ext[0], 0x7C79'0000u);
}

// --- condition tests ---------------------------------------------------------------

struct ConditionCase {
    const char* name;
    uint32_t cfg, inf, def, err, ext0, ext1;
    bool ready, warning, error;
};

// Hopper full, def 0x00100000, counts as both warning and error; cooling and card on eject count
// as errors only. Laminate defects count only with ext0 bit 0x00080000, and magnetic errors
// 0x000F0000 only with cfg 0x40 or 0x00020000. Firmware update and cleaning make a record not
// ready without any warning or error.
TEST(QorHwStatusConditions, Table) {
    const ConditionCase cases[] = {
        {"nothing set", 0, 0, 0, 0, 0, 0, true, false, false},
        {"uninterpreted bits", 0xFFFFFFFF, 0x10000000, 0x10000000, 0x10000000, 0xFFF7FFFF,
         0x00000700, true, false, false},
        {"unsupported ribbon", 0, 0, 0x00008000, 0, 0, 0, false, true, false},
        {"wait card", 0, 0, 0x01000000, 0, 0, 0, false, true, false},
        {"defect 0x08000000", 0, 0, 0x08000000, 0, 0, 0, false, true, false},
        {"hopper full: defect and error", 0, 0, 0x00100000, 0, 0, 0, false, true, true},
        {"cooling: error only", 0, 0, 0x00200000, 0, 0, 0, false, false, true},
        {"card on eject: error only", 0, 0, 0x04000000, 0, 0, 0, false, false, true},
        {"laminate defect with module", 0, 0, 0, 0, 0x00080000, 0x00000800, false, true, false},
        {"laminate defect without module", 0, 0, 0, 0, 0, 0x0000F800, true, false, false},
        {"printer error", 0, 0, 0, 0x00100000, 0, 0, false, false, true},
        {"head temperature", 0, 0, 0, 0x20000000, 0, 0, false, false, true},
        {"lamination error", 0, 0, 0, 0, 0, 0x08, false, false, true},
        {"magnetic error with encoder", 0x00000040, 0, 0, 0x00010000, 0, 0, false, false, true},
        {"magnetic error with second encoder bit", 0x00020000, 0, 0, 0x00080000, 0, 0, false, false,
         true},
        {"magnetic error without encoder", 0, 0, 0, 0x000F0000, 0, 0, true, false, false},
        {"updating firmware", 0, 0x02, 0, 0, 0, 0, false, false, false},
        {"cleaning", 0, 0x20, 0, 0, 0, 0, false, false, false},
        {"lamination busy with module", 0, 0, 0, 0, 0x00080000, 0x00400000, false, false, false},
        {"lamination busy without module", 0, 0, 0, 0, 0, 0x004C0000, true, false, false},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.name);
        QorHwStatus status;
        status.cfg = c.cfg;
        status.inf = c.inf;
        status.def = c.def;
        status.err = c.err;
        status.ext[0] = c.ext0;
        status.ext[1] = c.ext1;
        EXPECT_EQ(status.isReady(), c.ready);
        EXPECT_EQ(status.hasWarning(), c.warning);
        EXPECT_EQ(status.hasError(), c.error);
    }
}

// Only session 0 is free and only session 2 is printing; any other id, up to 0xFFFF, is neither.
TEST(QorHwStatusConditions, SessionMeansFreeOrPrinting) {
    const struct {
        uint16_t session;
        bool free, printing;
    } cases[] = {{0, true, false},
                 {2, false, true},
                 {1, false, false},
                 {9, false, false},
                 {0xFFFF, false, false}};
    for (const auto& c : cases) {
        QorHwStatus status;
        status.sessionId = c.session;
        EXPECT_EQ(status.isFree(), c.free) << c.session;
        EXPECT_EQ(status.isPrinting(), c.printing) << c.session;
    }
}

// --- record handling -----------------------------------------------------------------

TEST(QorHwStatusRecord, StartsEmptyWithTypeOne) {
    // A default record has type 1 and every field zero. update refuses a null argument.
    QorHwStatus status;
    EXPECT_EQ(status.type(), 1);
    EXPECT_EQ(wordsOf(status), (Words{0, 0, 0, 0, 0, {0, 0, 0, 0}, 0}));
    EXPECT_EQ(status.connectivity, 0u);
    EXPECT_FALSE(status.update(nullptr));
}

// Setters turn bits on, and with false turn them off again. setExt ignores the indexes -1 and 4,
// which lie outside the four extension words.
TEST(QorHwStatusRecord, SettersSetAndClearBits) {
    QorHwStatus status;
    status.setCfg(0x200);
    status.setInf(0x80 | 0x02);
    status.setInf(0x02, false);
    status.setDef(0x00100000);
    status.setErr(0x8000);
    status.setExt(1, 0x20);
    status.setExt(-1, 0xFF);
    status.setExt(4, 0xFF);
    status.setConnectivity(0x12);
    status.setConnectivity(0x10, false);
    EXPECT_EQ(status.cfg, 0x200u);
    EXPECT_EQ(status.inf, 0x80u);
    EXPECT_EQ(status.def, 0x00100000u);
    EXPECT_EQ(status.err, 0x8000u);
    EXPECT_EQ(status.ext[0], 0u);
    EXPECT_EQ(status.ext[1], 0x20u);
    EXPECT_EQ(status.ext[3], 0u);
    EXPECT_EQ(status.connectivity, 0x02u);
}

// copyStatusFrom copies every word but keeps the target's own connectivity, while copy
// construction takes the connectivity too. Later changes to the source reach neither copy.
TEST(QorHwStatusRecord, CopyKeepsItsOwnConnectivityAndCopiesAreIndependent) {
    QorHwStatus source = recordWith(kBefore);
    source.connectivity = 0x11;
    QorHwStatus target;
    target.connectivity = 0x02;
    target.copyStatusFrom(source);
    EXPECT_EQ(wordsOf(target), kBefore);
    EXPECT_EQ(target.connectivity, 0x02u);

    QorHwStatus copy = source;
    source.setCfg(0xFFFFFFFF);
    source.sessionId = 1;
    EXPECT_EQ(wordsOf(copy), kBefore);
    EXPECT_EQ(copy.connectivity, 0x11u);
}
