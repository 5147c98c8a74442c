#pragma once

#include "UpdateLimits.h"

#include <QString>

class PendingUpdates;

/// The firmware update of one printer: writes the LCD-panel and/or printer
/// firmware that lie beside the tool, waits until the printer is back and
/// checks the versions it then reports.
class FirmwareUpdate {
public:
    /// File names of the images, appended to the application directory.
    static const char* const kPrinterFile;
    static const char* const kLcdFile;

    /// Updates the printer (on a pool thread): kind 2 printer firmware, 3 LCD
    /// firmware, 4 both (LCD first). Returns 0 when every written firmware
    /// was verified, 1 otherwise; name leaves pending before the return.
    /// Every wait is bounded by limits; one that runs out is a failure.
    static int updatePrinter(const QString& name, int kind, const QString& applicationDirectory,
                             const UpdateLimits& limits, PendingUpdates& pending);
};
