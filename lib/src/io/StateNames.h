#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qorvan {

/// Major device states: the condensed condition of a printer.
enum MajorState : int32_t {
    MajorOff = 0,
    MajorReady = 1,
    MajorWarning = 2,
    MajorError = 3,
};

/// Minor device states. The values are stable identifiers; the names in the
/// table (StateNames.cpp) are also the texts in which the print service
/// reports states. Value 7 is not used.
enum MinorState : int32_t {
    MinorPrinterUnknown = 0,
    MinorPrinterOffline = 1,
    MinorPrinterSupervisionUninitialized = 2,
    MinorPrinterSupervisionInitializing = 3,
    MinorPrinterStatusDisabled = 4,
    MinorPrinterNotSupervised = 5,
    MinorPrinterReady = 6,
    MinorBusy = 8,
    MinorInternalerror = 9,
    MinorInfLamiCleaningRunning = 10,
    MinorInfLamiTempNotReady = 11,
    MinorInfLamiUpdatingFirmware = 12,
    MinorInfLaminateLow = 13,
    MinorInfLaminateUnknown = 14,
    MinorInfLaminatingRunning = 15,
    MinorDefLamiCoverOpen = 16,
    MinorDefLamiHopperFull = 17,
    MinorDefLaminateEnd = 18,
    MinorDefLaminateUnsupported = 19,
    MinorDefNoLaminate = 20,
    MinorErrLamiCoverOpen = 21,
    MinorErrLamiMechanical = 22,
    MinorErrLamiTemperature = 23,
    MinorErrLaminate = 24,
    MinorErrLaminateEnd = 25,
    MinorCfgExtendedResolution = 26,
    MinorCfgFlip = 27,
    MinorCfgMagnetic = 28,
    MinorInfClean2ndPass = 29,
    MinorInfCleanLastOutwarranty = 30,
    MinorInfCleaning = 31,
    MinorInfCleaningAdvanced = 32,
    MinorInfCleaningRequired = 33,
    MinorInfCleaningRunning = 34,
    MinorInfClearLow = 35,
    MinorInfClearUnknown = 36,
    MinorInfEncodingRunning = 37,
    MinorInfFeederNearEmpty = 38,
    MinorInfPrintingRunning = 39,
    MinorInfRibbonLow = 40,
    MinorInfSleepMode = 41,
    MinorInfSleepModeFull = 42,
    MinorInfUnknownRibbon1 = 43,
    MinorInfUnknownRibbon2 = 44,
    MinorInfUpdatingFirmware = 45,
    MinorInfWrongZoneAlert = 46,
    MinorInfWrongZoneClear = 47,
    MinorInfWrongZoneClearAlert = 48,
    MinorInfWrongZoneClearExpired = 49,
    MinorInfWrongZoneRibbon = 50,
    MinorInfWrongZoneExpired = 51,
    MinorDefCardOnEject = 52,
    MinorDefClearEnded = 53,
    MinorDefClearUnsupported = 54,
    MinorDefCooling = 55,
    MinorDefCoverOpen = 56,
    MinorDefFeederEmpty = 57,
    MinorDefHopperFull = 58,
    MinorDefNoClear = 59,
    MinorDefNoRibbon = 60,
    MinorDefPowerSupply = 61,
    MinorDefPrinterLocked = 62,
    MinorDefReceptacleOpen = 63,
    MinorDefRejectBoxCoverOpen = 64,
    MinorDefRejectBoxFull = 65,
    MinorDefRemoveRibbon = 66,
    MinorDefRetTempNotReady = 67,
    MinorDefRibbonEnded = 68,
    MinorDefUnsupportedRibbon = 69,
    MinorDefWaitCard = 70,
    MinorErrBadClear = 71,
    MinorErrBadRibbon = 72,
    MinorErrBlankTrack = 73,
    MinorErrClearEnded = 74,
    MinorErrClearError = 75,
    MinorErrCoverOpen = 76,
    MinorErrFeature = 77,
    MinorErrFeederEmpty = 78,
    MinorErrFeederError = 79,
    MinorErrHeadTemp = 80,
    MinorErrHopperFull = 81,
    MinorErrMagneticData = 82,
    MinorErrMechanical = 83,
    MinorErrNoOption = 84,
    MinorErrReadMagnetic = 85,
    MinorErrRejectBoxFull = 86,
    MinorErrRejectBoxCoverOpen = 87,
    MinorErrRetTemperature = 88,
    MinorErrRibbonEnded = 89,
    MinorErrRibbonError = 90,
    MinorErrWriteMagnetic = 91,
    MinorSarentaDefFeederEmpty = 92,
    MinorSarentaErrFeederEmpty = 93,
    MinorSarentaDefCoverOpen = 94,
    MinorSarentaErrCoverOpen = 95,
    MinorSarentaDefTempToolow = 96,
    MinorSarentaDefRibbonEnded = 97,
    MinorSarentaErrRibbonEnded = 98,
    MinorSarentaDefRibbonError = 99,
    MinorSarentaErrRibbonError = 100,
    MinorSarentaDefFilmEnded = 101,
    MinorSarentaErrFilmEnded = 102,
    MinorSarentaDefFilmError = 103,
    MinorSarentaErrFilmError = 104,
    MinorSarentaDefRibbonFilmEnded = 105,
    MinorSarentaErrRibbonFilmEnded = 106,
    MinorSarentaErrCardJam = 107,
    MinorSarentaErrServiceCall = 108,
    MinorSarentaErrReadMagnetic = 109,
    MinorSarentaErrWriteMagnetic = 110,
    MinorSarentaErrIcError = 111,
    MinorSarentaInfUnknownRibbon = 112,
    MinorSarentaErrManualRequired = 113,
    MinorSarentaOptMagnetic = 114,
    MinorSarentaOptMagneticJis2 = 115,
};

/// One row of the minor state table.
struct MinorStateEntry {
    int32_t value;
    const char* name;
    int32_t major;
};

/// One row of the major state table.
struct MajorStateEntry {
    int32_t value;
    const char* name;
};

/// The minor state table (115 rows in ascending value) and its size.
const MinorStateEntry* minorStates();
std::size_t minorStateCount();

/// The major state table (4 rows) and its size.
const MajorStateEntry* majorStates();
std::size_t majorStateCount();

/// The major state of a minor state; 0 (OFF) for a value outside the table.
int32_t majorOfMinor(int32_t minor);

/// The name of a minor or major state; empty for a value outside the table.
std::string minorStateName(int32_t minor);
std::string majorStateName(int32_t major);

/// The minor or major state of a name, compared as model names are (ASCII
/// case ignored, "_" and " " alike); 0 when no name matches.
int32_t minorStateFromName(const std::string& name);
int32_t majorStateFromName(const std::string& name);

} // namespace qorvan
