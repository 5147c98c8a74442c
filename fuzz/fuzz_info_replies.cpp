// The printer information queries end to end: a connection to a scripted
// printer whose replies are the fuzzed texts, asked by the real fetches of
// the ribbon ("Rrt;all" lines, the date text), of the card counters (the
// "Rco" replies and their arithmetic) and of the printer record. The
// results are checked against what the replies say: a reply cut to the
// caller's size, counters computed without overflow and clamped to 32 bits,
// failures reported as failures.
//
// Input: byte 0 picks the fetch (bits 0-1: 0 ribbon, 1 counters, 2 and 3
// printer record) and the status (bit 2 an LCD, bit 3 the print head out of
// warranty); then the replies to the fetch's commands in order, separated
// by NUL bytes. An empty reply is a command the printer does not answer; a
// command past the last reply gets "OK".
#include "FuzzSupport.h"

#include "info/InfoPrinterIo.h"
#include "io/CleaningInfos.h"
#include "io/DecimalText.h"
#include "io/InfoQueries.h"
#include "io/PrinterInfos.h"
#include "io/QorConnection.h"
#include "io/QorConnectionIo.h"
#include "io/RibbonInfos.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

using qorvan::DecimalText;

constexpr uint32_t kCfgLcd = 0x00000200;
constexpr uint32_t kInfHeadOutOfWarranty = 0x00008000;

/// The text a command of the given reply size receives: cut at the
/// exchange's buffer and at the caller's size.
std::string received(const std::string& reply, int replySize) {
    const std::size_t most =
        std::min<std::size_t>(qorvan::QorConnectionIo::kReplyBufferSize, replySize - 1);
    return reply.substr(0, std::min(most, reply.size()));
}

/// Optional sign and up to 18 digits, nothing else; false otherwise.
bool smallNumber(const std::string& text, int64_t& value) {
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (i == text.size() || text.size() - i > 18 ||
        text.find_first_not_of("0123456789", i) != std::string::npos)
        return false;
    value = std::stoll(text.substr(i));
    if (text[0] == '-')
        value = -value;
    return true;
}

int32_t clampWide(__int128 value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

// ---- The ribbon --------------------------------------------------------------

struct RibbonLine {
    std::string key;
    std::string value;
};

/// The "key value" lines of a ribbon reply with a value.
std::vector<RibbonLine> ribbonLines(const std::string& text) {
    std::vector<RibbonLine> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::size_t from = line.find_first_not_of(' ', space);
        if (from != std::string::npos)
            lines.push_back({line.substr(0, space), line.substr(from)});
    }
    return lines;
}

/// The date text of seconds from years 1600 to 9999, where four digits
/// write the year and both calendars count days alike; false for other
/// values.
bool expectedDate(int64_t seconds, std::string& text) {
    if (seconds < -11676096000LL || seconds > 253402300799LL)
        return false;
    const Poco::DateTime at(Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(seconds)));
    text = Poco::DateTimeFormatter::format(at, "%Y-%m-%dT%H:%M:%S GMT");
    return true;
}

void checkRibbon(qorvan::QorConnection& connection, const std::vector<std::string>& replies) {
    const std::string reply = replies.empty() ? std::string("OK") : replies[0];
    qorvan::RibbonInfos infos;
    const int result = connection.fetchRibbonInfos(infos);
    const std::string text = received(reply, 2048);
    const qorvan::RibbonInfos fresh;
    if (text.empty() || text.compare(0, 3, "ERR") == 0) {
        if (result != (text.empty() ? qorvan::InfoQueries::kRibbonNoReply
                                    : qorvan::InfoQueries::kRibbonError))
            qorvan::fuzz::fail("an unusable ribbon reply gave another result");
        if (infos.type != fresh.type || infos.capacity != 0 || !infos.buildAt.empty() ||
            !infos.description.empty())
            qorvan::fuzz::fail("an unusable ribbon reply changed the record");
        return;
    }
    if (result != qorvan::InfoQueries::kRibbonOk)
        qorvan::fuzz::fail("a ribbon reply gave a failure");

    // The last line of a key sets its field; a date sets it only when it is
    // a number that a calendar date writes.
    const std::vector<RibbonLine> lines = ribbonLines(text);
    struct Number {
        const char* key;
        int32_t value;
    } numbers[] = {{"type", infos.type},
                   {"qty", infos.capacity},
                   {"count", infos.remaining},
                   {"progress", infos.progress},
                   {"k7", infos.batchNumber}};
    for (const Number& n : numbers) {
        auto last = std::find_if(lines.rbegin(), lines.rend(),
                                 [&](const RibbonLine& l) { return l.key == n.key; });
        int64_t value = 0;
        if (last != lines.rend() && smallNumber(last->value, value) && n.value != clampWide(value))
            qorvan::fuzz::fail("a ribbon number is not the one of its last line");
    }
    struct Text {
        const char* key;
        const std::string& value;
    } texts[] = {{"label", infos.description},
                 {"zone", infos.zone},
                 {"ref", infos.productCode},
                 {"qorsn", infos.serialNumber},
                 {"m3", infos.internalCode}};
    for (const Text& t : texts) {
        auto last = std::find_if(lines.rbegin(), lines.rend(),
                                 [&](const RibbonLine& l) { return l.key == t.key; });
        if (t.value != (last == lines.rend() ? std::string() : last->value))
            qorvan::fuzz::fail("a ribbon text is not the one of its last line");
    }
    bool dateKnown = infos.buildAt.empty();
    bool unverifiable = false;
    for (const RibbonLine& line : lines) {
        if (line.key != "date")
            continue;
        int64_t seconds = 0;
        std::string date;
        if (!smallNumber(line.value, seconds) || !expectedDate(seconds, date)) {
            // Long numbers and far years are checked by the unit tests.
            unverifiable =
                unverifiable || line.value.find_first_not_of("+-0123456789") == std::string::npos;
            continue;
        }
        if (infos.buildAt.empty())
            qorvan::fuzz::fail("a ribbon date of a calendar year was dropped");
        dateKnown = dateKnown || date == infos.buildAt;
    }
    if (!dateKnown && !unverifiable)
        qorvan::fuzz::fail("the ribbon date text is not one of the reply's dates");
}

// ---- The card counters ---------------------------------------------------------

const char* const kCounterCommands[] = {"Rco;c", "Rco;clp", "Rco;s;1",
                                        "Rco;r", "Rco;n",   "Rco;cnac"};

std::string withoutLeadingZeros(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : digits.substr(first);
}

/// Checks a counter reader against the reply: success only for "N " parts
/// that make up the whole text, each value the number written; refusal only
/// for other texts or numbers too long for 64 bits.
void checkCounterReader(const std::string& text, int count, bool ok, const int64_t* values) {
    std::size_t i = 0;
    bool wellFormed = true;
    bool small = true;
    for (int k = 0; k < count && wellFormed; ++k) {
        const std::size_t space = text.find(' ', i);
        const std::string digits = space == std::string::npos ? "" : text.substr(i, space - i);
        wellFormed = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
        if (!wellFormed)
            break;
        const std::string number = withoutLeadingZeros(digits);
        small = small && number.size() < 19;
        if (ok && number != std::to_string(values[k]))
            qorvan::fuzz::fail("a counter taken is not the number written");
        i = space + 1;
    }
    wellFormed = wellFormed && i == text.size();
    if (ok && !wellFormed)
        qorvan::fuzz::fail("a counter reply taken is not its numbers");
    if (!ok && wellFormed && small)
        qorvan::fuzz::fail("a counter reply of small numbers was refused");
}

void checkCounters(qorvan::QorConnection& connection, const std::vector<std::string>& replies,
                   bool outOfWarranty) {
    std::string texts[6];
    for (int k = 0; k < 6; ++k)
        texts[k] = received(k < int(replies.size()) ? replies[k] : std::string("OK"), 64);
    qorvan::CleaningInfos infos;
    const bool result = connection.fetchCleaningInfos(infos);

    int64_t a = 0;
    int64_t b = 0;
    const bool warranty = qorvan::CleaningInfos::parseWarrantyCounters(texts[2], a, b);
    const int64_t pair[2] = {a, b};
    checkCounterReader(texts[2], 2, warranty, pair);
    int64_t last = 0;
    const bool cleaning = qorvan::CleaningInfos::parseCleaningCounter(texts[3], last);
    checkCounterReader(texts[3], 1, cleaning, &last);

    const bool expected = !texts[0].empty() && !texts[1].empty() && !texts[2].empty() &&
                          !texts[4].empty() && !texts[5].empty();
    if (result != expected)
        qorvan::fuzz::fail("the counters fetch result does not follow the replies");
    if (!result)
        return;
    const int32_t total = DecimalText::toInt32(texts[0]);
    const int32_t beforeWarning = DecimalText::toInt32(texts[1]);
    if (!warranty)
        a = b = 0;
    const int32_t atLastCleaning =
        warranty && cleaning ? clampWide(__int128(last) - a) : int32_t(0);
    if (infos.totalCardCount != total || infos.cardCountBeforeWarning != beforeWarning ||
        infos.cardCountAtLastCleaning != atLastCleaning ||
        infos.cardCountBeforeWarrantyLost != clampWide(__int128(beforeWarning) + b - a) ||
        infos.cardCount != clampWide(__int128(total) - atLastCleaning) ||
        infos.regularCleaningCount != DecimalText::toInt32(texts[4]) ||
        infos.advancedCleaningCount != DecimalText::toInt32(texts[5]))
        qorvan::fuzz::fail("a counter is not the clamped value of its replies");
    if (infos.printHeadUnderWarranty == outOfWarranty)
        qorvan::fuzz::fail("the warranty flag is not the status bit's");
}

// ---- The printer record ----------------------------------------------------------

const char* const kInfoCommands[] = {"Rtp;d", "Rfv", "Rsn", "Rkn", "Rzp", "Clcd;Rfv", "Clcd;Rbmp"};

void checkPrinterInfos(qorvan::QorConnection& connection, const std::vector<std::string>& replies,
                       bool lcd) {
    std::string texts[7];
    for (int k = 0; k < 7; ++k)
        texts[k] = received(k < int(replies.size()) ? replies[k] : std::string("OK"), 32);
    qorvan::PrinterInfos infos;
    const bool result = connection.fetchInfos(infos);
    bool expected = true;
    for (int k = 0; k < (lcd ? 7 : 5); ++k)
        expected = expected && !texts[k].empty();
    if (result != expected)
        qorvan::fuzz::fail("the printer record fetch result does not follow the replies");
    if (infos.hasLcd != lcd || infos.hasScanner)
        qorvan::fuzz::fail("the options are not the status words'");
    if (infos.modelId != (texts[0].empty() ? 0 : DecimalText::toInt32(texts[0])))
        qorvan::fuzz::fail("the model number is not the reply's");
    const std::string* fields[] = {&infos.firmwareVersion,    &infos.serialNumber,
                                   &infos.printHeadKitNumber, &infos.zone,
                                   &infos.lcdFwVersion,       &infos.lcdGraphVersion};
    for (int k = 0; k < 6; ++k) {
        const bool asked = k < 4 || lcd;
        if (*fields[k] != (asked ? texts[k + 1] : std::string()))
            qorvan::fuzz::fail("a printer record text is not its reply cut to size");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    if (size < 1)
        return 0;
    const int fetch = data[0] & 3;
    const bool lcd = data[0] & 4;
    const bool outOfWarranty = data[0] & 8;

    std::vector<std::string> replies;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string::npos)
            end = rest.size();
        replies.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    if (rest.empty())
        replies.clear();

    auto* io = new test::InfoPrinterIo; // owned by the connection
    QorConnection connection(io);
    io->open();
    io->cfg = lcd ? kCfgLcd : 0;
    io->inf = outOfWarranty ? kInfHeadOutOfWarranty : 0;
    const char* const* commands = fetch == 0   ? nullptr
                                  : fetch == 1 ? kCounterCommands
                                               : kInfoCommands;
    const std::size_t count = fetch == 0 ? 1 : fetch == 1 ? 6 : 7;
    for (std::size_t k = 0; k < replies.size() && k < count; ++k) {
        const std::string command = commands ? commands[k] : "Rrt;all";
        if (replies[k].empty())
            io->failing.insert(command);
        else
            io->answers[command] = replies[k];
    }

    switch (fetch) {
    case 0:
        checkRibbon(connection, replies);
        break;
    case 1:
        checkCounters(connection, replies, outOfWarranty);
        break;
    default:
        checkPrinterInfos(connection, replies, lcd);
        break;
    }
    return 0;
}
