/*
 * Converts between UTF-16 text and byte forms. It offers a lossy narrowing to one byte per unit
 * with its sign-extending inverse, UTF-8 conversion through Poco, and little-endian byte packing
 * with an optional two-byte terminator.
 */
#include "io/CodeUnits.h"

#include <Poco/UnicodeConverter.h>

namespace qorvan {

std::string narrowCodeUnits(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t unit : text)
        narrow.push_back(static_cast<char>(unit & 0xFF));
    return narrow;
}

std::u16string widenSignExtended(const std::string& bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    for (char byte : bytes)
        wide.push_back(static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(byte))));
    return wide;
}

std::string toUtf8(const std::u16string& text) {
    std::string utf8;
    Poco::UnicodeConverter::convert(reinterpret_cast<const Poco::UTF16Char*>(text.data()),
                                    text.size(), utf8);
    return utf8;
}

std::u16string fromUtf8(const std::string& text) {
    Poco::UTF16String utf16;
    Poco::UnicodeConverter::convert(text, utf16);
    return std::u16string(utf16.begin(), utf16.end());
}

std::vector<uint8_t> utf16Bytes(const std::u16string& text, bool terminated) {
    std::vector<uint8_t> bytes;
    // Room for two bytes per unit plus the terminator: 6 bytes for a two-unit text.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        // Low byte first: U+20AC gives 0xAC, then 0x20.
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (terminated) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

std::u16string utf16FromBytes(const uint8_t* data, std::size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    // The condition i + 1 < size stops before an unpaired last byte, so 5 bytes give 2 units.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

} // namespace qorvan
