#pragma once

#include "ControlEndpoint.h"
#include "Printer.h"
#include "ServiceEndpoint.h"
#include "SimConfig.h"
#include "TcpEndpoint.h"
#include "UsbEndpoint.h"

#include <Poco/JSON/Object.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace printersim {

/// Runs the configured printers with their endpoints and the control
/// interface.
class Simulator {
public:
    explicit Simulator(const SimConfig& config);
    ~Simulator();

    /// Starts every endpoint; false with a reason when one cannot start.
    bool start(std::string& error);

    /// Stops everything and removes the files it made (device links,
    /// service socket, state file).
    void stop();

    /// The readiness report: control port, service socket, printers.
    Poco::JSON::Object::Ptr readiness();

    /// Handles one control request (see README).
    Poco::JSON::Object::Ptr handle(const Poco::JSON::Object::Ptr& request);

    /// The printer of that name, or null.
    Printer* find(const std::string& name);

    /// True once a "quit" request came.
    bool quitRequested() const { return _quit; }

private:
    Poco::JSON::Object::Ptr _handle(const Poco::JSON::Object::Ptr& request);
    void _writeStateFile();

    SimConfig _config;
    std::vector<std::unique_ptr<Printer>> _printers;
    std::vector<std::unique_ptr<TcpEndpoint>> _tcp;
    std::vector<std::unique_ptr<UsbEndpoint>> _usb;
    std::unique_ptr<ControlEndpoint> _control;
    std::unique_ptr<ServiceEndpoint> _service;
    std::atomic<bool> _quit{false};
};

} // namespace printersim
