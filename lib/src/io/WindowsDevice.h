#pragma once

#include "io/Device.h"
#include "io/system/Spooler.h"

#include <string>

namespace qorvan {

/// A printer of the spooler, with its port.
class WindowsDevice : public Device {
public:
    /// A device with every field at its initial value.
    WindowsDevice();
    /// A device built from a spooler printer and its port.
    WindowsDevice(const sys::PrinterRecord& printer, const sys::PortRecord& port,
                  const std::string& id, int32_t model, bool managed);
    ~WindowsDevice() override;

    /// Answers 1.
    int type() const override;

    /// The spooler port name.
    const std::string& portName() const { return _portName; }

    /// Takes the port's name as port name and address, and its type: 2 for a
    /// name beginning with "USB", else 1 for the monitor "TCPMON.DLL", 3 for
    /// "Local Monitor", 0 otherwise.
    void setPort(const sys::PortRecord& port);

    static constexpr int kType = 1;

private:
    std::string _portName;
};

} // namespace qorvan
