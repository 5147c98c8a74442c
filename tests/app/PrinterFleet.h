#pragma once
// Simulated printers for the update page's tests: the printer simulator as a
// separate process, its printers installed in an emulated system, firmware
// images in a directory that stands for the tool's own, and what the page
// then shows (rows, icons, button) and logs.

#include "library/SimulatedPrinters.h"

#include <QGridLayout>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class UpdateWidget;

namespace tooltest {

/// One printer of a fleet: its spooler name and driver, the simulator
/// printer's members (JSON text without braces, may be empty), and whether it
/// is installed on a USB port (its emulated USB device) instead of TCP.
struct FleetPrinter {
    std::string name;
    std::string driver;
    std::string members;
    bool usb = false;
};

/// The simulator with the printers of a fleet, installed in spooler order, and an application
/// directory with firmware images.
class PrinterFleet {
public:
    explicit PrinterFleet(const std::vector<FleetPrinter>& printers);

    /// True when the simulator runs; why() says why not.
    bool ready() const { return printers.sim.ready(); }
    std::string why() const { return printers.sim.error(); }

    /// Writes Printer.firm and LCD.lcdfirm made by the simulator into the
    /// application directory, with the given versions and checksums.
    bool writeImages(const char* printerVersion = "2126", const char* printerChecksum = "74CD",
                     const char* lcdVersion = "1955", const char* lcdChecksum = "EAEE");

    /// The directory of the images: the temporary one, or a subdirectory of
    /// it named by setSubdirectory().
    QString applicationDirectory() const { return appDir.path() + subdirectory; }

    /// Puts the images into a subdirectory (made now) of that name.
    void setSubdirectory(const QString& name);

    /// The simulator printer's running state ("downloads", "updating", ...).
    int downloads(const std::string& name);

    qorvan::test::SimulatedPrinters printers;
    QTemporaryDir appDir;
    QString subdirectory;
};

/// What the page shows for a printer's row.
QString iconOf(const UpdateWidget& page, const QString& name);

/// The grid row of a printer (-1 when it has none).
int rowOf(const UpdateWidget& page, const QString& name);

/// The log messages of one printer, in order, each "LEVEL text" with the
/// text that follows the quoted name.
QStringList messagesOf(const QString& name);

/// True when expected occurs in lines in this order (other lines between
/// them allowed); adds a failure naming the first missing one otherwise.
::testing::AssertionResult inOrder(const QStringList& lines, const QStringList& expected);

} // namespace tooltest
