#pragma once

#include "io/QorConnectionIo.h"

#include <functional>
#include <string>

namespace qorvan {

/// The transport to a printer attached by USB, for a URI "usb://" + port
/// name + "/" + driver name (split at the last "/").
///
/// It holds no open device: every raw read, raw write and status probe opens
/// the printer's device path, makes one transfer bounded by its time-out and
/// closes the path again. open() and close() only set and clear a flag; any
/// failed open or transfer clears it too. A status read first asks the device
/// for its printer port status, so a device that does not answer is never
/// read from.
class QorUsbConnectionIo : public QorConnectionIo {
public:
    /// Finds the device path of the printer on a port with a driver:
    /// 1 and the path when found, 0 otherwise.
    using PathLookup = std::function<int(const std::string& portName, const std::string& driverName,
                                         std::string& path)>;

    /// Fixed time-out of the status probe, whatever the caller's time-out.
    static constexpr int kProbeTimeoutMs = 5000;

    /// Takes the device path from the USB path resolution of the system.
    explicit QorUsbConnectionIo(const std::string& uri);
    /// Takes the device path from lookup (a null lookup finds nothing).
    QorUsbConnectionIo(const std::string& uri, const PathLookup& lookup);
    ~QorUsbConnectionIo() override;

    /// The port name.
    std::wstring displayName() const override;
    /// 2 (USB).
    int portType() const override;
    /// Marks the transport open; no I/O.
    bool open() override;
    bool isOpen() const override;
    /// Clears the open mark; there is nothing to release.
    void close() override;
    /// Probes the device, then reads the status as the exchange does.
    bool readStatus(int timeout) override;
    int internalRead(char* buffer, int size, int timeout) override;
    int internalWrite(const char* data, int size, int timeout) override;

    const std::string& portName() const { return _portName; }
    const std::string& driverName() const { return _driverName; }
    /// Empty when the URI did not match or no device was found.
    const std::string& devicePath() const { return _devicePath; }

private:
    std::string _portName;
    std::string _driverName;
    std::string _devicePath;
    bool _opened = false;
};

} // namespace qorvan
