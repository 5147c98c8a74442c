/*
 * Serializes the printer, ribbon and cleaning records to JSON texts whose strings are always valid
 * UTF-8. Narrow fields pass through validUtf8 and wide fields through utf8FromUtf16, both reached
 * through the text overloads. Each infoJson sets its record's fields in a key-order-preserving
 * Poco object, and stringify writes that object to a string.
 */
#include "c/InfoJson.h"

#include "c/Utf16Text.h"

#include "io/CleaningInfos.h"
#include "io/PrinterInfos.h"
#include "io/RibbonInfos.h"

#include <Poco/JSON/Object.h>
#include <Poco/UTF8Encoding.h>

#include <sstream>

namespace qorvan {

namespace {

// U+FFFD in UTF-8; validUtf8 appends it once for each byte it cannot accept.
const char* const kReplacement = "\xEF\xBF\xBD";

// Overloads picked by the field's type, so each infoJson calls text() for both narrow and wide
// fields.
std::string text(const std::string& value) {
    return validUtf8(value);
}

std::string text(const std::wstring& value) {
    return utf8FromUtf16(value);
}

std::string stringify(const Poco::JSON::Object& object) {
    std::ostringstream out;
    object.stringify(out);
    return out.str();
}

} // namespace

std::string validUtf8(const std::string& value) {
    std::string result;
    result.reserve(value.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t size = value.size();
    std::size_t pos = 0;
    while (pos < size) {
        const unsigned char lead = bytes[pos];
        // The sequence length is inferred from the lead byte: below 0x80 one byte, 0xF0 and above
        // four, 0xE0 and above three, anything else two.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and bytes above 0xF4
        // never begin a sequence, so length 0 sends them to the replacement branch.
        if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4))
            length = 0;
        // The bound check comes first so a sequence cut short at the end is never passed to
        // isLegal beyond the string; isLegal then judges the bytes of the whole sequence.
        if (length != 0 && pos + length <= size &&
            Poco::UTF8Encoding::isLegal(bytes + pos, static_cast<int>(length))) {
            result.append(value, pos, length);
            pos += length;
        } else {
            // Only the lead byte is consumed, so the bytes after it are judged again on their own:
            // a text ending in "\xE2\x82" gives two U+FFFD, one for the truncated lead and one for
            // the stray continuation byte.
            result += kReplacement;
            ++pos;
        }
    }
    return result;
}

std::string infoJson(const PrinterInfos& infos) {
    // With preserved key order the members appear in the order they are set below, which is the
    // order the record's fields are written.
    Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
    object.set("name", text(infos.name));
    object.set("kind", infos.kind);
    object.set("brand", infos.brand);
    object.set("model", infos.model);
    object.set("modelId", infos.modelId);
    object.set("firmwareVersion", text(infos.firmwareVersion));
    object.set("serialNumber", text(infos.serialNumber));
    object.set("printHeadKitNumber", text(infos.printHeadKitNumber));
    object.set("hasFlip", infos.hasFlip);
    object.set("hasEthernet", infos.hasEthernet);
    object.set("hasWifi", infos.hasWifi);
    object.set("hasLaminator", infos.hasLaminator);
    object.set("hasLaminator2", infos.hasLaminator2);
    object.set("hasMagEnc", infos.hasMagEnc);
    object.set("hasJisMagEnc", infos.hasJisMagEnc);
    object.set("hasContactEnc", infos.hasContactEnc);
    object.set("hasContactLessEnc", infos.hasContactLessEnc);
    object.set("hasLcd", infos.hasLcd);
    object.set("hasVarnoflect", infos.hasVarnoflect);
    object.set("hasLock", infos.hasLock);
    object.set("hasScanner", infos.hasScanner);
    object.set("insertionCaps", infos.insertionCaps);
    object.set("ejectionCaps", infos.ejectionCaps);
    object.set("rejectionCaps", infos.rejectionCaps);
    object.set("lcdFwVersion", text(infos.lcdFwVersion));
    object.set("lcdGraphVersion", text(infos.lcdGraphVersion));
    object.set("zone", text(infos.zone));
    object.set("scannerFwVersion", text(infos.scannerFwVersion));
    return stringify(object);
}

std::string infoJson(const RibbonInfos& infos) {
    Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
    object.set("description", text(infos.description));
    object.set("zone", text(infos.zone));
    object.set("type", infos.type);
    object.set("capacity", infos.capacity);
    object.set("remaining", infos.remaining);
    object.set("progress", infos.progress);
    object.set("productCode", text(infos.productCode));
    object.set("batchNumber", infos.batchNumber);
    object.set("buildAt", text(infos.buildAt));
    object.set("serialNumber", text(infos.serialNumber));
    object.set("internalCode", text(infos.internalCode));
    return stringify(object);
}

std::string infoJson(const CleaningInfos& infos) {
    Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
    object.set("totalCardCount", infos.totalCardCount);
    object.set("cardCount", infos.cardCount);
    object.set("cardCountBeforeWarning", infos.cardCountBeforeWarning);
    object.set("cardCountBeforeWarrantyLost", infos.cardCountBeforeWarrantyLost);
    object.set("cardCountAtLastCleaning", infos.cardCountAtLastCleaning);
    object.set("regularCleaningCount", infos.regularCleaningCount);
    object.set("advancedCleaningCount", infos.advancedCleaningCount);
    object.set("printHeadUnderWarranty", infos.printHeadUnderWarranty);
    return stringify(object);
}

} // namespace qorvan
