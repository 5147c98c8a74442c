/*
 * Derives the option flags of a PrinterInfos from status words and its card path capabilities from
 * its model, and converts it to and from the key-value record kept in the cache. Three tables, one
 * per field type, pair each cached key with a pointer to member, so toRecord and fromRecord walk
 * the same keys using InfoCache's text forms. name, kind and brand are in no table and never reach
 * the cache.
 */
#include "io/PrinterInfos.h"

#include "io/Capabilities.h"
#include "io/InfoCache.h"

namespace qorvan {

namespace {

struct Flag {
    const char* key;
    bool PrinterInfos::*field;
};

// A field with no row in these tables is neither saved nor restored.
const Flag kFlags[] = {
    {"hasFlip", &PrinterInfos::hasFlip},
    {"hasEthernet", &PrinterInfos::hasEthernet},
    {"hasWifi", &PrinterInfos::hasWifi},
    {"hasLaminator", &PrinterInfos::hasLaminator},
    {"hasLaminator2", &PrinterInfos::hasLaminator2},
    {"hasMagEnc", &PrinterInfos::hasMagEnc},
    {"hasJisMagEnc", &PrinterInfos::hasJisMagEnc},
    {"hasContactEnc", &PrinterInfos::hasContactEnc},
    {"hasContactLessEnc", &PrinterInfos::hasContactLessEnc},
    {"hasLcd", &PrinterInfos::hasLcd},
    {"hasVarnoflect", &PrinterInfos::hasVarnoflect},
    {"hasLock", &PrinterInfos::hasLock},
    {"hasScanner", &PrinterInfos::hasScanner},
};

struct Number {
    const char* key;
    int32_t PrinterInfos::*field;
};

const Number kNumbers[] = {
    {"model", &PrinterInfos::model},
    {"modelId", &PrinterInfos::modelId},
    {"insertionCaps", &PrinterInfos::insertionCaps},
    {"ejectionCaps", &PrinterInfos::ejectionCaps},
    {"rejectionCaps", &PrinterInfos::rejectionCaps},
};

struct Text {
    const char* key;
    std::string PrinterInfos::*field;
};

const Text kTexts[] = {
    {"firmwareVersion", &PrinterInfos::firmwareVersion},
    {"serialNumber", &PrinterInfos::serialNumber},
    {"printHeadKitNumber", &PrinterInfos::printHeadKitNumber},
    {"lcdFwVersion", &PrinterInfos::lcdFwVersion},
    {"lcdGraphVersion", &PrinterInfos::lcdGraphVersion},
    {"zone", &PrinterInfos::zone},
    {"scannerFwVersion", &PrinterInfos::scannerFwVersion},
};

} // namespace

void PrinterInfos::setOptions(uint32_t cfg, uint32_t ext0, uint32_t ext1) {
    // Each flag is true when its mask gives a non-zero result; hasJisMagEnc is not set here and
    // keeps its value.
    hasFlip = cfg & 0x00100000;
    hasEthernet = cfg & 0x00400000;
    hasWifi = cfg & 0x00800000;
    hasLaminator = ext0 & 0x00080000;
    hasLaminator2 = ext1 & 0x00800000;
    // Either of two configuration bits marks a magnetic encoder.
    hasMagEnc = (cfg & 0x00020000) || (cfg & 0x00000040);
    hasContactEnc = cfg & 0x00040000;
    hasContactLessEnc = cfg & 0x00080000;
    hasLcd = cfg & 0x00000200;
    hasVarnoflect = cfg & 0x00000002;
    hasLock = cfg & 0x00000100;
    hasScanner = ext0 & 0x02000000;
}

void PrinterInfos::setCapabilities() {
    // Must run after model is set; fetchInfos calls it last.
    const Capabilities caps = Capabilities::ofModel(model);
    insertionCaps = caps.insertion;
    ejectionCaps = caps.ejection;
    rejectionCaps = caps.rejection;
}

void PrinterInfos::toRecord(qorcore::QorvanKeyValueBuffer& record) const {
    record.fromText(std::string());
    for (const Number& n : kNumbers)
        record.set(n.key, InfoCache::intText(this->*n.field));
    for (const Text& t : kTexts)
        record.set(t.key, this->*t.field);
    for (const Flag& f : kFlags)
        record.set(f.key, InfoCache::boolText(this->*f.field));
}

void PrinterInfos::fromRecord(const qorcore::QorvanKeyValueBuffer& record) {
    // Every table field is assigned whether or not its key is present, so none keeps its value
    // from before the call; name, kind and brand are left alone.
    for (const Number& n : kNumbers)
        this->*n.field = InfoCache::intOf(record.get(n.key));
    for (const Text& t : kTexts)
        this->*t.field = record.get(t.key);
    for (const Flag& f : kFlags)
        this->*f.field = InfoCache::boolOf(record.get(f.key));
}

} // namespace qorvan
