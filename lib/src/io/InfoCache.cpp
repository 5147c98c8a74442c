/*
 * Moves information records between a caller's key-value buffer and the printer data store of one
 * printer. load and save each build a RegKeyValueBuffer keyed by the printer name and the value
 * name, both turned into UTF-16 code units, and copy the record across in its text form. intOf
 * leaves decimal parsing to DecimalText.
 */
#include "io/InfoCache.h"

#include "core/RegKeyValueBuffer.h"
#include "io/DecimalText.h"

namespace qorvan {

namespace {

// Printer names are kept code unit by code unit, as the spooler gives them.
std::u16string units(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

// Each char becomes one code unit on its own; no UTF-8 decoding is done.
std::u16string units(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

bool InfoCache::load(const std::wstring& printer, const std::string& valueName,
                     qorcore::QorvanKeyValueBuffer& record) {
    qorcore::RegKeyValueBuffer stored(units(printer), units(valueName));
    if (!stored.load())
        return false;
    record.fromText(stored.toText());
    return true;
}

bool InfoCache::save(const std::wstring& printer, const std::string& valueName,
                     const qorcore::QorvanKeyValueBuffer& record) {
    qorcore::RegKeyValueBuffer stored(units(printer), units(valueName));
    stored.fromText(record.toText());
    return stored.save();
}

int32_t InfoCache::intOf(const std::string& text) {
    return DecimalText::toInt32(text);
}

} // namespace qorvan
