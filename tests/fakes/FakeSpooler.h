#pragma once

#include "io/system/PrinterDataFile.h"
#include "io/system/Spooler.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace qorvan {
namespace test {

/// An in-memory spooler answering like the Windows spooler: listings by the
/// two-call pattern, printer data by GetPrinterDataEx/SetPrinterDataEx codes.
/// Faults can be forced per listing and per printer.
class FakeSpooler : public sys::Spooler {
public:
    /// Forced answers of one listing.
    struct ListingFault {
        uint32_t firstError = 0;     ///< the size query's answer (0: normal)
        std::size_t firstNeeded = 0; ///< size reported with firstError
        bool hugeSize = false;       ///< report a size no one can allocate
        uint32_t secondError = 0;    ///< the filling call's answer (0: normal)
    };

    std::vector<sys::PrinterRecord> printers;
    std::vector<sys::PortRecord> ports;
    std::vector<sys::DriverRecord> drivers;
    ListingFault printerFault, portFault, driverFault;
    bool administer = true;              ///< the right to change printer data
    std::set<std::u16string> unopenable; ///< printers whose open fails
    std::set<std::u16string> readOnly;   ///< printers that cannot be opened for changes
    bool failWrites = false;             ///< SetPrinterDataEx fails

    /// Convenience: a printer with its port and driver.
    void addPrinter(const std::u16string& name, const std::u16string& port,
                    const std::u16string& driver);
    void addPort(const std::u16string& name, const std::u16string& monitor);
    void addDriver(const std::u16string& name, const std::u16string& manufacturer);

    /// Printer data by printer, key and value name.
    void setValue(const std::u16string& printer, const std::u16string& name,
                  const sys::StoredValue& value, const std::u16string& key = u"DsUser");
    void setText(const std::u16string& printer, const std::u16string& name,
                 const std::u16string& text);
    void setNumber(const std::u16string& printer, const std::u16string& name, uint32_t number);
    std::optional<sys::StoredValue> value(const std::u16string& printer, const std::u16string& name,
                                          const std::u16string& key = u"DsUser") const;
    /// A text value up to its terminator.
    std::optional<std::u16string> text(const std::u16string& printer,
                                       const std::u16string& name) const;

    int writes() const;
    int opens() const;

    uint32_t enumPrinters(std::size_t capacity, std::size_t& needed,
                          std::vector<sys::PrinterRecord>& records) override;
    uint32_t enumPorts(std::size_t capacity, std::size_t& needed,
                       std::vector<sys::PortRecord>& records) override;
    uint32_t enumDrivers(std::size_t capacity, std::size_t& needed,
                         std::vector<sys::DriverRecord>& records) override;
    std::unique_ptr<sys::SpoolerPrinter> open(const std::u16string& name,
                                              sys::PrinterAccess access) override;

private:
    friend class FakeSpoolerPrinter;
    using DataKey = std::tuple<std::u16string, std::u16string, std::u16string>;

    mutable std::mutex _mutex;
    std::map<DataKey, sys::StoredValue> _data;
    int _writes = 0;
    int _opens = 0;
};

} // namespace test
} // namespace qorvan
