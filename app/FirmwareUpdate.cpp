#include "FirmwareUpdate.h"

#include "PendingUpdates.h"
#include "PrinterDetection.h"
#include "PrinterHandle.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

const char* const FirmwareUpdate::kPrinterFile = "/Printer.firm";
const char* const FirmwareUpdate::kLcdFile = "/LCD.lcdfirm";

namespace {

/// Serial numbers this short are read again: the printer is still starting.
constexpr int kShortSerial = 6;
constexpr int kSerialReads = 5;
/// Shortest version or checksum a verified printer firmware reports.
constexpr int kShortestReply = 4;

/// Removes the printer from the queue whichever way the update ends.
class QueueExit {
public:
    QueueExit(PendingUpdates& pending, const QString& name) : _pending(pending), _name(name) {}
    ~QueueExit() { _pending.remove(_name); }

private:
    PendingUpdates& _pending;
    const QString& _name;
};

/// Pauses and calls look again until it returns true; false once limitMs
/// have passed without it.
bool retryUntil(int limitMs, int pauseMs, const std::function<bool()>& look) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < limitMs) {
        QThread::msleep(static_cast<unsigned long>(pauseMs));
        if (look())
            return true;
    }
    return false;
}

/// A reply that was received, is not blank and, trimmed, occurs within the
/// reference.
bool verified(int n, const QString& reply, const char* reference) {
    return n > 0 && !reply.trimmed().isEmpty() && PrinterDetection::matches(reply, reference);
}

/// A serial number that can tell this printer from another one.
bool readable(const QString& serial) {
    return !serial.trimmed().isEmpty();
}

int updateLcd(PrinterHandle& printer, const QString& name, const QString& lcdFile,
              const UpdateLimits& limits) {
    QString reply;
    const auto lcdAnswers = [&]() { return printer.command("Clcd;Rfv", reply) > 0; };
    const bool answering =
        lcdAnswers() || retryUntil(limits.lcdAnswerMs, limits.pauseMs, lcdAnswers);
    if (!answering) {
        qWarning() << name << "=> LCD not answering";
        return 1;
    }

    qInfo() << name << "Updating LCD version" << PrinterDetection::kLcdVersion << "checksum"
            << PrinterDetection::kLcdChecksum;
    // The download's own result is not looked at: the versions read
    // afterwards decide.
    printer.firmwareUpdate(lcdFile);

    if (!printer.open()) {
        qWarning() << name << "=> Printer not found after the download";
        return 1;
    }
    const auto lcdPresent = [&]() {
        qorvan_status_t status{};
        return printer.status(status) && (status.cfg & QORVAN_CFG_LCD) != 0;
    };
    const bool lcdBack = lcdPresent() || retryUntil(limits.lcdBackMs, limits.pauseMs, lcdPresent);
    if (!lcdBack) {
        qWarning() << name << "=> LCD not back after the download";
        return 1;
    }

    int n = printer.command("Clcd;Rfv", reply);
    {
        QDebug line = qInfo();
        line << name << "=> LCD current version :";
        line.noquote() << reply;
    }
    if (!verified(n, reply, PrinterDetection::kLcdVersion)) {
        qWarning() << name << "=> LCD updated ERROR";
        return 1;
    }
    n = printer.command("Clcd;Rck", reply);
    {
        QDebug line = qInfo();
        line << name << "=> LCD current checksum :";
        line.noquote() << reply;
    }
    if (!verified(n, reply, PrinterDetection::kLcdChecksum)) {
        qWarning() << name << "=> LCD updated ERROR";
        return 1;
    }
    qInfo() << name << "=> LCD updated";
    return 0;
}

int updateFirmware(PrinterHandle& printer, const QString& name, const QString& serial,
                   const QString& printerFile, const UpdateLimits& limits) {
    qInfo() << name << "Updating firmware version" << PrinterDetection::kFirmwareVersion
            << "checksum" << PrinterDetection::kFirmwareChecksum;
    if (printer.firmwareUpdate(printerFile) != 0) {
        qWarning() << name << "Error updating firmware";
        return 1;
    }

    if (!printer.open()) {
        qWarning() << name << "=> Printer not found after the download";
        return 1;
    }

    // The same printer is back: it answers with the serial number read
    // before the download (a failed read never counts as the same).
    QString again;
    bool same = printer.command("Rsn", again) > 0 && readable(again) && again == serial;
    qInfo() << name << "[tmp] serialNumber" << again;
    const bool back =
        same || retryUntil(limits.sameSerialMs, limits.pauseMs, [&]() {
            same = printer.command("Rsn", again) > 0 && readable(again) && again == serial;
            qInfo() << name << "[tmp] serialNumber" << again << "r = " << same;
            return same;
        });
    if (!back) {
        qWarning() << name << "=> Printer not back after the download";
        return 1;
    }

    // The printer is free: no session is held on it any more.
    QString sid;
    bool free = printer.command("Rsid", sid) > 0 && sid.trimmed() == QLatin1String("0");
    const bool released =
        free || retryUntil(limits.sessionFreeMs, limits.pauseMs, [&]() {
            free = printer.command("Rsid", sid) > 0 && sid.trimmed() == QLatin1String("0");
            qInfo() << name << "[tmp] rsid" << sid << "r = " << free;
            return free;
        });
    if (!released) {
        qWarning() << name << "=> Printer still busy after the download";
        return 1;
    }

    QString version;
    const int versionLength = printer.command("Rfv", version);
    const bool versionContained =
        PrinterDetection::matches(version, PrinterDetection::kFirmwareVersion);
    {
        QDebug line = qInfo();
        line << name << "=> Firmware current version :";
        line.noquote() << version;
    }
    qDebug() << name << "   > fw=" << version.trimmed();
    qDebug() << name << "   > FIRMWARE_VERSION=2126";
    qDebug() << name << "   > contains? " << versionContained;
    // A blank reply is found within every reference: it never verifies.
    bool accepted = version.size() >= kShortestReply &&
                    verified(versionLength, version, PrinterDetection::kFirmwareVersion);
    if (accepted) {
        QString checksum;
        const int checksumLength = printer.command("Rck", checksum);
        {
            QDebug line = qInfo();
            line << name << "=> Firmware current checksum :";
            line.noquote() << checksum;
        }
        accepted = checksum.size() >= kShortestReply &&
                   verified(checksumLength, checksum, PrinterDetection::kFirmwareChecksum);
    }
    if (!accepted) {
        qWarning() << name << "=> Firmware updated ERROR";
        return 1;
    }
    qInfo() << name << "=> Firmware updated";
    return 0;
}

} // namespace

int FirmwareUpdate::updatePrinter(const QString& name, int kind,
                                  const QString& applicationDirectory, const UpdateLimits& limits,
                                  PendingUpdates& pending) {
    const QueueExit exit(pending, name);
    qInfo() << name << "------"
            << "Start updating firmware"
            << "------";

    PrinterHandle printer(name);
    if (!printer.open())
        return 1;

    QString serial = printer.reply("Rsn");
    for (int pass = 0; pass < kSerialReads; ++pass) {
        qDebug() << name << "Serial number" << serial;
        if (serial.size() <= kShortSerial) {
            QThread::msleep(static_cast<unsigned long>(limits.pauseMs));
            serial = printer.reply("Rsn");
        }
    }

    // Without its serial number the printer cannot be recognised once its
    // firmware is written: the wait for it would run out after the download.
    // Nothing is written then.
    if ((kind == 2 || kind == 4) && !readable(serial)) {
        qWarning() << name << "=> Serial number not readable";
        return 1;
    }

    const QString printerFile = applicationDirectory + QLatin1String(kPrinterFile);
    const QString lcdFile = applicationDirectory + QLatin1String(kLcdFile);

    if (kind == 3 || kind == 4) {
        if (updateLcd(printer, name, lcdFile, limits) != 0)
            return 1;
    }
    if (kind == 3)
        return 0;
    return updateFirmware(printer, name, serial, printerFile, limits);
}
