#pragma once

// Header only: qorvanctl, which links nothing of the library but its C
// interface, converts printer names with exactly the library's rules.

#include <cstddef>
#include <string>

namespace qorvan {

/// UTF-8 of UTF-16 code units (char16_t, or wchar_t holding one unit each):
/// a surrogate pair becomes its one code point, a surrogate without its
/// partner (or a value that is no code point) becomes U+FFFD, so the result
/// is always valid UTF-8.
template <typename Unit> std::string utf8FromUtf16(const Unit* units, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = static_cast<char32_t>(units[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const char32_t low = static_cast<char32_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

template <typename Units> std::string utf8FromUtf16(const Units& units) {
    return utf8FromUtf16(units.data(), units.size());
}

} // namespace qorvan
