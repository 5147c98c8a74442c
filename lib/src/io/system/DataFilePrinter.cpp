/*
 * Maps printer-data calls onto entries in a PrinterDataFile under one printer's name. getData and
 * setData read and write single values through the file, and setAll batches changes for several
 * printers into a single locked write. The object caches no values, so every call goes to the
 * file.
 */
#include "io/system/DataFilePrinter.h"

#include "io/CodeUnits.h"

#include <cstring>

namespace qorvan {
namespace sys {

DataFilePrinter::DataFilePrinter(PrinterDataFile file, std::string printer, bool changes)
    : _file(std::move(file)), _printer(std::move(printer)), _changes(changes) {}

std::string DataFilePrinter::storedName(const std::u16string& key, const std::u16string& value) {
    return key == kDsUser ? toUtf8(value) : toUtf8(key) + "\\" + toUtf8(value);
}

uint32_t DataFilePrinter::getData(const std::u16string& key, const std::u16string& value,
                                  ValueType& type, void* buffer, uint32_t size, uint32_t& needed) {
    auto stored = _file.read(_printer, storedName(key, value));
    if (!stored)
        return kErrorFileNotFound;
    type = stored->type;
    needed = static_cast<uint32_t>(stored->data.size());
    // needed is set before the size check. A 6-byte value asked for with size 4 gives needed 6 and
    // kErrorMoreData, with the buffer untouched; a null buffer with an empty value is success.
    if (!buffer || size < needed)
        return needed == 0 && !buffer ? kErrorSuccess : kErrorMoreData;
    if (needed)
        std::memcpy(buffer, stored->data.data(), needed);
    return kErrorSuccess;
}

uint32_t DataFilePrinter::setData(const std::u16string& key, const std::u16string& value,
                                  ValueType type, const void* data, uint32_t size) {
    if (!_changes)
        return kErrorAccessDenied;
    // The checks run in order: the change right first, then size and null data. A failed file
    // write is reported as access denied.
    if (size > kMaxValueBytes || (size && !data))
        return kErrorInvalidData;
    StoredValue stored;
    stored.type = type;
    if (size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        stored.data.assign(bytes, bytes + size);
    }
    return _file.write(_printer, storedName(key, value), stored) ? kErrorSuccess
                                                                 : kErrorAccessDenied;
}

std::vector<bool> DataFilePrinter::setAll(const PrinterDataFile& file,
                                          const std::vector<std::optional<std::string>>& owners,
                                          const std::vector<PrinterDataChange>& changes) {
    std::vector<bool> stored(changes.size(), false);
    // Mismatched lengths store nothing and answer false for every change.
    if (owners.size() != changes.size())
        return stored;
    std::vector<PrinterDataFile::Entry> entries;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        if (!owners[i])
            continue;
        // One oversized change refuses the whole batch before the file is touched.
        if (change.data.size() > kMaxValueBytes)
            return stored;
        entries.push_back(
            {*owners[i], storedName(change.key, change.value), {change.type, change.data}});
    }
    if (entries.empty() || !file.write(entries))
        return stored;
    // Changes are marked stored only after the single write succeeds, and only for printers that
    // exist.
    for (std::size_t i = 0; i < changes.size(); ++i)
        stored[i] = owners[i].has_value();
    return stored;
}

} // namespace sys
} // namespace qorvan
