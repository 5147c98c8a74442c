/*
 * Builds a device from a spooler printer and its port by passing each field through the base-class
 * setters, and derives the port type from the port record.
 */
#include "io/WindowsDevice.h"

#include "io/CodeUnits.h"

namespace qorvan {

WindowsDevice::WindowsDevice() = default;

WindowsDevice::WindowsDevice(const sys::PrinterRecord& printer, const sys::PortRecord& port,
                             const std::string& id, int32_t model, bool managed) {
    setId(id);
    setName(printer.name);
    setDriverName(printer.driverName);
    setModel(model);
    setPort(port);
    setManaged(managed);
}

WindowsDevice::~WindowsDevice() = default;

int WindowsDevice::type() const {
    return kType;
}

void WindowsDevice::setPort(const sys::PortRecord& port) {
    _portName = narrowCodeUnits(port.name);
    setAddress(_portName);
    // The name test comes first, so a port whose name starts with "USB" is USB whatever its
    // monitor is. Both monitor comparisons are exact, and a port that matches none of the tests
    // gets no setPortType call.
    if (port.name.compare(0, 3, u"USB") == 0)
        setPortType(PortUsb);
    else if (port.monitor && *port.monitor == u"TCPMON.DLL")
        setPortType(PortNetwork);
    else if (port.monitor && *port.monitor == u"Local Monitor")
        setPortType(PortLocal);
}

} // namespace qorvan
