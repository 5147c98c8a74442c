/*
 * Keeps one simulated printer's settings and its timed phases. apply checks and copies JSON keys
 * into the settings, and toJson reports them together with live status. Callers pass the current
 * time as now. Deadlines are now plus the matching ...Ms setting, and tick moves due reset, update
 * and restart phases forward. Every query (reachable, updating, lcdPresent, status, toJson) calls
 * tick first, so each answer matches the time given. startUpdate, startReset and startRestart open
 * phases, and clearPhases drops them all.
 */
#include "Printer.h"

#include <Poco/JSON/Array.h>
#include <Poco/NumberParser.h>

#include <cctype>

namespace printersim {

namespace {

/// Reads a 32-bit word given as a number or as a text ("0x200", "512").
bool wordOf(const Poco::Dynamic::Var& v, uint32_t& out) {
    // Texts may be hex with a 0x prefix or decimal: "0x200" and "512" both give 512. Numbers go
    // through Int64 and are cut to 32 bits, so -1 gives 0xFFFFFFFF.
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
        // convert throws before out is assigned, so on failure out keeps its old value.
        out = v.convert<T>();
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

/// Reads a map of fixed reply texts (command or "prefix*" -> text).
bool repliesOf(const Poco::Dynamic::Var& v, std::map<std::string, std::string>& out) {
    // The map is assigned only after every entry passes, so one bad entry leaves the old replies
    // in place.
    auto obj = v.extract<Poco::JSON::Object::Ptr>();
    std::map<std::string, std::string> replies;
    for (const auto& r : *obj) {
        if (r.first.empty() || !r.second.isString())
            return false;
        replies[r.first] = r.second.toString();
    }
    out = replies;
    return true;
}

/// Reads a card path mode: one letter (any, so that a printer can be made
/// to report a letter the library does not know).
bool modeOf(const Poco::Dynamic::Var& v, std::string& out) {
    // The mode must be exactly one printable character other than a space.
    std::string letter;
    if (!take(v, letter) || letter.size() != 1 ||
        !std::isgraph(static_cast<unsigned char>(letter[0])))
        return false;
    out = letter;
    return true;
}

bool tracksOf(const Poco::Dynamic::Var& v, std::string (&tracks)[3]) {
    auto arr = v.extract<Poco::JSON::Array::Ptr>();
    // Up to three tracks; missing ones become empty, and any track longer than kTrackMax fails.
    if (arr->size() > 3)
        return false;
    std::string read[3];
    for (std::size_t i = 0; i < arr->size(); ++i) {
        if (!arr->get(i).isString() || arr->get(i).toString().size() > kTrackMax)
            return false;
        read[i] = arr->get(i).toString();
    }
    for (int i = 0; i < 3; ++i)
        tracks[i] = read[i];
    return true;
}

bool formatsOf(const Poco::Dynamic::Var& v, int (&formats)[3]) {
    auto arr = v.extract<Poco::JSON::Array::Ptr>();
    // Exactly three formats, each from 1 to 7, and they are copied only when all three pass.
    if (arr->size() != 3)
        return false;
    int read[3];
    for (std::size_t i = 0; i < 3; ++i)
        if (!take(arr->get(i), read[i]) || read[i] < 1 || read[i] > 7)
            return false;
    for (int i = 0; i < 3; ++i)
        formats[i] = read[i];
    return true;
}

/// Reads the scanner module's fixed answers: a text (code 1, sent in
/// Base64) or an object {"code": n, "data": "text as it goes"}.
bool scanRepliesOf(const Poco::Dynamic::Var& v, std::map<std::string, ScanReply>& out) {
    auto obj = v.extract<Poco::JSON::Object::Ptr>();
    std::map<std::string, ScanReply> replies;
    for (const auto& r : *obj) {
        ScanReply reply;
        if (r.second.isString()) {
            reply.data = r.second.toString();
        } else {
            auto answer = r.second.extract<Poco::JSON::Object::Ptr>();
            // Each object answer must give a code that converts to reply.code's type, or the whole
            // map is rejected.
            if (!take(answer->get("code"), reply.code))
                return false;
            reply.data = answer->optValue<std::string>("data", "");
            reply.encode = false;
        }
        replies[r.first] = reply;
    }
    out = replies;
    return true;
}

bool applyFaults(PrinterFaults& f, const Poco::JSON::Object& o, std::string& error) {
    // Keys follow the object's iteration order, so "clear" also wipes faults already applied
    // before it in that order.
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
            // A statusFault is kept only if StatusBlock knows it.
            ok = take(v, f.statusFault) && StatusBlock::isKnownFault(f.statusFault);
        } else if (k == "neverBack")
            ok = take(v, f.neverBack);
        else if (k == "dropDownloadAfter")
            ok = take(v, f.dropDownloadAfter);
        else if (k == "refuseSession")
            ok = take(v, f.refuseSession);
        else if (k == "refuseDownload")
            ok = take(v, f.refuseDownload);
        else if (k == "replies")
            ok = repliesOf(v, f.replies);
        else if (k == "clear") {
            // Resets every fault, fixed replies included.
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

Printer::Printer(const PrinterSettings& settings) : _settings(settings) {
    _recorder.keepBytes(settings.recordBytes);
}

// Keys are applied one by one to _settings, so when one fails, the keys before it stay applied.
// Wrong JSON types throw from extract or convert and are caught below.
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
                // At most four words; the list replaces ext only when every word reads.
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
            else if (k == "scanReplies")
                ok = scanRepliesOf(v, s.scanReplies);
            else if (k == "errorManagement")
                ok = take(v, s.errorManagement);
            else if (k == "insertionMode")
                ok = modeOf(v, s.insertionMode);
            else if (k == "ejectionMode")
                ok = modeOf(v, s.ejectionMode);
            else if (k == "rejectionMode")
                ok = modeOf(v, s.rejectionMode);
            else if (k == "coercivity")
                ok = take(v, s.coercivity) && s.coercivity.size() <= 1;
            else if (k == "trackFormats")
                ok = formatsOf(v, s.trackFormats);
            else if (k == "tracks")
                ok = tracksOf(v, s.tracks);
            else if (k == "replies")
                ok = repliesOf(v, s.faults.replies);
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
            else if (k == "resetDelayMs")
                ok = take(v, s.resetDelayMs) && s.resetDelayMs >= 0;
            else if (k == "lcdReturnMs")
                ok = take(v, s.lcdReturnMs) && s.lcdReturnMs >= 0;
            else if (k == "recordBytes") {
                ok = take(v, s.recordBytes);
                // The recorder takes the new byte limit at once, not only at construction.
                _recorder.keepBytes(s.recordBytes);
            } else if (k == "faults") {
                // Merged into the current faults; only keys present change.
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

// cfg, inf and ext come from status(now), not from the raw settings, so they include the live
// bits.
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
    o->set("errorManagement", s.errorManagement);
    o->set("insertionMode", s.insertionMode);
    o->set("ejectionMode", s.ejectionMode);
    o->set("rejectionMode", s.rejectionMode);
    o->set("coercivity", s.coercivity);
    Poco::JSON::Array::Ptr formats = new Poco::JSON::Array;
    Poco::JSON::Array::Ptr tracks = new Poco::JSON::Array;
    for (int i = 0; i < 3; ++i) {
        formats->add(s.trackFormats[i]);
        tracks->add(s.tracks[i]);
    }
    o->set("trackFormats", formats);
    o->set("tracks", tracks);
    o->set("lastMove", _card.lastMove);
    o->set("moves", _card.moves);
    o->set("magneticReads", _card.magneticReads);
    o->set("magneticWrites", _card.magneticWrites);
    o->set("resets", _card.resets);
    o->set("reachable", reachable(now));
    o->set("updating", updating(now));
    o->set("downloads", _downloads);
    return o;
}

void Printer::tick(int64_t now) {
    // The restart is started at the scheduled time, not at now: with _resetAt 1000, restartMs 500
    // and a tick at 1200, the printer is offline until 1500.
    if (_resetAt != 0 && now >= _resetAt) {
        const int64_t at = _resetAt;
        _resetAt = 0;
        startRestart(at);
    }
    // Any pending kind other than "scanner" or "lcd" installs as the main firmware.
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
        // This offline window runs from the tick's now, not from _updateUntil.
        _offlineUntil = now + _settings.restartMs;
        _settings.session = 0; // a restart forgets the reservation
        if (_settings.faults.neverBack)
            _gone = true;
        // The LCD comes back lcdReturnMs after the restart window ends.
        if (_settings.lcdReturnMs > 0)
            _lcdBackAt = _offlineUntil + _settings.lcdReturnMs;
    }
    // With neverBack, _gone keeps _offlineUntil set, so the printer stays unreachable.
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
    // lcdPresent calls updating, which ticks again; neither the LCD nor its bit shows while an
    // update is pending.
    return _settings.lcd && now >= _lcdBackAt && !updating(now);
}

StatusWords Printer::status(int64_t now) {
    StatusWords w;
    // Bit 0x200 of cfg never comes from the settings; it is set only when lcdPresent says so.
    w.cfg = _settings.cfg & ~0x00000200u;
    if (lcdPresent(now))
        w.cfg |= 0x00000200u;
    w.inf = _settings.inf;
    if (updating(now))
        w.inf |= 0x00000002u;
    w.def = _settings.def;
    w.err = _settings.err;
    w.ext = _settings.ext;
    // A scanner sets bit 0x02000000 in the first ext word, adding a zero word when ext is empty.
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
    // 0 means no update, so a zero deadline (now 0, no update time) becomes 1.
    if (_updateUntil == 0)
        _updateUntil = 1;
    ++_downloads;
    // Ticking at once lets a zero-time update finish at once: with updateMs 0 and now 5000, the
    // version is installed and the printer is offline until 5000 + restartMs.
    tick(now);
}

void Printer::startRestart(int64_t now) {
    _offlineUntil = now + _settings.restartMs;
    // 0 would mean not offline, so a zero end becomes 1.
    if (_offlineUntil == 0)
        _offlineUntil = 1;
    _settings.session = 0;
    // A restart drops the session and the card buffers.
    _card.clearBuffers();
    if (_settings.faults.neverBack)
        _gone = true;
}

void Printer::startReset(int64_t now) {
    ++_card.resets;
    // With a delay, tick starts the restart once _resetAt is reached.
    if (_settings.resetDelayMs > 0)
        _resetAt = now + _settings.resetDelayMs;
    else
        startRestart(now);
}

// Drops a pending update without installing it and clears _gone, so a neverBack printer becomes
// reachable again.
void Printer::clearPhases() {
    _resetAt = 0;
    _updateUntil = 0;
    _offlineUntil = 0;
    _gone = false;
    _lcdBackAt = 0;
    _pending = false;
}

} // namespace printersim
