#pragma once

#include "FirmwareModel.h"

#include <QString>

/// The detection of one printer: is it reachable, and are its printer and
/// LCD-panel firmware the versions this tool carries?
class PrinterDetection {
public:
    static const char* const kFirmwareVersion;
    static const char* const kFirmwareChecksum;
    static const char* const kLcdVersion;
    static const char* const kLcdChecksum;

    /// Asks the printer (on a pool thread) and returns its model. A printer
    /// whose version or checksum exchange fails, or brings only white space,
    /// counts as offline: its state is unknown. The page queues an outdated
    /// printer when it shows the result.
    static FirmwareModel detectPrinter(const QString& name);

    /// True when the trimmed reply occurs within the reference text.
    static bool matches(const QString& reply, const char* reference);
};
