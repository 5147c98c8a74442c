// The printer data store: text rules and load/save over the spooler.
#include "core/RegKeyValueBuffer.h"
#include "fakes/FakeSpooler.h"
#include "io/CodeUnits.h"

#include <gtest/gtest.h>

using namespace qorvan;
using qorcore::QorvanKeyValueBuffer;
using qorcore::RegKeyValueBuffer;
using qorvan::test::FakeSpooler;

namespace {

// Builds NUL-separated text, so {"k", "v"} becomes "k\0v\0". push_back keeps the embedded NULs in
// the std::string.
std::string text(std::initializer_list<const char*> parts) {
    // Each part followed by a NUL.
    std::string result;
    for (const char* part : parts) {
        result += part;
        result.push_back('\0');
    }
    return result;
}

// Setting an empty value removes the key, so pairs() is empty. A set with an empty key is ignored,
// and get returns "" for an absent key.
TEST(KeyValueBuffer, SetAndGet) {
    QorvanKeyValueBuffer buffer;
    buffer.set("k", "1");
    EXPECT_EQ(buffer.get("k"), "1");
    buffer.set("k", "2");
    EXPECT_EQ(buffer.get("k"), "2");
    buffer.set("k", "");
    EXPECT_EQ(buffer.get("k"), "");
    EXPECT_TRUE(buffer.pairs().empty());
    buffer.set("", "x");
    EXPECT_TRUE(buffer.pairs().empty());
    EXPECT_EQ(buffer.get("absent"), "");
}

// A stale pair is set before each parse, and no expected map contains it, so fromText replaces the
// whole map. A key without a value is dropped, as is a value without its closing NUL. An empty key
// yields nothing, and trailing NULs are ignored. An empty value removes a key, a later value wins,
// and bytes of 0x80 and above are kept.
TEST(KeyValueBuffer, FromTextRules) {
    struct Case {
        const char* what;
        std::string input;
        std::map<std::string, std::string> pairs;
    } cases[] = {
        {"empty", "", {}},
        {"one pair", text({"k", "v"}), {{"k", "v"}}},
        {"key without value", text({"k", "v", "k2"}), {{"k", "v"}}},
        {"value without NUL", text({"k", "v"}) + "k2" + std::string(1, '\0') + "v2", {{"k", "v"}}},
        {"empty key", std::string(1, '\0') + text({"v"}), {}},
        {"trailing NULs", text({"a", "1"}) + std::string(4, '\0'), {{"a", "1"}}},
        {"empty value removes", text({"a", "1", "a", ""}), {}},
        {"later value wins", text({"a", "1", "a", "2"}), {{"a", "2"}}},
        {"high bytes", text({"\xe9", "\xff\x80"}), {{"\xe9", "\xff\x80"}}},
    };
    for (const auto& c : cases) {
        QorvanKeyValueBuffer buffer;
        buffer.set("stale", "x");
        buffer.fromText(c.input);
        EXPECT_EQ(buffer.pairs(), c.pairs) << c.what;
    }
}

// Keys are ordered by byte value, so "Z" (0x5A) comes before "a" (0x61). An empty buffer gives
// empty text.
TEST(KeyValueBuffer, ToTextIsSortedByBytes) {
    QorvanKeyValueBuffer buffer;
    buffer.set("b", "2");
    buffer.set("a", "1");
    EXPECT_EQ(buffer.toText(), text({"a", "1", "b", "2"}));
    buffer.set("Z", "3");
    EXPECT_EQ(buffer.toText(), text({"Z", "3", "a", "1", "b", "2"}));
    EXPECT_EQ(QorvanKeyValueBuffer().toText(), "");
}

// Each char is treated as signed, so 0x80 becomes 0xFF80 and 0xE9 becomes 0xFFE9. narrowCodeUnits
// takes the low byte back, which makes the round trip exact.
TEST(KeyValueBuffer, WideningSignExtends) {
    EXPECT_EQ(widenSignExtended(std::string("A\x7f\x80\xe9\xff", 5)),
              (std::u16string{u'A', 0x7F, 0xFF80, 0xFFE9, 0xFFFF}));
    EXPECT_EQ(narrowCodeUnits(widenSignExtended("\xe9\xff")), "\xe9\xff");
}

class RegKeyValue : public ::testing::Test {
protected:
    void SetUp() override {
        spooler.addPrinter(u"P", u"USB001", u"Narvo100");
        spooler.addPort(u"USB001", u"USB Monitor");
    }
    FakeSpooler spooler;
};

// Each byte of the text becomes one UTF-16 code unit in a MultiSz value. The text's own final NUL
// serves as the terminator, and load restores the same bytes.
TEST_F(RegKeyValue, SaveThenLoadKeepsEveryByte) {
    RegKeyValueBuffer out(u"P", u"PrinterInfos");
    out.set("serial", "A\xe9Z\xff");
    out.set("model", "Narvo100");
    ASSERT_TRUE(out.save(spooler));

    auto stored = spooler.value(u"P", u"PrinterInfos");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, sys::ValueType::MultiSz);
    // Exactly twice the text length: no extra final NUL.
    EXPECT_EQ(stored->data.size(), 2 * out.toText().size());
    // 0xE9 is stored as U+FFE9.
    auto units = utf16FromBytes(stored->data.data(), stored->data.size());
    EXPECT_NE(units.find(char16_t(0xFFE9)), std::u16string::npos);

    RegKeyValueBuffer in(u"P", u"PrinterInfos");
    ASSERT_TRUE(in.load(spooler));
    EXPECT_EQ(in.get("serial"), "A\xe9Z\xff");
    EXPECT_EQ(in.get("model"), "Narvo100");
    EXPECT_EQ(in.pairs(), out.pairs());
}

// A fresh spooler per case keeps earlier values out. An absent value loads as success and leaves
// the map alone. Zero length, an Sz value or a Dword fail and also leave it alone. An odd-sized or
// unterminated MultiSz succeeds and replaces the map, so "old" is gone.
TEST_F(RegKeyValue, LoadAnswers) {
    struct Case {
        const char* what;
        std::optional<sys::StoredValue> stored;
        bool result;
        bool keepsOld; // the map keeps its pair
    } cases[] = {
        {"absent", std::nullopt, true, true},
        {"zero length", sys::StoredValue{sys::ValueType::MultiSz, {}}, false, true},
        {"text type", sys::StoredValue{sys::ValueType::Sz, utf16Bytes(u"k\0v\0", false)}, false,
         true},
        {"number", sys::StoredValue{sys::ValueType::Dword, {1, 0, 0, 0}}, false, true},
        {"odd size", sys::StoredValue{sys::ValueType::MultiSz, {'k', 0, 0, 0, 'v', 0, 0}}, true,
         false},
        {"unterminated", sys::StoredValue{sys::ValueType::MultiSz, utf16Bytes(u"k", false)}, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSpooler fresh;
        fresh.addPrinter(u"P", u"USB001", u"Narvo100");
        if (c.stored)
            fresh.setValue(u"P", u"RibbonInfos", *c.stored);
        RegKeyValueBuffer buffer(u"P", u"RibbonInfos");
        buffer.set("old", "1");
        EXPECT_EQ(buffer.load(fresh), c.result);
        EXPECT_EQ(buffer.get("old") == "1", c.keepsOld);
    }
}

TEST_F(RegKeyValue, ClearingStoresAnEmptyValue) {
    RegKeyValueBuffer out(u"P", u"CleaningInfos");
    out.set("a", "1");
    ASSERT_TRUE(out.save(spooler));
    // fromText("") empties the map, and saving that stores a zero-length value. As in LoadAnswers,
    // load then returns false.
    out.fromText("");
    ASSERT_TRUE(out.save(spooler));
    EXPECT_EQ(spooler.value(u"P", u"CleaningInfos")->data.size(), 0u);
    RegKeyValueBuffer in(u"P", u"CleaningInfos");
    EXPECT_FALSE(in.load(spooler));
    EXPECT_TRUE(in.pairs().empty());
}

TEST_F(RegKeyValue, UnknownPrinterOrNoRight) {
    RegKeyValueBuffer unknown(u"Nobody", u"PrinterInfos");
    unknown.set("a", "1");
    EXPECT_FALSE(unknown.load(spooler));
    EXPECT_FALSE(unknown.save(spooler));
    // Loading P succeeds because it has no stored value yet, and an absent value counts as
    // success.
    spooler.administer = false;
    RegKeyValueBuffer buffer(u"P", u"PrinterInfos");
    buffer.set("a", "1");
    EXPECT_FALSE(buffer.save(spooler));
    EXPECT_TRUE(buffer.load(spooler)); // reading needs no right
}

} // namespace
