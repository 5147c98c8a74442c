#pragma once

#include "core/QorvanKeyValueBuffer.h"

#include <string>

namespace qorvan {

/// The copy of a printer's information records kept in its spooler data
/// (the printer data store), one value per record.
class InfoCache {
public:
    /// Loads the record value of the printer; false when it cannot be read.
    static bool load(const std::wstring& printer, const std::string& valueName,
                     qorcore::QorvanKeyValueBuffer& record);
    /// Replaces the stored record value; false when it cannot be written.
    static bool save(const std::wstring& printer, const std::string& valueName,
                     const qorcore::QorvanKeyValueBuffer& record);

    /// Texts of the cached values.
    static std::string boolText(bool value) { return value ? "1" : "0"; }
    static std::string intText(int32_t value) { return std::to_string(value); }
    /// True only for "1".
    static bool boolOf(const std::string& text) { return text == "1"; }
    /// The decimal number; 0 for an empty or unreadable text.
    static int32_t intOf(const std::string& text);
};

} // namespace qorvan
