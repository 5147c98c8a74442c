#pragma once

#include "io/system/PrinterDataFile.h"
#include "io/system/Spooler.h"

#include <optional>
#include <string>
#include <vector>

namespace qorvan {
namespace sys {

/// An open printer whose data lives in a PrinterDataFile, answering like
/// GetPrinterDataEx/SetPrinterDataEx. Values under "DsUser" are stored by
/// their name, values under any other key as "key\name".
class DataFilePrinter : public SpoolerPrinter {
public:
    /// changes: whether the printer was opened with the right to change data.
    DataFilePrinter(PrinterDataFile file, std::string printer, bool changes);

    uint32_t getData(const std::u16string& key, const std::u16string& value, ValueType& type,
                     void* buffer, uint32_t size, uint32_t& needed) override;
    uint32_t setData(const std::u16string& key, const std::u16string& value, ValueType type,
                     const void* data, uint32_t size) override;

    /// Stores the changes of several printers of one file in one write of
    /// it, all or none: owners[i] is the printer in the file that changes[i]
    /// belongs to, null for a printer that does not exist (its change is not
    /// stored). Answers per change whether it was stored; nothing is when a
    /// change is refused as setData would refuse it or the file cannot be
    /// written.
    static std::vector<bool> setAll(const PrinterDataFile& file,
                                    const std::vector<std::optional<std::string>>& owners,
                                    const std::vector<PrinterDataChange>& changes);

    /// The largest value accepted, like the registry's own limit.
    static constexpr uint32_t kMaxValueBytes = 1 << 20;

private:
    static std::string storedName(const std::u16string& key, const std::u16string& value);

    PrinterDataFile _file;
    std::string _printer;
    bool _changes;
};

} // namespace sys
} // namespace qorvan
