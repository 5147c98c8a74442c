#pragma once

#include "io/system/PrinterDataFile.h"
#include "io/system/Spooler.h"

#include <optional>
#include <string>
#include <vector>

namespace qorvan {
namespace linuxos {

/// The spooler on Linux: the queues of the CUPS server that libcups reaches
/// (CUPS_SERVER or the system's). A queue is a printer named like the queue;
/// its driver is the queue's "printer-make-and-model" with the PPD's
/// *Manufacturer; its port is derived from its "device-uri" (see portOf).
/// Printer data lives in "printer-data.json" of the state directory, keyed
/// by the queue's "printer-uuid"; changing it needs write access there.
class CupsSpooler : public sys::Spooler {
public:
    /// One CUPS queue as the spooler sees it.
    struct Queue {
        std::string name;
        std::string deviceUri;
        std::string makeAndModel;
        std::string uuid;
        std::optional<std::string> manufacturer; ///< absent without a PPD
        std::string portName;
        std::string monitor;
    };

    /// The port of a device URI: name and monitor. usbCount counts the USB
    /// ports given so far (USB001, USB002, ... in queue order).
    struct Port {
        std::string name;
        std::string monitor;
        std::string host; ///< socket ports: the host
        int tcpPort = 0;  ///< socket ports: the TCP port
    };
    static Port portOf(const std::string& deviceUri, int& usbCount);

    /// stateDirectory: where the printer data store lives.
    explicit CupsSpooler(std::string stateDirectory = defaultStateDirectory());

    /// ${QORVAN_STATE_DIR:-/var/lib/qorvan}
    static std::string defaultStateDirectory();

    /// Lists the queues anew; false (and an error record) when CUPS cannot be reached.
    bool refresh();
    /// The queues of the last listing (listed now when there is none yet).
    const std::vector<Queue>& queues();

    uint32_t enumPrinters(std::size_t capacity, std::size_t& needed,
                          std::vector<sys::PrinterRecord>& records) override;
    uint32_t enumPorts(std::size_t capacity, std::size_t& needed,
                       std::vector<sys::PortRecord>& records) override;
    uint32_t enumDrivers(std::size_t capacity, std::size_t& needed,
                         std::vector<sys::DriverRecord>& records) override;
    std::unique_ptr<sys::SpoolerPrinter> open(const std::u16string& name,
                                              sys::PrinterAccess access) override;
    /// Every change in one write of the store, all or none; a queue that
    /// does not exist, or a store this process may not write, stores nothing.
    std::vector<bool> setPrinterData(const std::vector<sys::PrinterDataChange>& changes) override;

    /// The store file of the printer data.
    std::string storePath() const;

private:
    bool ensureListed();
    /// Whether this process may change printer data (creates the state
    /// directory when missing).
    bool mayChange(const sys::PrinterDataFile& file) const;

    std::string _stateDirectory;
    std::vector<Queue> _queues;
    bool _listed = false;
    bool _reachable = false;
};

} // namespace linuxos
} // namespace qorvan
