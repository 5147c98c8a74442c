/*
 * Converts a ribbon record between the printer's "key value" reply, a cache record and date text.
 * Two tables bind each field to its cache key and its reply key through a pointer to member.
 * parseReply, toRecord and fromRecord all walk the same rows, so a new field needs only one row.
 */
#include "io/RibbonInfos.h"

#include "io/DecimalText.h"
#include "io/InfoCache.h"

#include <ctime>

namespace qorvan {

namespace {

struct Text {
    const char* cacheKey;
    const char* replyKey;
    std::string RibbonInfos::*field;
};

const Text kTexts[] = {
    {"description", "label", &RibbonInfos::description},
    {"zone", "zone", &RibbonInfos::zone},
    {"productCode", "ref", &RibbonInfos::productCode},
    {"serialNumber", "qorsn", &RibbonInfos::serialNumber},
    {"internalCode", "m3", &RibbonInfos::internalCode},
};

struct Number {
    const char* cacheKey;
    const char* replyKey;
    int32_t RibbonInfos::*field;
};

const Number kNumbers[] = {
    {"type", "type", &RibbonInfos::type},
    {"capacity", "qty", &RibbonInfos::capacity},
    {"remaining", "count", &RibbonInfos::remaining},
    {"progress", "progress", &RibbonInfos::progress},
    {"batchNumber", "k7", &RibbonInfos::batchNumber},
};

} // namespace

// Example: 0 gives "1970-01-01T00:00:00 GMT". A value that changes when cast to time_t, or that
// gmtime_r cannot convert, gives empty text.
std::string RibbonInfos::dateText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (static_cast<int64_t>(t) != seconds || !gmtime_r(&t, &tm))
        return std::string();
    char text[64];
    // strftime returns 0 when the text does not fit, and that also yields empty text.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S GMT", &tm);
    return std::string(text, n);
}

void RibbonInfos::parseReply(const std::string& reply) {
    std::size_t start = 0;
    // The <= lets the text after the last LF count as a line. "a 1\nb 2" gives the lines "a 1" and
    // "b 2", after which start passes the size and the loop ends.
    while (start <= reply.size()) {
        std::size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            end = reply.size();
        std::string line = reply.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            continue; // a key alone has no value to take
        const std::string key = line.substr(0, space);
        // Runs of spaces after the key are skipped, so "count   12" yields "12"; trailing spaces
        // stay in the value.
        const std::size_t from = line.find_first_not_of(' ', space);
        if (from == std::string::npos)
            continue;
        const std::string value = line.substr(from);

        if (key == "date") {
            // A date that is not a number leaves the field as it was.
            int64_t seconds = 0;
            if (DecimalText::parseInt64(value, seconds)) {
                std::string text = dateText(seconds);
                if (!text.empty())
                    buildAt = text;
            }
            continue;
        }
        // A key is checked against every row of both tables, and each row it matches is set.
        for (const Text& t : kTexts)
            if (key == t.replyKey)
                this->*t.field = value;
        for (const Number& n : kNumbers)
            if (key == n.replyKey)
                this->*n.field = DecimalText::toInt32(value);
    }
}

void RibbonInfos::toRecord(qorcore::QorvanKeyValueBuffer& record) const {
    // The record is reloaded from empty text first. The fields are then written under their cache
    // keys, not their reply keys.
    record.fromText(std::string());
    for (const Text& t : kTexts)
        record.set(t.cacheKey, this->*t.field);
    for (const Number& n : kNumbers)
        record.set(n.cacheKey, InfoCache::intText(this->*n.field));
    record.set("buildAt", buildAt);
}

void RibbonInfos::fromRecord(const qorcore::QorvanKeyValueBuffer& record) {
    for (const Text& t : kTexts)
        this->*t.field = record.get(t.cacheKey);
    for (const Number& n : kNumbers)
        this->*n.field = InfoCache::intOf(record.get(n.cacheKey));
    buildAt = record.get("buildAt");
}

} // namespace qorvan
