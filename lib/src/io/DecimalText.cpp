/*
 * Two decimal readers: a lenient one that reads a leading number like atoi and saturates to 32
 * bits, and a strict one that accepts only a whole signed 64-bit number and leaves the output
 * untouched on failure.
 */
#include "io/DecimalText.h"

#include <cctype>
#include <climits>

namespace qorvan {

int32_t DecimalText::clamp(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t DecimalText::toInt32(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT32_MAX + 1 keeps the 64-bit value from overflowing on long digit runs
        // while still letting "-2147483648" become INT32_MIN; "99999999999" caps here, then clamps
        // to INT32_MAX.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1; // saturate; the clamp below finishes
    }
    return clamp(negative ? -value : value);
}

bool DecimalText::parseInt64(const std::string& text, int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Rejects when magnitude * 10 + digit would pass limit: with limit INT64_MAX, magnitude
        // 922337203685477580 accepts digit 7 but not 8; a negative number may reach INT64_MAX + 1.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

} // namespace qorvan
