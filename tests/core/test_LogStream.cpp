// The statement forms: stream insertion, format and dump.

#include "LogFixture.h"
#include "RecordParser.h"

#include "core/LogStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

using qortest::LogFixture;
using qortest::parseRecord;
using qortest::Record;

namespace {

class LogStreamTest : public LogFixture {
protected:
    /// The text of the one record written by the statement.
    std::string textOf(const std::function<void()>& statement) {
        // Lines already in the file are counted first and erased after the statement runs, with
        // min guarding against a file that got shorter. The remaining lines are joined with '\n',
        // so a dump spanning several lines parses as one record.
        const std::size_t before = logLines().size();
        statement();
        std::vector<std::string> lines = logLines();
        lines.erase(lines.begin(), lines.begin() + std::min(before, lines.size()));
        std::string whole;
        for (const std::string& line : lines)
            whole += (whole.empty() ? "" : "\n") + line;
        Record record;
        // A failed parse returns a marked string instead of asserting, so the caller's EXPECT_EQ
        // shows what was written.
        if (!parseRecord(whole, record))
            return "<unparsed: " + whole + ">";
        return record.text;
    }
};

} // namespace

TEST_F(LogStreamTest, InsertionFormsGiveTheirText) {
    struct Case {
        const char* what;
        std::function<void()> statement;
        std::string text;
    };
    const char* nullText = nullptr;
    const char16_t* nullWide = nullptr;
    // A null char or char16_t pointer adds nothing, and bool prints as a word. Pointers print as
    // "0x" plus 16 upper-case hex digits. Each UTF-16 unit is cut to its low byte: U+00E9 gives
    // 0xE9, U+0141 gives 0x41 and U+20AC gives 0xAC.
    const Case cases[] = {
        {"narrow string", [] { QOR_LOG_DEBUG << "abc" << std::string("def"); }, "abcdef"},
        {"null narrow string", [&] { QOR_LOG_DEBUG << "a" << nullText << "b"; }, "ab"},
        {"int", [] { QOR_LOG_DEBUG << 0 << " " << -42 << " " << INT_MIN; }, "0 -42 -2147483648"},
        {"bool", [] { QOR_LOG_DEBUG << true << "/" << false; }, "true/false"},
        {"unsigned 32-bit", [] { QOR_LOG_DEBUG << 4294967295u; }, "4294967295"},
        {"64-bit", [] { QOR_LOG_DEBUG << LLONG_MIN << " " << ULLONG_MAX; },
         "-9223372036854775808 18446744073709551615"},
        {"size", [] { QOR_LOG_DEBUG << std::size_t(4096); }, "4096"},
        {"char", [] { QOR_LOG_DEBUG << 'x' << ';'; }, "x;"},
        {"null pointer", [] { QOR_LOG_DEBUG << static_cast<const void*>(nullptr); },
         "0x0000000000000000"},
        {"pointer", [] { QOR_LOG_DEBUG << reinterpret_cast<const void*>(0xabcdef12uLL); },
         "0x00000000ABCDEF12"},
        {"high pointer", [] { QOR_LOG_DEBUG << reinterpret_cast<const void*>(UINTPTR_MAX); },
         "0xFFFFFFFFFFFFFFFF"},
        {"wide Latin-1", [] { QOR_LOG_DEBUG << u"caf\u00e9"; }, "caf\xE9"},
        {"wide beyond Latin-1", [] { QOR_LOG_DEBUG << u"\u0141\u00f3d\u017a"; },
         "\x41\xF3\x64\x7A"},
        {"wide string object", [] { QOR_LOG_DEBUG << std::u16string(u"A\u20acZ"); }, "A\xACZ"},
        {"null wide string", [&] { QOR_LOG_DEBUG << "w" << nullWide << "w"; }, "ww"},
        {"format form",
         [] {
             // The format form takes std::string arguments for %s directly.
             QOR_LOGF(qorcore::PrioDebug, "new X(%s) name=%s n=%d",
                      std::string("usb://USB001/Narvo 100"), std::string("card"), 7);
         },
         "new X(usb://USB001/Narvo 100) name=card n=7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.statement), c.text) << c.what;
}

// The text is 18 characters, "0x" plus 16 digits, and reading those digits back as hex gives the
// address itself.
TEST_F(LogStreamTest, PointerTextIsSixteenUpperCaseDigits) {
    int local = 0;
    const std::string text = qorcore::LogStream::pointerText(&local);
    ASSERT_EQ(text.size(), 18u);
    EXPECT_EQ(text.substr(0, 2), "0x");
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << text;
    EXPECT_EQ(std::stoull(text.substr(2), nullptr, 16), reinterpret_cast<std::uintptr_t>(&local));
}

// A dump writes the label as the record text, then one line per 16 bytes. Each line has a
// four-digit hex offset, two groups of eight bytes split by an extra space, and the bytes as
// characters, with '.' for 0x00, 0x7F and 0xE9. The source suffix ends the last line.
TEST_F(LogStreamTest, DumpOfTwentyBytesHasTheLabelAndTwoLines) {
    const unsigned char bytes[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',  'I',  'J',
                                     'K', 'L', 'M', 'N', 'O', 'P', 'Q', 0x00, 0x7F, 0xE9};
    const int line = __LINE__ + 1;
    QOR_LOG_DUMP(qorcore::PrioTrace, "reply status", bytes, sizeof bytes);

    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u) << logText();
    Record record;
    ASSERT_TRUE(parseRecord(lines[0] + "\n" + lines[1] + "\n" + lines[2], record)) << logText();
    EXPECT_EQ(record.letter, 'T');
    EXPECT_EQ(record.line, line);
    EXPECT_EQ(lines[0].substr(lines[0].find("> ") + 2), "reply status");
    EXPECT_EQ(lines[1], "0000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
    // The last row holds 4 bytes, so 12 missing bytes of 3 characters each pad its hex part to the
    // width of a full row before the character column.
    EXPECT_EQ(lines[2], "0010  51 00 7F E9  " + std::string(12 * 3, ' ') +
                            " Q... (test_LogStream.cpp:" + std::to_string(line) + ")");
}

TEST_F(LogStreamTest, DumpWithoutLabelOrBytes) {
    const unsigned char bytes[3] = {1, 2, 3};
    // Without a label, the record text is the dump row itself, and three bytes leave 13 slots of
    // padding. A length of 0 or a null pointer gives only the label.
    EXPECT_EQ(textOf([&] { QOR_LOG_DUMP(qorcore::PrioTrace, "", bytes, 3); }),
              "0000  01 02 03  " + std::string(13 * 3, ' ') + " ...");
    EXPECT_EQ(textOf([&] { QOR_LOG_DUMP(qorcore::PrioTrace, "empty", bytes, 0); }), "empty");
    EXPECT_EQ(textOf([] { QOR_LOG_DUMP(qorcore::PrioTrace, "none", nullptr, 20); }), "none");
}

// At level 1 trace is not admitted, so the dump must return before touching the bytes. The page is
// mapped with no access, so any read would fault.
TEST_F(LogStreamTest, DumpNotAdmittedReadsNothing) {
    // Bytes that cannot be read: formatting them would crash the test.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    void* page = ::mmap(nullptr, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    qorvan_log_set_level(1);
    QOR_LOG_DUMP(qorcore::PrioTrace, "hidden", page, 20);
    ::munmap(page, pageSize);
    EXPECT_EQ(logText().find("hidden"), std::string::npos);
}
