#pragma once

#include "CardState.h"
#include "PrinterSettings.h"
#include "Recorder.h"
#include "StatusBlock.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace printersim {

/// One simulated printer: its settings, its running state (firmware
/// update, restart) and what it received. All members are guarded by
/// mutex(); the Recorder guards itself.
class Printer {
public:
    explicit Printer(const PrinterSettings& settings);

    std::mutex& mutex() { return _mutex; }
    PrinterSettings& settings() { return _settings; }
    Recorder& recorder() { return _recorder; }
    CardState& card() { return _card; }

    /// Changes settings from JSON members (see README); unknown members are
    /// an error. Caller holds mutex().
    bool apply(const Poco::JSON::Object& object, std::string& error);

    /// Settings and running state as JSON. Caller holds mutex().
    Poco::JSON::Object::Ptr toJson(int64_t now);

    /// Advances the firmware update and restart phases. Caller holds mutex().
    void tick(int64_t now);

    /// True when the printer accepts connections now. Caller holds mutex().
    bool reachable(int64_t now);

    /// True while "updating firmware" is reported. Caller holds mutex().
    bool updating(int64_t now);

    /// True when the LCD answers now. Caller holds mutex().
    bool lcdPresent(int64_t now);

    /// The words the printer reports now. Caller holds mutex().
    StatusWords status(int64_t now);

    /// Starts the update that a downloaded image causes. Caller holds mutex().
    void startUpdate(const std::string& kind, const std::string& version,
                     const std::string& checksum, int64_t now);

    /// Starts a restart (off for restartMs). Caller holds mutex().
    void startRestart(int64_t now);

    /// Starts the restart that "Srs" asks for: the printer still answers
    /// for resetDelayMs, then is off for restartMs. Caller holds mutex().
    void startReset(int64_t now);

    /// Stops an update or restart in progress and brings the printer back.
    void clearPhases();

    /// Counters of completed downloads.
    int downloads() const { return _downloads; }

private:
    std::mutex _mutex;
    PrinterSettings _settings;
    Recorder _recorder;
    CardState _card;

    int64_t _updateUntil = 0;  ///< end of "updating firmware"; 0 = none
    int64_t _offlineUntil = 0; ///< end of the restart; 0 = none
    int64_t _resetAt = 0;      ///< a reset goes down here; 0 = none
    bool _gone = false;        ///< never came back
    int64_t _lcdBackAt = 0;    ///< LCD answers again from here
    bool _pending = false;
    std::string _pendingKind, _pendingVersion, _pendingChecksum;
    int _downloads = 0;
};

} // namespace printersim
