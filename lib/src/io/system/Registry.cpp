/*
 * Turns raw registry value bytes into UTF-16 text. textOfValue decodes little-endian code units up
 * to the first zero. readString opens a key through the subclass's openLocalMachine, queries one
 * value and converts text or number types.
 */
#include "io/system/Registry.h"

namespace qorvan {
namespace sys {

std::u16string textOfValue(const std::vector<uint8_t>& data) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        // Low byte first: bytes 0x41, 0x00 give u'A'; an odd final byte never forms a unit.
        char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::optional<std::u16string> Registry::readString(const std::u16string& path,
                                                   const std::u16string& value, RegistryView view) {
    auto key = openLocalMachine(path, view);
    if (!key)
        return std::nullopt;
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;
    if (!key->queryValue(value, type, data))
        return std::nullopt;
    if (type == ValueType::Dword && data.size() >= 4) {
        // Bytes 0x2A 0 0 0 give 42, returned as u"42"; bytes past the fourth are ignored.
        uint32_t number = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
        std::string digits = std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    }
    if (type != ValueType::Sz && type != static_cast<ValueType>(2)) // REG_EXPAND_SZ
        return std::nullopt;
    return textOfValue(data);
}

} // namespace sys
} // namespace qorvan
