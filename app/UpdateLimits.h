#pragma once

/// The time limits of a firmware update's waits, in milliseconds.
///
/// After a download the library itself waits (up to 240 s) until the
/// printer answers again; the waits below follow that and cover a printer
/// that restarts its panel or finishes its start-up slowly. A wait that runs
/// out ends the update as a failure.
struct UpdateLimits {
    /// Pause between two looks at the printer.
    int pauseMs = 1000;
    /// The LCD panel answers before its firmware is written.
    int lcdAnswerMs = 60000;
    /// The LCD panel is reported present again after its download.
    int lcdBackMs = 180000;
    /// The printer answers with its serial number again after its download.
    int sameSerialMs = 180000;
    /// No session is held on the printer any more.
    int sessionFreeMs = 120000;
};
