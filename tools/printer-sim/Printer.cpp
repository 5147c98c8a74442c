#include "Printer.h"

#include <Poco/JSON/Array.h>
#include <Poco/NumberParser.h>

namespace printersim {

namespace {

/// Reads a 32-bit word given as a number or as a text ("0x200", "512").
bool wordOf(const Poco::Dynamic::Var& v, uint32_t& out) {
    try {
        if (v.isString()) {
            const std::string s = v.toString();
            unsigned value = 0;
            if (s.compare(0, 2, "0x") == 0 || s.compare(0, 2, "0X") == 0) {
                if (!Poco::NumberParser::tryParseHex(s.substr(2), value))
                    return false;
            } else if (!Poco::NumberParser::tryParseUnsigned(s, value)) {
                return false;
            }
            out = value;
            return true;
        }
        out = static_cast<uint32_t>(v.convert<Poco::Int64>());
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

template <typename T> bool take(const Poco::Dynamic::Var& v, T& out) {
    try {
        out = v.convert<T>();
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

bool applyFaults(PrinterFaults& f, const Poco::JSON::Object& o, std::string& error) {
    for (const auto& kv : o) {
        const std::string& k = kv.first;
        const Poco::Dynamic::Var& v = kv.second;
        bool ok = true;
        if (k == "offline")
            ok = take(v, f.offline);
        else if (k == "noReply")
            ok = take(v, f.noReply);
        else if (k == "closeWithoutReply")
            ok = take(v, f.closeWithoutReply);
        else if (k == "slowMs")
            ok = take(v, f.slowMs);
        else if (k == "overlongReply")
            ok = take(v, f.overlongReply);
        else if (k == "statusFault") {
            ok = take(v, f.statusFault) && StatusBlock::isKnownFault(f.statusFault);
        } else if (k == "neverBack")
            ok = take(v, f.neverBack);
        else if (k == "dropDownloadAfter")
            ok = take(v, f.dropDownloadAfter);
        else if (k == "refuseSession")
            ok = take(v, f.refuseSession);
        else if (k == "refuseDownload")
            ok = take(v, f.refuseDownload);
        else if (k == "replies") {
            auto obj = v.extract<Poco::JSON::Object::Ptr>();
            f.replies.clear();
            for (const auto& r : *obj)
                f.replies[r.first] = r.second.toString();
        } else if (k == "clear") {
            f = PrinterFaults();
        } else {
            error = "unknown fault: " + k;
            return false;
        }
        if (!ok) {
            error = "bad value for fault " + k;
            return false;
        }
    }
    return true;
}

} // namespace

Printer::Printer(const PrinterSettings& settings) : _settings(settings) {}

bool Printer::apply(const Poco::JSON::Object& object, std::string& error) {
    PrinterSettings& s = _settings;
    try {
        for (const auto& kv : object) {
            const std::string& k = kv.first;
            const Poco::Dynamic::Var& v = kv.second;
            bool ok = true;
            if (k == "name")
                ok = take(v, s.name);
            else if (k == "model")
                ok = take(v, s.model);
            else if (k == "modelNumber")
                ok = take(v, s.modelNumber);
            else if (k == "legacy")
                ok = take(v, s.legacy);
            else if (k == "host")
                ok = take(v, s.host);
            else if (k == "port")
                ok = take(v, s.port) && s.port >= 0 && s.port <= 65535;
            else if (k == "tcp")
                ok = take(v, s.tcp);
            else if (k == "usb")
                ok = take(v, s.usbPath);
            else if (k == "service")
                ok = take(v, s.service);
            else if (k == "serviceState")
                ok = take(v, s.serviceState);
            else if (k == "serial")
                ok = take(v, s.serial);
            else if (k == "firmwareVersion")
                ok = take(v, s.firmwareVersion);
            else if (k == "firmwareChecksum")
                ok = take(v, s.firmwareChecksum);
            else if (k == "lcd")
                ok = take(v, s.lcd);
            else if (k == "lcdVersion")
                ok = take(v, s.lcdVersion);
            else if (k == "lcdChecksum")
                ok = take(v, s.lcdChecksum);
            else if (k == "lcdGraphVersion")
                ok = take(v, s.lcdGraphVersion);
            else if (k == "kitNumber")
                ok = take(v, s.kitNumber);
            else if (k == "zone")
                ok = take(v, s.zone);
            else if (k == "cfg")
                ok = wordOf(v, s.cfg);
            else if (k == "inf")
                ok = wordOf(v, s.inf);
            else if (k == "def")
                ok = wordOf(v, s.def);
            else if (k == "err")
                ok = wordOf(v, s.err);
            else if (k == "ext") {
                auto arr = v.extract<Poco::JSON::Array::Ptr>();
                std::vector<uint32_t> ext;
                for (std::size_t i = 0; ok && i < arr->size(); ++i) {
                    uint32_t w = 0;
                    ok = wordOf(arr->get(i), w);
                    ext.push_back(w);
                }
                ok = ok && ext.size() <= 4;
                if (ok)
                    s.ext = ext;
            } else if (k == "session") {
                int session = 0;
                ok = take(v, session) && session >= 0 && session <= 65535;
                s.session = static_cast<uint16_t>(session);
            } else if (k == "scanner")
                ok = take(v, s.scanner);
            else if (k == "scannerVersion")
                ok = take(v, s.scannerVersion);
            else if (k == "scanParameters")
                ok = take(v, s.scanParameters);
            else if (k == "errorManagement")
                ok = take(v, s.errorManagement);
            else if (k == "totalCards")
                ok = take(v, s.totalCards);
            else if (k == "cardsBeforeWarning")
                ok = take(v, s.cardsBeforeWarning);
            else if (k == "warrantyA")
                ok = take(v, s.warrantyA);
            else if (k == "warrantyB")
                ok = take(v, s.warrantyB);
            else if (k == "lastCleaning")
                ok = take(v, s.lastCleaning);
            else if (k == "regularCleanings")
                ok = take(v, s.regularCleanings);
            else if (k == "advancedCleanings")
                ok = take(v, s.advancedCleanings);
            else if (k == "ribbon")
                ok = take(v, s.ribbon);
            else if (k == "updateMs")
                ok = take(v, s.updateMs) && s.updateMs >= 0;
            else if (k == "restartMs")
                ok = take(v, s.restartMs) && s.restartMs >= 0;
            else if (k == "lcdReturnMs")
                ok = take(v, s.lcdReturnMs) && s.lcdReturnMs >= 0;
            else if (k == "faults") {
                if (!applyFaults(s.faults, *v.extract<Poco::JSON::Object::Ptr>(), error))
                    return false;
            } else {
                error = "unknown setting: " + k;
                return false;
            }
            if (!ok) {
                error = "bad value for " + k;
                return false;
            }
        }
    } catch (const Poco::Exception& e) {
        error = "bad value: " + e.displayText();
        return false;
    }
    return true;
}

Poco::JSON::Object::Ptr Printer::toJson(int64_t now) {
    tick(now);
    const PrinterSettings& s = _settings;
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("name", s.name);
    o->set("model", s.model);
    o->set("modelNumber", s.modelNumber);
    o->set("legacy", s.legacy);
    o->set("host", s.host);
    o->set("port", s.port);
    o->set("usb", s.usbPath);
    o->set("serial", s.serial);
    o->set("firmwareVersion", s.firmwareVersion);
    o->set("firmwareChecksum", s.firmwareChecksum);
    o->set("lcd", s.lcd);
    o->set("lcdVersion", s.lcdVersion);
    o->set("lcdChecksum", s.lcdChecksum);
    const StatusWords w = status(now);
    o->set("cfg", w.cfg);
    o->set("inf", w.inf);
    o->set("def", w.def);
    o->set("err", w.err);
    Poco::JSON::Array::Ptr ext = new Poco::JSON::Array;
    for (uint32_t e : w.ext)
        ext->add(e);
    o->set("ext", ext);
    o->set("session", static_cast<int>(s.session));
    o->set("reachable", reachable(now));
    o->set("updating", updating(now));
    o->set("downloads", _downloads);
    return o;
}

void Printer::tick(int64_t now) {
    if (_pending && _updateUntil != 0 && now >= _updateUntil) {
        // The image is in place when the printer goes down to restart.
        if (_pendingKind == "scanner") {
            _settings.scannerVersion = _pendingVersion;
        } else if (_pendingKind == "lcd") {
            _settings.lcdVersion = _pendingVersion;
            _settings.lcdChecksum = _pendingChecksum;
        } else {
            _settings.firmwareVersion = _pendingVersion;
            _settings.firmwareChecksum = _pendingChecksum;
        }
        _pending = false;
        _updateUntil = 0;
        _offlineUntil = now + _settings.restartMs;
        _settings.session = 0; // a restart forgets the reservation
        if (_settings.faults.neverBack)
            _gone = true;
        if (_settings.lcdReturnMs > 0)
            _lcdBackAt = _offlineUntil + _settings.lcdReturnMs;
    }
    if (_offlineUntil != 0 && now >= _offlineUntil && !_gone)
        _offlineUntil = 0;
}

bool Printer::reachable(int64_t now) {
    tick(now);
    return !_settings.faults.offline && !_gone && _offlineUntil == 0;
}

bool Printer::updating(int64_t now) {
    tick(now);
    return _pending && _updateUntil != 0;
}

bool Printer::lcdPresent(int64_t now) {
    tick(now);
    return _settings.lcd && now >= _lcdBackAt && !updating(now);
}

StatusWords Printer::status(int64_t now) {
    StatusWords w;
    w.cfg = _settings.cfg & ~0x00000200u;
    if (lcdPresent(now))
        w.cfg |= 0x00000200u;
    w.inf = _settings.inf;
    if (updating(now))
        w.inf |= 0x00000002u;
    w.def = _settings.def;
    w.err = _settings.err;
    w.ext = _settings.ext;
    if (_settings.scanner) {
        if (w.ext.empty())
            w.ext.push_back(0);
        w.ext[0] |= 0x02000000u;
    }
    w.session = _settings.session;
    return w;
}

void Printer::startUpdate(const std::string& kind, const std::string& version,
                          const std::string& checksum, int64_t now) {
    _pending = true;
    _pendingKind = kind;
    _pendingVersion = version;
    _pendingChecksum = checksum;
    // A zero update time still goes through the restart.
    _updateUntil = now + (_settings.updateMs > 0 ? _settings.updateMs : 0);
    if (_updateUntil == 0)
        _updateUntil = 1;
    ++_downloads;
    tick(now);
}

void Printer::startRestart(int64_t now) {
    _offlineUntil = now + _settings.restartMs;
    if (_offlineUntil == 0)
        _offlineUntil = 1;
    _settings.session = 0;
    if (_settings.faults.neverBack)
        _gone = true;
}

void Printer::clearPhases() {
    _updateUntil = 0;
    _offlineUntil = 0;
    _gone = false;
    _lcdBackAt = 0;
    _pending = false;
}

} // namespace printersim
