/*
 * Opens one printer and checks that it answers the liveness command. It then reads the printer
 * firmware's version and checksum and, when the status words show an LCD panel, the panel's
 * version and checksum, comparing each with the references. FirmwareModel::state records the
 * outcome: 0 current, 1 unreadable, 2 printer firmware outdated, 3 panel outdated, 4 both. When
 * the printer cannot be opened, or its liveness reply has the wrong length, the model is returned
 * as constructed.
 */
#include "PrinterDetection.h"

#include "PrinterHandle.h"

#include <QDebug>

const char* const PrinterDetection::kFirmwareVersion = "2126";
const char* const PrinterDetection::kFirmwareChecksum = "74CD";
const char* const PrinterDetection::kLcdVersion = "1955";
const char* const PrinterDetection::kLcdChecksum = "EAEE";

namespace {

/// The liveness command and the length of its reply.
constexpr const char* kLiveness = "Echo;Ready";
constexpr int kLivenessReplyLength = 5;

/// Sends command and logs its reply as label; false when the exchange
/// failed or brought no text but white space (which would be found within
/// every reference).
bool ask(PrinterHandle& printer, const QString& name, const char* command, const char* label,
         QString& reply) {
    const int n = printer.command(command, reply);
    qInfo() << name << label << reply;
    return n > 0 && !reply.trimmed().isEmpty();
}

} // namespace

bool PrinterDetection::matches(const QString& reply, const char* reference) {
    // Containment, not equality: white space around the reply is ignored, and a reply that is only
    // part of the reference also matches.
    return QString::fromLatin1(reference).contains(reply.trimmed(), Qt::CaseSensitive);
}

FirmwareModel PrinterDetection::detectPrinter(const QString& name) {
    FirmwareModel model;
    PrinterHandle printer(name);
    if (!printer.open())
        return model;

    QString echo;
    // Only the reply's length decides liveness. A failed exchange returns a negative count and
    // also ends here.
    if (printer.command(kLiveness, echo) != kLivenessReplyLength)
        return model;
    // From here the printer counts as reachable; the later steps can only change this to
    // unreadable or outdated.
    model.state = 0;

    if (!ask(printer, name, "Rfv", "Firmware version\t", model.firmwareVersion) ||
        !ask(printer, name, "Rck", "Firmware checksum\t", model.firmwareChecksum)) {
        model.state = 1;
        return model;
    }
    // Either value differing is enough. The panel is still checked afterwards, so 2 can become 4.
    if (!matches(model.firmwareVersion, kFirmwareVersion) ||
        !matches(model.firmwareChecksum, kFirmwareChecksum))
        model.state = 2;

    qorvan_status_t status{};
    // When the status words cannot be read, the panel is not checked and the state from the
    // printer comparison stands.
    if (printer.status(status)) {
        if (status.cfg & QORVAN_CFG_LCD) {
            if (!ask(printer, name, "Clcd;Rfv", "LCD version\t", model.lcdVersion) ||
                !ask(printer, name, "Clcd;Rck", "LCD checksum\t", model.lcdChecksum)) {
                model.state = 1;
                return model;
            }
            if (!matches(model.lcdVersion, kLcdVersion) ||
                !matches(model.lcdChecksum, kLcdChecksum))
                model.state = model.state == 2 ? 4 : 3;
        } else {
            qInfo() << name << "no LCD";
        }
    }
    return model;
}
