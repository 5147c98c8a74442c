// The JSON texts of the information records must parse whatever bytes a
// printer put into a field and whatever code units a printer's name holds.
#include "c/InfoJson.h"
#include "c/Utf16Text.h"
#include "io/CleaningInfos.h"
#include "io/PrinterInfos.h"
#include "io/RibbonInfos.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/UTF8Encoding.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Checks that text is well-formed UTF-8 by taking each sequence's length from its lead byte and
// letting Poco's isLegal judge those bytes. A stray continuation byte is taken as a 2-byte lead
// and rejected by isLegal. A sequence running past the end returns false; for example, "\xC3"
// alone gives pos + 2 > 1.
bool isUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char lead = bytes[pos];
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (pos + length > text.size() ||
            !Poco::UTF8Encoding::isLegal(bytes + pos, static_cast<int>(length)))
            return false;
        pos += length;
    }
    return true;
}

} // namespace

// Each bad byte becomes its own replacement character: the overlong pair gives two and the
// three-byte surrogate gives three. Valid sequences of up to four bytes pass unchanged.
TEST(InfoJson, ValidUtf8KeepsUtf8AndReplacesEverythingElse) {
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"", ""},
        {"2126", "2126"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},                                 // cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // The last case is built with an explicit length of 3, so the embedded zero byte reaches
    // validUtf8, which must keep it.
    for (const Case& c : cases)
        EXPECT_EQ(c.out, qorvan::validUtf8(c.in)) << c.in;
}

TEST(InfoJson, ValidUtf8SurvivesRandomBytes) {
    // A fixed seed makes the 2000 random strings, each 0 to 39 bytes long, the same in every run.
    // Only the well-formedness of the result is checked.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 40, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        EXPECT_TRUE(isUtf8(qorvan::validUtf8(bytes)));
    }
}

// Whatever the fields hold, infoJson must give text Poco can parse. The wide name comes back as
// UTF-8, the quote and newline in firmwareVersion come back as given, and its invalid byte becomes
// the replacement character.
TEST(InfoJson, RecordsParseWithEveryField) {
    qorvan::PrinterInfos printer;
    printer.name = L"Front \u00e9";
    printer.model = 21;
    printer.firmwareVersion = "21\xFF\"26\n";
    printer.hasLcd = true;
    Poco::JSON::Parser parser;
    auto object = parser.parse(qorvan::infoJson(printer)).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ("Front \xC3\xA9", object->getValue<std::string>("name"));
    EXPECT_EQ(21, object->getValue<int>("model"));
    EXPECT_EQ("21\xEF\xBF\xBD\"26\n", object->getValue<std::string>("firmwareVersion"));
    EXPECT_TRUE(object->getValue<bool>("hasLcd"));
    // The member counts 28, 11 and 8 fix how many fields each record writes, so adding or dropping
    // a field fails here.
    EXPECT_EQ(28u, object->size());

    qorvan::RibbonInfos ribbon;
    // The parser is reset before each reuse so that nothing from the previous text carries over.
    parser.reset();
    object = parser.parse(qorvan::infoJson(ribbon)).extract<Poco::JSON::Object::Ptr>();
    // A default RibbonInfos writes type -1, and the negative cleaning count below must stay
    // negative.
    EXPECT_EQ(-1, object->getValue<int>("type"));
    EXPECT_EQ(11u, object->size());

    qorvan::CleaningInfos cleaning;
    cleaning.cardCountBeforeWarrantyLost = -500;
    parser.reset();
    object = parser.parse(qorvan::infoJson(cleaning)).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(-500, object->getValue<int>("cardCountBeforeWarrantyLost"));
    EXPECT_EQ(8u, object->size());
}

// Each case checks utf8FromUtf16 directly, then passes the same units as a printer's name through
// infoJson, whose text must be UTF-8 and parse back to that name. A valid pair joins into one
// four-byte sequence. A surrogate without its partner becomes the replacement character, and the
// next unit is still read on its own.
TEST(InfoJson, PrinterNamesJoinSurrogatePairsAndReplaceLoneSurrogates) {
    // The library's record and qorvanctl's names go through the same helper.
    struct Case {
        std::u16string units;
        std::string utf8;
    } const cases[] = {
        {u"", ""},
        {u"Front", "Front"},
        {std::u16string(u"Desk ") + std::u16string{0xD83D, 0xDDA8}, "Desk \xF0\x9F\x96\xA8"},
        {{0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
        {{0xD83D}, "\xEF\xBF\xBD"}, // high at the end
        {{0xD83D, u'B'},
         "\xEF\xBF\xBD"
         "B"}, // high before a letter
        {{0xDDA8, u'x'},
         "\xEF\xBF\xBD"
         "x"},                                                      // low alone
        {{0xDDA8, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},             // pair reversed
        {{0xD83D, 0xD83D, 0xDDA8}, "\xEF\xBF\xBD\xF0\x9F\x96\xA8"}, // high, then a pair
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},                     // U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(c.utf8, qorvan::utf8FromUtf16(c.units));

        qorvan::PrinterInfos printer;
        // assign copies unit by unit into the wide name, so lone surrogates reach infoJson
        // unchanged.
        printer.name.assign(c.units.begin(), c.units.end());
        const std::string json = qorvan::infoJson(printer);
        EXPECT_TRUE(isUtf8(json)) << json;
        Poco::JSON::Parser parser;
        auto object = parser.parse(json).extract<Poco::JSON::Object::Ptr>();
        EXPECT_EQ(c.utf8, object->getValue<std::string>("name"));
    }

    // A wchar_t may also hold a whole code point, or a value that is none.
    EXPECT_EQ("\xF0\x9F\x96\xA8", qorvan::utf8FromUtf16(std::wstring(1, wchar_t(0x1F5A8))));
    EXPECT_EQ("\xEF\xBF\xBD", qorvan::utf8FromUtf16(std::wstring(1, wchar_t(0x110000))));
    EXPECT_EQ("\xEF\xBF\xBD", qorvan::utf8FromUtf16(std::wstring(1, wchar_t(-1))));
}
