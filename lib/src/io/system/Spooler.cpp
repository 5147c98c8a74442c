/*
 * Estimates the buffer sizes that Windows-style listings report. Also gives the default
 * setPrinterData, which opens and writes each printer separately, so every change succeeds or
 * fails on its own.
 */
#include "io/system/Spooler.h"

namespace qorvan {
namespace sys {

namespace {

// A record's fixed part: one pointer per field, as in the Windows structures.
constexpr std::size_t kPointer = 8;

std::size_t textBytes(const std::u16string& text) {
    // Each text counts its terminator: u"LPT1" takes (4 + 1) * 2 = 10 bytes.
    return (text.size() + 1) * sizeof(char16_t);
}

} // namespace

std::size_t listingBytes(const PrinterRecord& record) {
    // PRINTER_INFO_2 has 21 fields of pointer size or less.
    return 21 * kPointer + textBytes(record.name) + textBytes(record.portName) +
           textBytes(record.driverName);
}

std::size_t listingBytes(const PortRecord& record) {
    // An absent monitor adds nothing, while an empty one still costs 2 bytes for its terminator.
    return 5 * kPointer + textBytes(record.name) +
           (record.monitor ? textBytes(*record.monitor) : 0);
}

std::size_t listingBytes(const DriverRecord& record) {
    return 14 * kPointer + textBytes(record.name) +
           (record.manufacturer ? textBytes(*record.manufacturer) : 0);
}

std::vector<bool> Spooler::setPrinterData(const std::vector<PrinterDataChange>& changes) {
    std::vector<bool> stored;
    for (const auto& change : changes) {
        // A printer named in several changes is opened again for each one; a failed open records
        // false and later changes still run.
        auto printer = open(change.printer, PrinterAccess::Administer);
        stored.push_back(printer &&
                         printer->setData(change.key, change.value, change.type, change.data.data(),
                                          static_cast<uint32_t>(change.data.size())) ==
                             kErrorSuccess);
    }
    return stored;
}

} // namespace sys
} // namespace qorvan
