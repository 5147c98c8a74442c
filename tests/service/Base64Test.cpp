/*
 * Checks the Base64 encoder and decoder against fixed vectors in both directions, against one long
 * input of every byte value, and against malformed texts. A failed decode must also leave its
 * output string empty, even when it held text before.
 */
#include "io/Base64.h"

#include <gtest/gtest.h>

namespace {

// One vector: the raw bytes and their encoded text.
struct Base64Case {
    std::string bytes;
    std::string text;
};

TEST(Base64, EncodesPerRfc4648) {
    // Padding follows the length modulo 3: 1 byte gives two characters plus "==", 2 bytes give one
    // "=", 3 bytes need none. The high-byte case checks the '+' and '/' characters.
    const Base64Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {std::string("\xfb\xff\xfe", 3), "+//+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qorvan::base64Encode(c.bytes.data(), c.bytes.size()), c.text);
        std::string decoded;
        EXPECT_TRUE(qorvan::base64Decode(c.text, decoded)) << c.text;
        EXPECT_EQ(decoded, c.bytes);
    }
}

TEST(Base64, LongInputHasNoLineBreaksAndRoundTrips) {
    std::string bytes;
    // The cast wraps i*7 into a byte; 7 shares no factor with 256, so every byte value occurs.
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>(i * 7);
    const std::string text = qorvan::base64Encode(bytes.data(), bytes.size());
    // Four characters per started group of three bytes: 100000 bytes give (100002 / 3) * 4 =
    // 133336 characters.
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    std::string decoded;
    ASSERT_TRUE(qorvan::base64Decode(text, decoded));
    EXPECT_EQ(decoded, bytes);
}

TEST(Base64, RejectsMalformedText) {
    // The bad texts cover a length that is not a multiple of four, padding in the wrong place or
    // too long, a line break, and a character outside the alphabet. Output starts as "stale" to
    // show that it is cleared.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zg=a", "Zm9v\n", "Zm-v", "Zm9v====", "=Zm9"}) {
        std::string decoded = "stale";
        EXPECT_FALSE(qorvan::base64Decode(bad, decoded)) << bad;
        EXPECT_TRUE(decoded.empty());
    }
}

} // namespace
