#pragma once

#include "io/system/PrinterDataFile.h"
#include "io/system/Spooler.h"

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
