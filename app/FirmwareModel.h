#pragma once

#include <QMetaType>
#include <QString>

/// The result of one printer's detection: its state and the raw replies
/// to the version and checksum commands (empty when not asked).
struct FirmwareModel {
    /// 0 up to date; 1 offline; 2 printer firmware outdated; 3 LCD firmware
    /// outdated; 4 both outdated.
    qint32 state = 1;
    QString firmwareVersion;
    QString firmwareChecksum;
    QString lcdVersion;
    QString lcdChecksum;
};

Q_DECLARE_METATYPE(FirmwareModel)
