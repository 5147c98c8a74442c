/*
 * Builds simulated printer fleets for the update page's tests and reads back what the page shows
 * and logs. A fleet's printer list becomes the simulator's JSON configuration. Each printer is
 * then installed over TCP or an emulated USB port, in list order. Firmware images are made by the
 * simulator into the application directory. The free helpers find a printer's widgets by the
 * object names "icon:<name>" and "name:<name>", and split the message log into levels and texts.
 */
#include "PrinterFleet.h"

#include "ToolTestSupport.h"
#include "UpdateWidget.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QPixmap>

namespace tooltest {

namespace {

// The model is picked from the driver string: one exact driver name selects the second model, a
// driver containing "Halden2" selects that model, and anything else falls back to the default.
std::string simConfig(const std::vector<FleetPrinter>& printers) {
    std::string json = R"({"service": {}, "printers": [)";
    for (std::size_t i = 0; i < printers.size(); ++i) {
        const FleetPrinter& p = printers[i];
        std::string model = "Narvo100";
        if (p.driver == "Narvo200")
            model = "Narvo200";
        else if (p.driver.find("Halden2") != std::string::npos)
            model = "Halden2";
        // Names and members are pasted in as they stand, with ", " before every entry but the
        // first. A USB printer also gets "tcp": false and a device path numbered by list index;
        // for example, the third printer gets "${WORKDIR}/usb-2".
        json +=
            (i ? ", " : "") + std::string(R"({"name": ")") + p.name + R"(", "model": ")" + model +
            R"(", "updateMs": 300, "restartMs": 600)" +
            (p.members.empty() ? "" : ", " + p.members) +
            (p.usb ? R"(, "tcp": false, "usb": "${WORKDIR}/usb-)" + std::to_string(i) + "\"" : "") +
            "}";
    }
    return json + "]}";
}

QImage iconImage(const QString& resource) {
    return QPixmap(resource)
        .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .toImage();
}

} // namespace

PrinterFleet::PrinterFleet(const std::vector<FleetPrinter>& list) : printers(simConfig(list)) {
    // If the simulator did not start, nothing is installed; ready() and why() report the failure.
    if (!printers.sim.ready())
        return;
    int usbPorts = 0;
    for (const FleetPrinter& p : list) {
        if (p.usb)
            printers.addUsbPrinter(p.name, p.driver, p.name, "USB00" + std::to_string(++usbPorts));
        else
            printers.addTcpPrinter(p.name, p.driver, p.name);
    }
    printers.install();
}

bool PrinterFleet::writeImages(const char* printerVersion, const char* printerChecksum,
                               const char* lcdVersion, const char* lcdChecksum) {
    const std::string dir = QFile::encodeName(applicationDirectory()).toStdString();
    // The LCD image is made only if the printer image was made.
    return PrinterSimProcess::makeImage("printer", printerVersion, printerChecksum,
                                        dir + "/Printer.firm") &&
           PrinterSimProcess::makeImage("lcd", lcdVersion, lcdChecksum, dir + "/LCD.lcdfirm");
}

void PrinterFleet::setSubdirectory(const QString& name) {
    // The leading slash lets applicationDirectory() append the name directly to the temporary
    // path.
    subdirectory = "/" + name;
    QDir().mkpath(applicationDirectory());
}

int PrinterFleet::downloads(const std::string& name) {
    const auto state = printers.sim.state(name);
    // Returns -1 when the simulator holds no state for that printer.
    return state ? state->getValue<int>("downloads") : -1;
}

// Returns "none" with no icon label, and "loading" or "movie" for an animation. Returns "unsized"
// when the pixmap is missing or not 16×16, otherwise the word of the first resource whose scaled
// image equals it exactly, or "other".
QString iconOf(const UpdateWidget& page, const QString& name) {
    const auto* label = page.findChild<QLabel*>("icon:" + name);
    if (!label)
        return "none";
    if (label->movie())
        return label->movie()->fileName() == ":/images/loading.gif" ? "loading" : "movie";
    const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
    if (pixmap.isNull() || pixmap.size() != QSize(16, 16))
        return "unsized";
    const QImage shown = pixmap.toImage();
    const struct {
        const char* word;
        const char* resource;
    } icons[] = {{"grey", ":/images/greyPoint.png"},
                 {"green", ":/images/greenTick.png"},
                 {"yellow", ":/images/yellowWarning.png"},
                 {"red", ":/images/redCross.png"}};
    for (const auto& icon : icons)
        if (shown == iconImage(icon.resource))
            return icon.word;
    return "other";
}

// Returns -1 when a label is missing or the name text differs. Returns -2 when the icon and name
// are not in columns 0 and 1 of one row.
int rowOf(const UpdateWidget& page, const QString& name) {
    const auto* grid = page.findChild<QGridLayout*>();
    const auto* label = page.findChild<QLabel*>("icon:" + name);
    const auto* text = page.findChild<QLabel*>("name:" + name);
    if (!grid || !label || !text || text->text() != name)
        return -1;
    int row = -1, column = -1, rows = 0, columns = 0;
    // QGridLayout::indexOf takes a non-const widget, hence the cast.
    grid->getItemPosition(grid->indexOf(const_cast<QLabel*>(label)), &row, &column, &rows,
                          &columns);
    int textRow = -1, textColumn = -1;
    grid->getItemPosition(grid->indexOf(const_cast<QLabel*>(text)), &textRow, &textColumn, &rows,
                          &columns);
    if (column != 0 || textColumn != 1 || textRow != row)
        return -2;
    return row;
}

QStringList messagesOf(const QString& name) {
    const QString quoted = "\"" + name + "\" ";
    QStringList messages;
    for (const QString& line : logLines()) {
        // "[date]\t-\t[LEVEL]\t\t-\ttext"
        const QStringList parts = line.split("\t-\t");
        if (parts.size() < 3)
            continue;
        // From "[INFO]\t\t", the text before ']' is "[INFO", and dropping the bracket leaves
        // "INFO".
        const QString level = parts[1].section(']', 0, 0).mid(1);
        // Rejoining keeps message text that itself contains the separator.
        const QString text = parts.mid(2).join("\t-\t");
        if (text.startsWith(quoted))
            messages << level + " " + text.mid(quoted.size());
    }
    return messages;
}

::testing::AssertionResult inOrder(const QStringList& lines, const QStringList& expected) {
    // The search is greedy and moves past each match. With lines A, B, A, the expectation A, A
    // succeeds but B, B fails.
    int at = 0;
    for (const QString& want : expected) {
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size())
            return ::testing::AssertionFailure()
                   << "missing (in order): \"" << want.toStdString() << "\"\nlines:\n"
                   << lines.join("\n").toStdString();
        ++at;
    }
    return ::testing::AssertionSuccess();
}

} // namespace tooltest
