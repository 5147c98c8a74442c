#pragma once
// The printer simulator with its printers installed in an emulated system:
// each simulated printer is a spooler printer on a standard TCP/IP port
// (address and port number in the port's registry key); printers can also
// be installed on a USB port or reached through the print service.

#include "EmulatedSystemFile.h"
#include "fakes/PrinterSimProcess.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace qorvan {
namespace test {

class SimulatedPrinters {
public:
    /// Starts the simulator with the printers of configJson (its "printers"
    /// array, see the simulator's README) and the print service.
    explicit SimulatedPrinters(const std::string& configJson) : sim(configJson) {
        if (!sim.ready())
            return;
        _pipeDir = sim.pipeDir();
        const char* old = std::getenv("QORVAN_PIPE_DIR");
        _hadPipeDir = old != nullptr;
        if (old)
            _oldPipeDir = old;
        ::setenv("QORVAN_PIPE_DIR", _pipeDir.c_str(), 1);
    }

    ~SimulatedPrinters() {
        if (_hadPipeDir)
            ::setenv("QORVAN_PIPE_DIR", _oldPipeDir.c_str(), 1);
        else
            ::unsetenv("QORVAN_PIPE_DIR");
    }

    /// Installs a spooler printer on the simulated printer's TCP port.
    void addTcpPrinter(const std::string& name, const std::string& driver,
                       const std::string& simPrinter) {
        const std::string port =
            "IP_" + sim.host(simPrinter) + "_" + std::to_string(sim.port(simPrinter));
        addPrinter(name, driver, port, "TCPMON.DLL");
        Poco::JSON::Object::Ptr values = new Poco::JSON::Object;
        values->set("IPAddress", sim.host(simPrinter));
        values->set("PortNumber", sim.port(simPrinter));
        registry64()->set(kPortsKey + port, values);
    }

    /// Installs a spooler printer on a USB port whose device is the
    /// simulated printer's USB device.
    void addUsbPrinter(const std::string& name, const std::string& driver,
                       const std::string& simPrinter, const std::string& port) {
        addPrinter(name, driver, port, "USB Monitor");
        Poco::JSON::Object::Ptr device = new Poco::JSON::Object;
        device->set("port", port);
        device->set("driver", driver);
        device->set("path", sim.usbPath(simPrinter));
        usbDevices()->add(device);
    }

    /// Installs a spooler printer on a port of any monitor.
    void addPrinter(const std::string& name, const std::string& driver, const std::string& port,
                    const std::string& monitor) {
        Poco::JSON::Object::Ptr printer = new Poco::JSON::Object;
        printer->set("name", name);
        printer->set("port", port);
        printer->set("driver", driver);
        printer->set("uuid", "uuid-" + std::to_string(++_printers));
        section("spooler")->getArray("printers")->add(printer);
        Poco::JSON::Object::Ptr portEntry = new Poco::JSON::Object;
        portEntry->set("name", port);
        portEntry->set("monitor", monitor);
        section("spooler")->getArray("ports")->add(portEntry);
        Poco::JSON::Object::Ptr driverEntry = new Poco::JSON::Object;
        driverEntry->set("name", driver);
        driverEntry->set("manufacturer", "Qorvan");
        section("spooler")->getArray("drivers")->add(driverEntry);
    }

    /// Stores a printer's "PrinterIsManaged" value (by its uuid, "uuid-N"
    /// for the N-th printer added).
    void setManaged(int printer, bool managed) {
        Poco::JSON::Object::Ptr value = new Poco::JSON::Object;
        value->set("type", "dword");
        value->set("value", managed ? 1 : 0);
        Poco::JSON::Object::Ptr values = new Poco::JSON::Object;
        values->set("PrinterIsManaged", value);
        section("printerData")->set("uuid-" + std::to_string(printer), values);
    }

    /// Writes the emulated system; call after the printers are added.
    void install() { system.write(*_document); }

    PrinterSimProcess sim;
    EmulatedSystemFile system;

private:
    static constexpr const char* kPortsKey =
        "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

    Poco::JSON::Object::Ptr section(const std::string& name) {
        if (!_document->has(name)) {
            Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
            if (name == "spooler") {
                object->set("printers", Poco::JSON::Array::Ptr(new Poco::JSON::Array));
                object->set("ports", Poco::JSON::Array::Ptr(new Poco::JSON::Array));
                object->set("drivers", Poco::JSON::Array::Ptr(new Poco::JSON::Array));
            }
            _document->set(name, object);
        }
        return _document->getObject(name);
    }

    Poco::JSON::Object::Ptr registry64() {
        Poco::JSON::Object::Ptr registry = section("registry");
        if (!registry->has("64"))
            registry->set("64", Poco::JSON::Object::Ptr(new Poco::JSON::Object));
        return registry->getObject("64");
    }

    Poco::JSON::Array::Ptr usbDevices() {
        Poco::JSON::Object::Ptr usb = section("usb");
        if (!usb->has("devices"))
            usb->set("devices", Poco::JSON::Array::Ptr(new Poco::JSON::Array));
        return usb->getArray("devices");
    }

    Poco::JSON::Object::Ptr _document = new Poco::JSON::Object;
    int _printers = 0;
    std::string _pipeDir;
    std::string _oldPipeDir;
    bool _hadPipeDir = false;
};

} // namespace test
} // namespace qorvan
