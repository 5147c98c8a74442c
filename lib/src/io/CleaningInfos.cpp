/*
 * Parses the counter replies of the cleaning commands and moves a CleaningInfos record to and from
 * a key-value buffer. One table pairs each integer field with its key, so toRecord and fromRecord
 * walk the same list, and a new counter needs only one entry there. The warranty flag is handled
 * apart as a boolean.
 */
#include "io/CleaningInfos.h"

#include "io/DecimalText.h"
#include "io/InfoCache.h"

#include <cctype>

namespace qorvan {

namespace {

struct Number {
    const char* key;
    int32_t CleaningInfos::*field;
};

// The order here is the order in which toRecord sets the keys.
const Number kNumbers[] = {
    {"totalCardCount", &CleaningInfos::totalCardCount},
    {"cardCount", &CleaningInfos::cardCount},
    {"cardCountBeforeWarning", &CleaningInfos::cardCountBeforeWarning},
    {"cardCountBeforeWarrantyLost", &CleaningInfos::cardCountBeforeWarrantyLost},
    {"cardCountAtLastCleaning", &CleaningInfos::cardCountAtLastCleaning},
    {"regularCleaningCount", &CleaningInfos::regularCleaningCount},
    {"advancedCleaningCount", &CleaningInfos::advancedCleaningCount},
};

// Reads count numbers of the form "digits space" that make up the whole text.
bool parseNumbers(const std::string& text, int64_t* values, int count) {
    std::size_t i = 0;
    for (int k = 0; k < count; ++k) {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        // Each number needs at least one digit and a following space. "12 34 " gives 12 and 34,
        // "12 34" fails for lack of the last space, and "12  34 " fails on the empty second
        // number.
        if (i == from || i >= text.size() || text[i] != ' ')
            return false;
        if (!DecimalText::parseInt64(text.substr(from, i - from), values[k]))
            return false;
        ++i;
    }
    // Anything left after the last number's space makes the whole reply invalid.
    return i == text.size();
}

} // namespace

bool CleaningInfos::parseWarrantyCounters(const std::string& reply, int64_t& a, int64_t& b) {
    int64_t values[2] = {0, 0};
    if (!parseNumbers(reply, values, 2))
        return false;
    // a and b are set only when both numbers have parsed.
    a = values[0];
    b = values[1];
    return true;
}

bool CleaningInfos::parseCleaningCounter(const std::string& reply, int64_t& count) {
    return parseNumbers(reply, &count, 1);
}

void CleaningInfos::toRecord(qorcore::QorvanKeyValueBuffer& record) const {
    // The record is reloaded from empty text before the keys are set, so earlier content does not
    // carry over through this call.
    record.fromText(std::string());
    for (const Number& n : kNumbers)
        record.set(n.key, InfoCache::intText(this->*n.field));
    record.set("printHeadUnderWarranty", InfoCache::boolText(printHeadUnderWarranty));
}

void CleaningInfos::fromRecord(const qorcore::QorvanKeyValueBuffer& record) {
    // Every field is assigned from the record, so a missing key gives whatever intOf makes of the
    // lookup, not the field's previous value.
    for (const Number& n : kNumbers)
        this->*n.field = InfoCache::intOf(record.get(n.key));
    printHeadUnderWarranty = InfoCache::boolOf(record.get("printHeadUnderWarranty"));
}

} // namespace qorvan
