/*
 * Maps printer states between numbers and names. Two constant tables hold the four major states
 * and the minor states, and each minor row names the major state it falls under. Every lookup is a
 * linear scan that returns the first matching row. The accessors hand out the tables themselves
 * together with their counts. Unknown input gets a neutral answer: MajorOff for the major of a
 * minor, an empty string for a name, or 0 for a value looked up by name.
 */
#include "io/StateNames.h"

#include "io/ModelCatalogue.h"

#include <iterator>

namespace qorvan {

namespace {

// Immutable and constant-initialised: ready before any code runs and safe to
// read from every thread.
constexpr MajorStateEntry kMajorStates[] = {
    {MajorOff, "OFF"},
    {MajorReady, "READY"},
    {MajorWarning, "WARNING"},
    {MajorError, "ERROR"},
};

// Each row gives a minor state, its name and the major state it implies. The major comes from this
// column, not from the name's prefix: INF_SLEEP_MODE_FULL is MajorOff, INF_WRONG_ZONE_EXPIRED is
// MajorError and ERR_BAD_RIBBON is MajorWarning. Lookups by number or by name return the first
// matching row, so a later row sharing a value or name with an earlier one is never found.
constexpr MinorStateEntry kMinorStates[] = {
    {MinorPrinterUnknown, "PRINTER_UNKNOWN", MajorOff},
    {MinorPrinterOffline, "PRINTER_OFFLINE", MajorOff},
    {MinorPrinterSupervisionUninitialized, "PRINTER_SUPERVISION_UNINITIALIZED", MajorOff},
    {MinorPrinterSupervisionInitializing, "PRINTER_SUPERVISION_INITIALIZING", MajorOff},
    {MinorPrinterStatusDisabled, "PRINTER_STATUS_DISABLED", MajorOff},
    {MinorPrinterNotSupervised, "PRINTER_NOT_SUPERVISED", MajorOff},
    {MinorPrinterReady, "PRINTER_READY", MajorReady},
    {MinorBusy, "BUSY", MajorWarning},
    {MinorInternalerror, "INTERNALERROR", MajorError},
    {MinorInfLamiCleaningRunning, "INF_LAMI_CLEANING_RUNNING", MajorReady},
    {MinorInfLamiTempNotReady, "INF_LAMI_TEMP_NOT_READY", MajorWarning},
    {MinorInfLamiUpdatingFirmware, "INF_LAMI_UPDATING_FIRMWARE", MajorReady},
    {MinorInfLaminateLow, "INF_LAMINATE_LOW", MajorReady},
    {MinorInfLaminateUnknown, "INF_LAMINATE_UNKNOWN", MajorWarning},
    {MinorInfLaminatingRunning, "INF_LAMINATING_RUNNING", MajorReady},
    {MinorDefLamiCoverOpen, "DEF_LAMI_COVER_OPEN", MajorWarning},
    {MinorDefLamiHopperFull, "DEF_LAMI_HOPPER_FULL", MajorWarning},
    {MinorDefLaminateEnd, "DEF_LAMINATE_END", MajorWarning},
    {MinorDefLaminateUnsupported, "DEF_LAMINATE_UNSUPPORTED", MajorWarning},
    {MinorDefNoLaminate, "DEF_NO_LAMINATE", MajorWarning},
    {MinorErrLamiCoverOpen, "ERR_LAMI_COVER_OPEN", MajorError},
    {MinorErrLamiMechanical, "ERR_LAMI_MECHANICAL", MajorError},
    {MinorErrLamiTemperature, "ERR_LAMI_TEMPERATURE", MajorError},
    {MinorErrLaminate, "ERR_LAMINATE", MajorError},
    {MinorErrLaminateEnd, "ERR_LAMINATE_END", MajorError},
    {MinorCfgExtendedResolution, "CFG_EXTENDED_RESOLUTION", MajorWarning},
    {MinorCfgFlip, "CFG_FLIP", MajorWarning},
    {MinorCfgMagnetic, "CFG_MAGNETIC", MajorWarning},
    {MinorInfClean2ndPass, "INF_CLEAN_2ND_PASS", MajorReady},
    {MinorInfCleanLastOutwarranty, "INF_CLEAN_LAST_OUTWARRANTY", MajorWarning},
    {MinorInfCleaning, "INF_CLEANING", MajorReady},
    {MinorInfCleaningAdvanced, "INF_CLEANING_ADVANCED", MajorWarning},
    {MinorInfCleaningRequired, "INF_CLEANING_REQUIRED", MajorWarning},
    {MinorInfCleaningRunning, "INF_CLEANING_RUNNING", MajorReady},
    {MinorInfClearLow, "INF_CLEAR_LOW", MajorWarning},
    {MinorInfClearUnknown, "INF_CLEAR_UNKNOWN", MajorWarning},
    {MinorInfEncodingRunning, "INF_ENCODING_RUNNING", MajorReady},
    {MinorInfFeederNearEmpty, "INF_FEEDER_NEAR_EMPTY", MajorWarning},
    {MinorInfPrintingRunning, "INF_PRINTING_RUNNING", MajorReady},
    {MinorInfRibbonLow, "INF_RIBBON_LOW", MajorWarning},
    {MinorInfSleepMode, "INF_SLEEP_MODE", MajorReady},
    {MinorInfSleepModeFull, "INF_SLEEP_MODE_FULL", MajorOff},
    {MinorInfUnknownRibbon1, "INF_UNKNOWN_RIBBON1", MajorWarning},
    {MinorInfUnknownRibbon2, "INF_UNKNOWN_RIBBON2", MajorWarning},
    {MinorInfUpdatingFirmware, "INF_UPDATING_FIRMWARE", MajorReady},
    {MinorInfWrongZoneAlert, "INF_WRONG_ZONE_ALERT", MajorWarning},
    {MinorInfWrongZoneClear, "INF_WRONG_ZONE_CLEAR", MajorWarning},
    {MinorInfWrongZoneClearAlert, "INF_WRONG_ZONE_CLEAR_ALERT", MajorWarning},
    {MinorInfWrongZoneClearExpired, "INF_WRONG_ZONE_CLEAR_EXPIRED", MajorError},
    {MinorInfWrongZoneRibbon, "INF_WRONG_ZONE_RIBBON", MajorWarning},
    {MinorInfWrongZoneExpired, "INF_WRONG_ZONE_EXPIRED", MajorError},
    {MinorDefCardOnEject, "DEF_CARD_ON_EJECT", MajorWarning},
    {MinorDefClearEnded, "DEF_CLEAR_ENDED", MajorWarning},
    {MinorDefClearUnsupported, "DEF_CLEAR_UNSUPPORTED", MajorWarning},
    {MinorDefCooling, "DEF_COOLING", MajorWarning},
    {MinorDefCoverOpen, "DEF_COVER_OPEN", MajorWarning},
    {MinorDefFeederEmpty, "DEF_FEEDER_EMPTY", MajorWarning},
    {MinorDefHopperFull, "DEF_HOPPER_FULL", MajorWarning},
    {MinorDefNoClear, "DEF_NO_CLEAR", MajorWarning},
    {MinorDefNoRibbon, "DEF_NO_RIBBON", MajorWarning},
    {MinorDefPowerSupply, "DEF_POWER_SUPPLY", MajorWarning},
    {MinorDefPrinterLocked, "DEF_PRINTER_LOCKED", MajorWarning},
    {MinorDefReceptacleOpen, "DEF_RECEPTACLE_OPEN", MajorWarning},
    {MinorDefRejectBoxCoverOpen, "DEF_REJECT_BOX_COVER_OPEN", MajorWarning},
    {MinorDefRejectBoxFull, "DEF_REJECT_BOX_FULL", MajorWarning},
    {MinorDefRemoveRibbon, "DEF_REMOVE_RIBBON", MajorWarning},
    {MinorDefRetTempNotReady, "DEF_RET_TEMP_NOT_READY", MajorWarning},
    {MinorDefRibbonEnded, "DEF_RIBBON_ENDED", MajorWarning},
    {MinorDefUnsupportedRibbon, "DEF_UNSUPPORTED_RIBBON", MajorWarning},
    {MinorDefWaitCard, "DEF_WAIT_CARD", MajorWarning},
    {MinorErrBadClear, "ERR_BAD_CLEAR", MajorWarning},
    {MinorErrBadRibbon, "ERR_BAD_RIBBON", MajorWarning},
    {MinorErrBlankTrack, "ERR_BLANK_TRACK", MajorError},
    {MinorErrClearEnded, "ERR_CLEAR_ENDED", MajorError},
    {MinorErrClearError, "ERR_CLEAR_ERROR", MajorError},
    {MinorErrCoverOpen, "ERR_COVER_OPEN", MajorError},
    {MinorErrFeature, "ERR_FEATURE", MajorError},
    {MinorErrFeederEmpty, "ERR_FEEDER_EMPTY", MajorError},
    {MinorErrFeederError, "ERR_FEEDER_ERROR", MajorError},
    {MinorErrHeadTemp, "ERR_HEAD_TEMP", MajorError},
    {MinorErrHopperFull, "ERR_HOPPER_FULL", MajorError},
    {MinorErrMagneticData, "ERR_MAGNETIC_DATA", MajorError},
    {MinorErrMechanical, "ERR_MECHANICAL", MajorError},
    {MinorErrNoOption, "ERR_NO_OPTION", MajorError},
    {MinorErrReadMagnetic, "ERR_READ_MAGNETIC", MajorError},
    {MinorErrRejectBoxFull, "ERR_REJECT_BOX_FULL", MajorError},
    {MinorErrRejectBoxCoverOpen, "ERR_REJECT_BOX_COVER_OPEN", MajorError},
    {MinorErrRetTemperature, "ERR_RET_TEMPERATURE", MajorError},
    {MinorErrRibbonEnded, "ERR_RIBBON_ENDED", MajorError},
    {MinorErrRibbonError, "ERR_RIBBON_ERROR", MajorError},
    {MinorErrWriteMagnetic, "ERR_WRITE_MAGNETIC", MajorError},
    {MinorSarentaDefFeederEmpty, "SARENTA_DEF_FEEDER_EMPTY", MajorWarning},
    {MinorSarentaErrFeederEmpty, "SARENTA_ERR_FEEDER_EMPTY", MajorError},
    {MinorSarentaDefCoverOpen, "SARENTA_DEF_COVER_OPEN", MajorWarning},
    {MinorSarentaErrCoverOpen, "SARENTA_ERR_COVER_OPEN", MajorError},
    {MinorSarentaDefTempToolow, "SARENTA_DEF_TEMP_TOOLOW", MajorWarning},
    {MinorSarentaDefRibbonEnded, "SARENTA_DEF_RIBBON_ENDED", MajorWarning},
    {MinorSarentaErrRibbonEnded, "SARENTA_ERR_RIBBON_ENDED", MajorError},
    {MinorSarentaDefRibbonError, "SARENTA_DEF_RIBBON_ERROR", MajorWarning},
    {MinorSarentaErrRibbonError, "SARENTA_ERR_RIBBON_ERROR", MajorError},
    {MinorSarentaDefFilmEnded, "SARENTA_DEF_FILM_ENDED", MajorWarning},
    {MinorSarentaErrFilmEnded, "SARENTA_ERR_FILM_ENDED", MajorError},
    {MinorSarentaDefFilmError, "SARENTA_DEF_FILM_ERROR", MajorWarning},
    {MinorSarentaErrFilmError, "SARENTA_ERR_FILM_ERROR", MajorError},
    {MinorSarentaDefRibbonFilmEnded, "SARENTA_DEF_RIBBON_FILM_ENDED", MajorWarning},
    {MinorSarentaErrRibbonFilmEnded, "SARENTA_ERR_RIBBON_FILM_ENDED", MajorError},
    {MinorSarentaErrCardJam, "SARENTA_ERR_CARD_JAM", MajorError},
    {MinorSarentaErrServiceCall, "SARENTA_ERR_SERVICE_CALL", MajorError},
    {MinorSarentaErrReadMagnetic, "SARENTA_ERR_READ_MAGNETIC", MajorError},
    {MinorSarentaErrWriteMagnetic, "SARENTA_ERR_WRITE_MAGNETIC", MajorError},
    {MinorSarentaErrIcError, "SARENTA_ERR_IC_ERROR", MajorError},
    {MinorSarentaInfUnknownRibbon, "SARENTA_INF_UNKNOWN_RIBBON", MajorWarning},
    {MinorSarentaErrManualRequired, "SARENTA_ERR_MANUAL_REQUIRED", MajorError},
    {MinorSarentaOptMagnetic, "SARENTA_OPT_MAGNETIC", MajorWarning},
    {MinorSarentaOptMagneticJis2, "SARENTA_OPT_MAGNETIC_JIS2", MajorWarning},
};

// Returns a pointer into the static table, valid for the whole run, or null when no row has the
// value.
const MinorStateEntry* findMinor(int32_t minor) {
    // Only the value column is compared; the major column plays no part in finding a row.
    for (const MinorStateEntry& entry : kMinorStates) {
        if (entry.value == minor)
            return &entry;
    }
    return nullptr;
}

} // namespace

// Hands out the table itself. The array has no end marker, so callers must stay below
// minorStateCount() when indexing.
const MinorStateEntry* minorStates() {
    return kMinorStates;
}

// std::size counts the rows at compile time, so the count follows the table when rows are added or
// removed.
std::size_t minorStateCount() {
    return std::size(kMinorStates);
}

// Same contract as minorStates, for the major rows.
const MajorStateEntry* majorStates() {
    return kMajorStates;
}

// Counts the major rows, which is four with the table as it stands.
std::size_t majorStateCount() {
    return std::size(kMajorStates);
}

// An unknown minor falls back to MajorOff, so this result alone cannot tell it apart from a known
// minor that maps to MajorOff.
int32_t majorOfMinor(int32_t minor) {
    const MinorStateEntry* entry = findMinor(minor);
    // The found row's major column is the answer. For example, MinorDefCoverOpen gives
    // MajorWarning and MinorErrCoverOpen gives MajorError.
    return entry ? entry->major : MajorOff;
}

std::string minorStateName(int32_t minor) {
    const MinorStateEntry* entry = findMinor(minor);
    // entry->name is a const char*, so the conditional builds a std::string in both branches; an
    // unknown minor gets an empty one.
    return entry ? entry->name : std::string();
}

// Example: MajorWarning gives "WARNING"; a value outside the major rows gives an empty string.
std::string majorStateName(int32_t major) {
    // The major table is scanned directly. It has no major column, only a value and a name.
    for (const MajorStateEntry& entry : kMajorStates) {
        if (entry.value == major)
            return entry.name;
    }
    return std::string();
}

// Names are compared through sameModelName, and a result of 0 counts as a match; the first
// matching row's value is returned.
int32_t minorStateFromName(const std::string& name) {
    for (const MinorStateEntry& entry : kMinorStates) {
        // sameModelName receives the table's name first and the caller's text second.
        if (sameModelName(entry.name, name) == 0)
            return entry.value;
    }
    // No row matched, so the answer is 0.
    return 0;
}

// Scans the major rows the same way as minorStateFromName does the minor rows, returning 0 when
// none matches.
int32_t majorStateFromName(const std::string& name) {
    for (const MajorStateEntry& entry : kMajorStates) {
        if (sameModelName(entry.name, name) == 0)
            return entry.value;
    }
    return 0;
}

} // namespace qorvan
