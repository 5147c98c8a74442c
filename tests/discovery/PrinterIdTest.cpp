// RIPEMD-160 against the published test vectors, and the identifier text.
#include "io/CodeUnits.h"
#include "io/Devices.h"
#include "io/Ripemd160.h"

#include <gtest/gtest.h>

using namespace qorvan;

namespace {

// Writes each digest byte as two lowercase hex digits, high nibble first, so 0x9c becomes "9c" and
// a 20-byte digest becomes 40 characters.
std::string hex(const Ripemd160::Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

// Each input's digest is compared with its expected text; the eighth input is 80 spaces
// overwritten by eight runs of "1234567890", and the last input of a million bytes spans many
// blocks.
TEST(Ripemd160, PublishedTestVectors) {
    struct Vector {
        std::string input;
        const char* digest;
    } vectors[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {std::string(80, ' ').replace(0, 80,
                                      "12345678901234567890123456789012345678901234567890"
                                      "123456789012345678901234567890"),
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    for (const auto& v : vectors) {
        auto digest = Ripemd160::digest(v.input.data(), v.input.size());
        // The digest comes back empty on failure, and the assertion ends the test before it is
        // dereferenced.
        ASSERT_TRUE(digest);
        // Only the first 40 input characters go into a failure message, so the million-byte input
        // does not flood the output.
        EXPECT_EQ(hex(*digest), v.digest) << v.input.substr(0, 40);
    }
}

// The expected identifier is built independently: the digest of the UTF-16 bytes of the name
// followed by the decimal time, turned into hex.
TEST(PrinterId, DigestOfUtf16NameAndTime) {
    // The hashed text is the name followed by the decimal time, two bytes per unit.
    const std::u16string name = u"Front desk";
    const std::vector<uint8_t> bytes = utf16Bytes(name + u"1700000000", false);
    auto digest = Ripemd160::digest(bytes.data(), bytes.size());
    ASSERT_TRUE(digest);
    std::string expected = hex(*digest);
    // printerIdOf yields uppercase hex; the unsigned char cast keeps toupper defined for every
    // char value.
    for (auto& c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(printerIdOf(name, 1700000000), expected);
    // 20 digest bytes at two hex digits each give 40 characters.
    EXPECT_EQ(printerIdOf(name, 1700000000).size(), 40u);
    // One second later, or another name, gives a different identifier.
    EXPECT_NE(printerIdOf(name, 1700000001), expected);
    EXPECT_NE(printerIdOf(u"Front desk 2", 1700000000), expected);
    // Negative times keep their sign.
    const std::vector<uint8_t> negative = utf16Bytes(name + u"-5", false);
    auto negativeDigest = Ripemd160::digest(negative.data(), negative.size());
    std::string negativeHex = hex(*negativeDigest);
    for (auto& c : negativeHex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(printerIdOf(name, -5), negativeHex);
}

} // namespace
