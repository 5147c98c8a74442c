#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qorvan {

/// One byte per UTF-16 code unit, keeping each unit's low eight bits. This is
/// how spooler texts become narrow strings; non-ASCII texts are not converted
/// to any multi-byte encoding.
std::string narrowCodeUnits(const std::u16string& text);

/// One UTF-16 code unit per byte with sign extension: 0x00..0x7F give
/// U+0000..U+007F, 0x80..0xFF give U+FF80..U+FFFF. narrowCodeUnits gives the
/// bytes back.
std::u16string widenSignExtended(const std::string& bytes);

/// Standard conversions between UTF-8 and UTF-16.
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);

/// The little-endian bytes of a UTF-16 text, with a terminator when asked.
std::vector<uint8_t> utf16Bytes(const std::u16string& text, bool terminated);

/// The UTF-16 code units of little-endian bytes (an odd last byte is dropped).
std::u16string utf16FromBytes(const uint8_t* data, std::size_t size);

} // namespace qorvan
