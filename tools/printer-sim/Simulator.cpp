/*
 * Builds one Printer per configured PrinterSettings and, in start, brings up each printer's USB
 * and TCP endpoints, then the optional print service, then the control endpoint, and only then
 * writes the state file. The control endpoint's requests arrive through handle, which turns any
 * exception into a failure object, and _handle dispatches them by "cmd". Commands that need no
 * printer are answered first; the rest look a printer up by name through find. Each printer's
 * settings are read and changed only under that printer's own mutex, since the endpoints reach the
 * same Printer objects from their own threads.
 */
#include "Simulator.h"

#include "SimClock.h"

#include <Poco/Base64Encoder.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace printersim {

namespace {

// Line length 0 keeps the whole encoding on one line, so the result can be set as a single JSON
// string value.
std::string base64(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out);
    enc.rdbuf()->setLineLength(0);
    enc.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    enc.close();
    return out.str();
}

// Every failure reply has this shape: "ok" false plus an "error" text for the control client.
Poco::JSON::Object::Ptr failure(const std::string& why) {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ok", false);
    o->set("error", why);
    return o;
}

Poco::JSON::Object::Ptr success() {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ok", true);
    return o;
}

} // namespace

Simulator::Simulator(const SimConfig& config) : _config(config) {
    for (const PrinterSettings& p : _config.printers)
        _printers.push_back(std::make_unique<Printer>(p));
}

Simulator::~Simulator() {
    stop();
}

// Settings are read under the printer's mutex but the endpoints start outside it, so an endpoint's
// own start can lock the printer. On the first failure it returns false at once; endpoints already
// started stay in _tcp/_usb and are stopped by stop, which the destructor calls.
bool Simulator::start(std::string& error) {
    for (auto& p : _printers) {
        bool tcp;
        bool usb;
        {
            std::lock_guard<std::mutex> lock(p->mutex());
            tcp = p->settings().tcp;
            usb = !p->settings().usbPath.empty();
        }
        if (usb) {
            auto endpoint = std::make_unique<UsbEndpoint>(*p);
            if (!endpoint->start(error))
                return false;
            _usb.push_back(std::move(endpoint));
        }
        if (tcp) {
            auto endpoint = std::make_unique<TcpEndpoint>(*p);
            if (!endpoint->start(error))
                return false;
            _tcp.push_back(std::move(endpoint));
        }
    }
    if (_config.service) {
        std::string dir = _config.serviceDir;
        // An empty serviceDir falls back to QORVAN_PIPE_DIR; an unset or empty variable falls back
        // to /run/qorvan.
        if (dir.empty()) {
            const char* env = std::getenv("QORVAN_PIPE_DIR");
            dir = env && *env ? env : "/run/qorvan";
        }
        _service =
            std::make_unique<ServiceEndpoint>([this](const std::string& n) { return find(n); });
        if (!_service->start(dir, error))
            return false;
    }
    // The control endpoint starts last, so the port it reports and the state file written next
    // describe endpoints that are already listening.
    _control = std::make_unique<ControlEndpoint>(
        [this](const Poco::JSON::Object::Ptr& r) { return handle(r); });
    if (!_control->start(_config.controlHost, _config.controlPort, error))
        return false;
    _writeStateFile();
    return true;
}

// Each pointer is checked before use because start may have returned before creating the control
// or service endpoint.
void Simulator::stop() {
    if (_control)
        _control->stop();
    for (auto& t : _tcp)
        t->stop();
    for (auto& u : _usb)
        u->stop();
    if (_service)
        _service->stop();
    if (!_config.stateFile.empty())
        ::unlink(_config.stateFile.c_str());
}

// A printer without TCP reports port 0, and "usbDevice" appears only when a USB endpoint was
// started for that printer.
Poco::JSON::Object::Ptr Simulator::readiness() {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ready", true);
    o->set("pid", static_cast<int>(::getpid()));
    Poco::JSON::Object::Ptr control = new Poco::JSON::Object;
    control->set("host", _config.controlHost);
    control->set("port", _control ? _control->port() : 0);
    o->set("control", control);
    o->set("service", _service ? _service->path() : std::string());
    Poco::JSON::Array::Ptr printers = new Poco::JSON::Array;
    for (auto& p : _printers) {
        std::lock_guard<std::mutex> lock(p->mutex());
        const PrinterSettings& s = p->settings();
        Poco::JSON::Object::Ptr po = new Poco::JSON::Object;
        po->set("name", s.name);
        po->set("host", s.host);
        po->set("port", s.tcp ? s.port : 0);
        po->set("usb", s.usbPath);
        po->set("model", s.model);
        for (auto& u : _usb)
            if (u->printer() == p.get())
                po->set("usbDevice", u->device());
        printers->add(po);
    }
    o->set("printers", printers);
    return o;
}

// The report goes to "<stateFile>.tmp" and is then renamed over the state file, so a reader finds
// either no file or a complete line. The inner block closes the stream before the rename.
void Simulator::_writeStateFile() {
    if (_config.stateFile.empty())
        return;
    const std::string tmp = _config.stateFile + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        Poco::JSON::Stringifier::condense(readiness(), out);
        out << "\n";
    }
    std::rename(tmp.c_str(), _config.stateFile.c_str());
}

// Each printer's mutex is held only while its name is compared. The returned pointer stays usable
// because _printers is filled only in the constructor.
Printer* Simulator::find(const std::string& name) {
    for (auto& p : _printers) {
        std::lock_guard<std::mutex> lock(p->mutex());
        if (p->settings().name == name)
            return p.get();
    }
    return nullptr;
}

Poco::JSON::Object::Ptr Simulator::handle(const Poco::JSON::Object::Ptr& request) {
    try {
        return _handle(request);
    } catch (const Poco::Exception& e) {
        return failure("bad request: " + e.displayText());
    } catch (const std::exception& e) {
        return failure(std::string("bad request: ") + e.what());
    }
}

Poco::JSON::Object::Ptr Simulator::_handle(const Poco::JSON::Object::Ptr& request) {
    const std::string cmd = request->optValue<std::string>("cmd", "");
    if (cmd == "ping")
        return success();
    if (cmd == "list") {
        Poco::JSON::Object::Ptr o = readiness();
        o->set("ok", true);
        return o;
    }
    if (cmd == "quit") {
        _quit = true;
        return success();
    }
    // With no "printer" this clears every printer's recorder and the service's request log. With a
    // "printer" it falls through to the per-printer form at the end.
    if (cmd == "resetRecordings" && !request->has("printer")) {
        for (auto& p : _printers)
            p->recorder().reset();
        if (_service)
            _service->resetRequests();
        return success();
    }
    if (cmd == "service") {
        if (!_service)
            return failure("the print service does not run");
        auto values = request->getObject("values");
        std::string error;
        if (!values || !_service->setFaults(*values, error))
            return failure(values ? error : "service needs an object \"values\"");
        return success();
    }
    if (cmd == "serviceRequests") {
        if (!_service)
            return failure("the print service does not run");
        Poco::JSON::Object::Ptr o = success();
        Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
        for (const std::string& r : _service->requests())
            list->add(r);
        o->set("requests", list);
        return o;
    }

    const std::string name = request->optValue<std::string>("printer", "");
    Printer* printer = find(name);
    if (!printer)
        return failure("no printer named '" + name + "'");
    const int64_t now = nowMs();

    if (cmd == "get") {
        Poco::JSON::Object::Ptr o = success();
        std::lock_guard<std::mutex> lock(printer->mutex());
        o->set("printer", printer->toJson(now));
        return o;
    }
    if (cmd == "set") {
        auto values = request->getObject("values");
        if (!values)
            return failure("set needs an object \"values\"");
        std::lock_guard<std::mutex> lock(printer->mutex());
        // Apply to a copy first so that a bad request changes nothing.
        Printer trial(printer->settings());
        std::string error;
        if (!trial.apply(*values, error))
            return failure(error);
        for (const char* fixed : {"name", "host", "port", "tcp", "usb"})
            if (values->has(fixed))
                return failure(std::string("cannot change ") + fixed + " while running");
        printer->apply(*values, error);
        return success();
    }
    if (cmd == "hold" || cmd == "release") {
        // Another client takes or gives back the printer's session.
        const int session = cmd == "hold" ? request->optValue<int>("session", 77) : 0;
        if (session < 0 || session > 65535)
            return failure("bad session");
        std::lock_guard<std::mutex> lock(printer->mutex());
        printer->settings().session = static_cast<uint16_t>(session);
        return success();
    }
    if (cmd == "restart") {
        std::lock_guard<std::mutex> lock(printer->mutex());
        printer->startRestart(now);
        return success();
    }
    if (cmd == "back") {
        std::lock_guard<std::mutex> lock(printer->mutex());
        // Clears both offline faults and the printer's phases, so the printer answers again
        // straight away.
        printer->settings().faults.neverBack = false;
        printer->settings().faults.offline = false;
        printer->clearPhases();
        return success();
    }
    if (cmd == "received") {
        const std::string channel = request->optValue<std::string>("channel", "");
        Recorder& rec = printer->recorder();
        Poco::JSON::Object::Ptr o = success();
        const std::string bytes = rec.bytes(channel);
        o->set("size", static_cast<Poco::UInt64>(bytes.size()));
        // Leaving "withBytes" false skips the base64 copy, and "size" still reports the length.
        if (request->optValue<bool>("withBytes", true))
            o->set("bytes", base64(bytes));
        Poco::JSON::Array::Ptr commands = new Poco::JSON::Array;
        for (const std::string& c : rec.commands(channel))
            commands->add(c);
        o->set("commands", commands);
        o->set("connections", rec.connections(channel));
        o->set("truncated", rec.truncated());
        return o;
    }
    if (cmd == "resetRecordings") {
        printer->recorder().reset();
        return success();
    }
    return failure("unknown cmd '" + cmd + "'");
}

} // namespace printersim
