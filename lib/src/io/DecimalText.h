#pragma once

#include <cstdint>
#include <string>

namespace qorvan {

/// Reading of the decimal numbers in printer replies and cached records.
class DecimalText {
public:
    /// The number at the start of text (after blanks, with an optional sign),
    /// as atoi reads it but clamped to the 32-bit range; 0 when text does not
    /// start with a number.
    static int32_t toInt32(const std::string& text);

    /// The whole text as a decimal number of 64 bits (optional sign, digits
    /// only); false when it is anything else or does not fit.
    static bool parseInt64(const std::string& text, int64_t& value);

    /// A 64-bit result clamped to the 32-bit range.
    static int32_t clamp(int64_t value);
};

} // namespace qorvan
