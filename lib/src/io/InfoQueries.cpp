/*
 * Answers the information queries of a connection, either by asking the printer or from the copy
 * kept in the printer data store. Each fetch takes a session guard first, then sends short text
 * commands through ask and parses the replies into a PrinterInfos, RibbonInfos or CleaningInfos.
 * Each get resets its record, then reads only the cache when the port is supervised and force is
 * false. Otherwise it calls the connection's fetch, writes a successful result back to the cache
 * and falls back to the cache when the fetch fails. readCache and writeCache pair each record type
 * with its kCacheName value.
 */
#include "io/InfoQueries.h"

#include "core/LogStream.h"
#include "io/CleaningInfos.h"
#include "io/DecimalText.h"
#include "io/InfoCache.h"
#include "io/PrinterInfos.h"
#include "io/QorConnection.h"
#include "io/QorConnectionIo.h"
#include "io/QorHwStatus.h"
#include "io/RibbonInfos.h"
#include "io/SessionLocker.h"
#include "scan/ScanSession.h"
#include "scan/ScanSessionFactory.h"

#include <algorithm>
#include <vector>

// The records of these operations belong to the connection.
#define QOR_CONNECTION_LOG(prio)                                                                   \
    ::qorcore::LogStream(::qorcore::Log::get(::qorcore::kLibLogName), (prio),                      \
                         "src/io/QorConnection", __LINE__)

namespace qorvan {

namespace {

// A set bit in the status inf word marks the print head as out of warranty; see the end of
// fetchCleaningInfos.
constexpr uint32_t kInfHeadOutOfWarranty = 0x00008000;

// Both helpers use the connection's display name and Record::kCacheName, so each record type has
// its own value per printer.
template <typename Record> bool readCache(QorConnection& connection, Record& infos) {
    qorcore::QorvanKeyValueBuffer record;
    if (!InfoCache::load(connection.io()->displayName(), Record::kCacheName, record))
        return false;
    infos.fromRecord(record);
    return true;
}

template <typename Record> bool writeCache(QorConnection& connection, const Record& infos) {
    qorcore::QorvanKeyValueBuffer record;
    infos.toRecord(record);
    return InfoCache::save(connection.io()->displayName(), Record::kCacheName, record);
}

} // namespace

bool InfoQueries::ask(const char* command, int replySize, std::string& text) {
    // The buffer is one byte longer than replySize and starts zeroed, so even a reply that fills
    // replySize bytes stays NUL-terminated for assign, which stops at the first NUL.
    std::vector<char> reply(static_cast<std::size_t>(replySize) + 1, '\0');
    const int n = _connection.sendCommand(command, reply.data(), replySize, kTimeoutMs);
    // A count below 1 covers both a failure code and an empty reply; text then keeps its previous
    // content.
    if (n < 1)
        return false;
    text.assign(reply.data());
    return true;
}

bool InfoQueries::fetchInfos(PrinterInfos& infos) {
    SessionLocker locker(_connection, SessionLocker::kSession, SessionLocker::kTimeoutMs);
    if (!locker.hasSession())
        return false;

    // result starts false, so a failed status read returns false, but setCapabilities still runs
    // at the end with whatever model holds.
    bool result = false;
    QorHwStatus status;
    if (_connection.getStatus(&status, false)) {
        infos.setOptions(status.cfg, status.ext[0], status.ext[1]);
        ConnectionIo* io = _connection.io();
        infos.brand = io->brand();
        infos.model = io->model();

        std::string text;
        // Only the model id reply sets result; each later query that fails clears it, but the
        // remaining queries are still sent.
        result = ask("Rtp;d", 32, text);
        if (result)
            infos.modelId = DecimalText::toInt32(text);
        // Each query names the field its reply goes to with a pointer to member; the LCD queries
        // are skipped when setOptions found no LCD, and a skipped query leaves result alone.
        struct Query {
            const char* command;
            std::string PrinterInfos::*field;
            bool wanted;
        } queries[] = {
            {"Rfv", &PrinterInfos::firmwareVersion, true},
            {"Rsn", &PrinterInfos::serialNumber, true},
            {"Rkn", &PrinterInfos::printHeadKitNumber, true},
            {"Rzp", &PrinterInfos::zone, true},
            {"Clcd;Rfv", &PrinterInfos::lcdFwVersion, infos.hasLcd},
            {"Clcd;Rbmp", &PrinterInfos::lcdGraphVersion, infos.hasLcd},
        };
        for (const Query& q : queries) {
            if (!q.wanted)
                continue;
            if (ask(q.command, 32, text))
                infos.*q.field = text;
            else
                result = false;
        }
        if (infos.hasScanner) {
            // No scanner session leaves the version empty.
            if (auto scan = createScanSession(&_connection))
                infos.scannerFwVersion = scan->version();
        }
    }
    infos.setCapabilities();
    return result;
}

int InfoQueries::fetchRibbonInfos(RibbonInfos& infos) {
    SessionLocker locker(_connection, SessionLocker::kSession, SessionLocker::kTimeoutMs);
    if (!locker.hasSession())
        return kNoSession;
    std::string text;
    // A reply starting with ERR gives kRibbonError and leaves infos untouched; any other reply
    // goes to parseReply.
    if (!ask("Rrt;all", 2048, text))
        return kRibbonNoReply;
    if (text.compare(0, 3, "ERR") == 0)
        return kRibbonError;
    infos.parseReply(text);
    return kRibbonOk;
}

bool InfoQueries::fetchCleaningInfos(CleaningInfos& infos) {
    SessionLocker locker(_connection, SessionLocker::kSession, SessionLocker::kTimeoutMs);
    if (!locker.hasSession())
        return false;

    std::string text;
    // Each counter query that fails ends the fetch with false and keeps the fields already set in
    // infos.
    if (!ask("Rco;c", 64, text))
        return false;
    infos.totalCardCount = DecimalText::toInt32(text);
    if (!ask("Rco;clp", 64, text))
        return false;
    infos.cardCountBeforeWarning = DecimalText::toInt32(text);
    if (!ask("Rco;s;1", 64, text))
        return false;

    // a and b are the two warranty counters of the 'Rco;s;1' reply; the last cleaning counter is
    // made relative to a. Example: a 1000 and last 1250 give 250.
    int64_t a = 0;
    int64_t b = 0;
    if (CleaningInfos::parseWarrantyCounters(text, a, b)) {
        const bool sent = ask("Rco;r", 64, text);
        int64_t last = 0;
        if (sent && CleaningInfos::parseCleaningCounter(text, last)) {
            infos.cardCountAtLastCleaning = DecimalText::clamp(last - a);
        } else {
            QOR_CONNECTION_LOG(qorcore::PrioError)
                << "error with 'Rco;r' -> '" << (sent ? text : std::string()) << "'";
        }
    } else {
        QOR_CONNECTION_LOG(qorcore::PrioError)
            << "bad format for reply of 'Rco;s;1' -> '" << text << "'";
        // Zeroed so that a failed parse adds nothing: cardCountBeforeWarrantyLost then equals
        // cardCountBeforeWarning.
        a = 0;
        b = 0;
    }
    // Counters far out of range would overflow 32 bits: computed wide, clamped.
    // a and b are at least 0, so b - a fits; bounding it keeps the sum in 64
    // bits without changing the clamped result.
    constexpr int64_t kWide = int64_t(1) << 62;
    // Example: cardCountBeforeWarning 300, a 1000 and b 1500 give 300 + 500 = 800.
    infos.cardCountBeforeWarrantyLost = DecimalText::clamp(
        int64_t(infos.cardCountBeforeWarning) + std::clamp<int64_t>(b - a, -kWide, kWide));
    // Cards since the last cleaning, e.g. total 5000 minus 250 gives 4750; when 'Rco;r' failed,
    // cardCountAtLastCleaning keeps whatever value infos held.
    infos.cardCount =
        DecimalText::clamp(int64_t(infos.totalCardCount) - infos.cardCountAtLastCleaning);

    if (!ask("Rco;n", 64, text))
        return false;
    infos.regularCleaningCount = DecimalText::toInt32(text);
    if (!ask("Rco;cnac", 64, text))
        return false;
    infos.advancedCleaningCount = DecimalText::toInt32(text);

    QorHwStatus status;
    // A failed status read leaves printHeadUnderWarranty as it was and the fetch still returns
    // true.
    if (_connection.getStatus(&status, false))
        infos.printHeadUnderWarranty = (status.inf & kInfHeadOutOfWarranty) == 0;
    return true;
}

bool InfoQueries::getInfos(PrinterInfos* infos, bool force) {
    if (!infos)
        return false;
    *infos = PrinterInfos();
    // name and kind are set before either path and are not among the cached keys, so a record read
    // from the cache still carries them.
    infos->name = _connection.io()->displayName();
    infos->kind = _connection.kind();
    // A supervised port is not asked unless force is set; the cache alone answers.
    if (_connection.io()->isSupervised() && !force)
        return readCache(_connection, *infos);
    // A cache write failure is only logged; the fetched data is still returned as success.
    if (_connection.fetchInfos(*infos)) {
        if (!writeCache(_connection, *infos))
            QOR_CONNECTION_LOG(qorcore::PrioDebug) << "getInfos: error caching infos";
        return true;
    }
    // fromRecord overwrites every cached field when the cache loads; when it does not, false is
    // returned and the partial data of the failed fetch stays.
    return readCache(_connection, *infos);
}

bool InfoQueries::getRibbonInfos(RibbonInfos* infos, bool force) {
    if (!infos)
        return false;
    *infos = RibbonInfos();
    if (_connection.io()->isSupervised() && !force)
        return readCache(_connection, *infos);
    // kNoSession and any other code fall to default and return false without touching the cache.
    switch (_connection.fetchRibbonInfos(*infos)) {
    case kRibbonOk:
        if (!writeCache(_connection, *infos))
            QOR_CONNECTION_LOG(qorcore::PrioDebug) << "getRibbonInfos: error caching infos";
        return true;
    case kRibbonNoReply:
        *infos = RibbonInfos();
        return readCache(_connection, *infos);
    case kRibbonError: {
        // The printer has no readable ribbon: forget the cached one.
        qorcore::QorvanKeyValueBuffer empty;
        // An empty record replaces the cached ribbon; the result of the save is ignored and false
        // is returned either way.
        InfoCache::save(_connection.io()->displayName(), RibbonInfos::kCacheName, empty);
        return false;
    }
    default:
        return false;
    }
}

bool InfoQueries::getCleaningInfos(CleaningInfos* infos, bool force) {
    if (!infos)
        return false;
    *infos = CleaningInfos();
    if (_connection.io()->isSupervised() && !force)
        return readCache(_connection, *infos);
    if (_connection.fetchCleaningInfos(*infos)) {
        if (!writeCache(_connection, *infos))
            QOR_CONNECTION_LOG(qorcore::PrioDebug) << "getCleaningInfos: error caching infos";
        return true;
    }
    return readCache(_connection, *infos);
}

} // namespace qorvan
