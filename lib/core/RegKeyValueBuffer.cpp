/*
 * Stores a key/value buffer's text as printer data in the spooler. load asks for the value's size
 * with a null buffer, then reads it into a buffer one code unit larger and decodes it; save opens
 * the printer with full access and writes the widened text as REG_MULTI_SZ. The forms without
 * arguments use the spooler of System::current().
 */
#include "core/RegKeyValueBuffer.h"

#include "io/CodeUnits.h"
#include "io/system/System.h"

#include <vector>

namespace qorcore {

using namespace qorvan::sys;

RegKeyValueBuffer::RegKeyValueBuffer(const std::u16string& printerName,
                                     const std::u16string& valueName)
    : _printerName(printerName), _valueName(valueName) {}

RegKeyValueBuffer::~RegKeyValueBuffer() = default;

bool RegKeyValueBuffer::load() {
    auto spooler = System::current().spooler;
    return load(*spooler);
}

bool RegKeyValueBuffer::load(Spooler& spooler) {
    auto printer = spooler.open(_printerName, PrinterAccess::Read);
    if (!printer)
        return false;
    ValueType type = ValueType::None;
    uint32_t needed = 0;
    uint32_t answer = printer->getData(kDsUser, _valueName, type, nullptr, 0, needed);
    // A missing value counts as success with the map untouched, so a printer without stored pairs
    // loads without error.
    if (answer == kErrorFileNotFound)
        return true;
    // The size probe must report more data; a zero size or one above kMaxValueBytes (1 MiB) is
    // refused before anything is allocated.
    if (answer != kErrorMoreData || needed == 0 || needed > kMaxValueBytes)
        return false;
    // One spare code unit so that the buffer always ends in a terminator.
    std::vector<uint8_t> buffer(needed + sizeof(char16_t), 0);
    uint32_t size = needed;
    if (printer->getData(kDsUser, _valueName, type, buffer.data(),
                         static_cast<uint32_t>(buffer.size()), size) != kErrorSuccess ||
        type != ValueType::MultiSz)
        return false;
    // Only the byte count the second call returns in size is decoded; fromText clears the map only
    // here, so every failure path leaves it as it was.
    fromText(qorvan::narrowCodeUnits(qorvan::utf16FromBytes(buffer.data(), size)));
    return true;
}

bool RegKeyValueBuffer::save() {
    auto spooler = System::current().spooler;
    return save(*spooler);
}

bool RegKeyValueBuffer::save(Spooler& spooler) {
    auto printer = spooler.open(_printerName, PrinterAccess::All);
    if (!printer)
        return false;
    const std::vector<uint8_t> data =
        qorvan::utf16Bytes(qorvan::widenSignExtended(toText()), false);
    return printer->setData(kDsUser, _valueName, ValueType::MultiSz, data.data(),
                            static_cast<uint32_t>(data.size())) == kErrorSuccess;
}

} // namespace qorcore
