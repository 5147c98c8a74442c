#pragma once

#include "io/system/SystemCodes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorvan {
namespace sys {

/// One spooler printer (the PRINTER_INFO_2 fields the logic reads).
struct PrinterRecord {
    std::u16string name;
    std::u16string portName;
    std::u16string driverName;
};

/// One spooler port (PORT_INFO_2); a port may have no monitor name.
struct PortRecord {
    std::u16string name;
    std::optional<std::u16string> monitor;
};

/// One printer driver (DRIVER_INFO_6); the manufacturer may be absent.
struct DriverRecord {
    std::u16string name;
    std::optional<std::u16string> manufacturer;
};

/// The bytes a record takes in a Windows listing buffer: a fixed part plus
/// every text with its terminator. Listings report their size with these.
std::size_t listingBytes(const PrinterRecord& record);
std::size_t listingBytes(const PortRecord& record);
std::size_t listingBytes(const DriverRecord& record);

/// Access asked for when opening a printer.
enum class PrinterAccess {
    Read,       ///< default access: read printer data
    Administer, ///< PRINTER_ACCESS_ADMINISTER: change printer data
    All,        ///< PRINTER_ALL_ACCESS
};

/// One printer-data value to store, as SetPrinterDataEx on that printer.
struct PrinterDataChange {
    std::u16string printer; ///< the printer's name
    std::u16string key;
    std::u16string value;
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;
};

/// An open printer; closed when destroyed.
class SpoolerPrinter {
public:
    virtual ~SpoolerPrinter() = default;

    /// GetPrinterDataEx: copies the value into buffer when it fits and answers
    /// kErrorSuccess; answers kErrorMoreData when the buffer is too small (or
    /// null) and kErrorFileNotFound when the value is absent. needed is the
    /// value's size in every case where the value exists; type is its type.
    virtual uint32_t getData(const std::u16string& key, const std::u16string& value,
                             ValueType& type, void* buffer, uint32_t size, uint32_t& needed) = 0;

    /// SetPrinterDataEx: stores size bytes of data with that type; answers
    /// kErrorSuccess, or kErrorAccessDenied when the printer was not opened
    /// for changes.
    virtual uint32_t setData(const std::u16string& key, const std::u16string& value, ValueType type,
                             const void* data, uint32_t size) = 0;
};

/// The print spooler: the lists of printers, ports and drivers, and the
/// printers' data. The listings follow the Windows two-call pattern: a call
/// with a capacity of 0 answers kErrorInsufficientBuffer and the size needed
/// (or kErrorSuccess with size 0 when the list is empty); a call whose
/// capacity holds the list fills records and answers kErrorSuccess.
class Spooler {
public:
    virtual ~Spooler() = default;

    virtual uint32_t enumPrinters(std::size_t capacity, std::size_t& needed,
                                  std::vector<PrinterRecord>& records) = 0;
    virtual uint32_t enumPorts(std::size_t capacity, std::size_t& needed,
                               std::vector<PortRecord>& records) = 0;
    virtual uint32_t enumDrivers(std::size_t capacity, std::size_t& needed,
                                 std::vector<DriverRecord>& records) = 0;

    /// Opens a printer by name; null when it does not exist or the access is
    /// refused.
    virtual std::unique_ptr<SpoolerPrinter> open(const std::u16string& name,
                                                 PrinterAccess access) = 0;

    /// Stores values of several printers, each as setData on the printer
    /// opened for administration would; answers per change whether it was
    /// stored. This one stores them one printer after the other. A spooler
    /// that keeps every printer's data in one file writes them together in
    /// one durable write, so that they are stored all or none.
    virtual std::vector<bool> setPrinterData(const std::vector<PrinterDataChange>& changes);
};

/// The printer-data key that holds the library's values.
inline const std::u16string kDsUser = u"DsUser";

} // namespace sys
} // namespace qorvan
