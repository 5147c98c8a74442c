#pragma once

#include "io/emulated/EmulatedSystem.h"
#include "io/system/PrinterDataFile.h"
#include "io/system/Spooler.h"

#include <memory>

namespace qorvan {
namespace emulated {

/// The spooler of the emulated system: its "spooler" section lists printers,
/// ports and drivers; its "printerData" section holds the printers' data,
/// written back to the file under a lock.
class EmulatedSpooler : public sys::Spooler {
public:
    /// system may be null: the spooler is then empty.
    explicit EmulatedSpooler(std::shared_ptr<EmulatedSystem> system);

    uint32_t enumPrinters(std::size_t capacity, std::size_t& needed,
                          std::vector<sys::PrinterRecord>& records) override;
    uint32_t enumPorts(std::size_t capacity, std::size_t& needed,
                       std::vector<sys::PortRecord>& records) override;
    uint32_t enumDrivers(std::size_t capacity, std::size_t& needed,
                         std::vector<sys::DriverRecord>& records) override;
    std::unique_ptr<sys::SpoolerPrinter> open(const std::u16string& name,
                                              sys::PrinterAccess access) override;
    /// Every change in one write of the file, all or none; a printer that is
    /// not listed, or no right to administer, stores nothing.
    std::vector<bool> setPrinterData(const std::vector<sys::PrinterDataChange>& changes) override;

private:
    struct Printer {
        sys::PrinterRecord record;
        std::string uuid;
    };

    const Printer* find(const std::u16string& name) const;

    std::vector<Printer> _printers;
    std::vector<sys::PortRecord> _ports;
    std::vector<sys::DriverRecord> _drivers;
    bool _administer = true;
    std::string _path;
};

} // namespace emulated
} // namespace qorvan
