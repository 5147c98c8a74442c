/*
 * Runs the update page through pool tasks: one device listing, one detection per supported
 * printer, and one firmware update at a time. Their results return to the GUI thread through
 * QFutureWatcher signals. onListingFinished adds a row for each printer and starts its detection.
 * showDetectionResult marks the row and queues an outdated printer in the shared PendingUpdates.
 * startNextUpdate and onUpdateFinished then work through that queue one printer after another.
 * doneCount against printerCount decides when the button is enabled; updating and closing let a
 * close request wait for the running update.
 */
#include "UpdateWidget.h"

#include "FirmwareUpdate.h"
#include "PendingUpdates.h"
#include "PrinterDetection.h"
#include "SleepInhibitor.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

const char* const UpdateWidget::kReferenceSuiteVersion = "6.36.0.1678";

namespace {

const QSize kIconSize(16, 16);

QPixmap icon(const QString& resource) {
    return QPixmap(resource).scaled(kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

const QList<qint32>& UpdateWidget::supportedModels() {
    static const QList<qint32> models{21, 22};
    return models;
}

UpdateWidget::UpdateWidget(std::unique_ptr<SuiteVersionSource> suite,
                           const QString& applicationDirectory, QWidget* parent)
    : QWidget(parent),
      applicationDirectory(applicationDirectory.isEmpty() ? ToolPaths::applicationDirectory()
                                                          : applicationDirectory),
      pendingUpdates(std::make_shared<PendingUpdates>()) {
    qRegisterMetaType<FirmwareModel>();
    qDebug() << "Loading update UI";

    pool = new QThreadPool(this);
    // Listing, detections and updates share this limit. Only one update runs at a time, so the
    // other slots stay free for detections.
    pool->setMaxThreadCount(kMaxTasks);

    printerGrid = new QGridLayout;
    printerGrid->setAlignment(Qt::AlignLeft);

    actionButton = new QPushButton(tr("Next"));
    actionButton->setObjectName("actionButton");
    // Stays disabled until every printer is handled, either by onListingFinished (no printers) or
    // by enableWhenDone.
    actionButton->setEnabled(false);

    // A source passed by the caller is used as given; otherwise the running system decides.
    if (!suite)
        suite = SuiteVersionSource::forThisSystem();
    // The button's action is fixed here, once, from the suite check.
    if (isSuiteUpToDate(*suite)) {
        actionButton->setText(tr("Close"));
        qInfo() << "Printer suite up to date";
        connect(actionButton, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    } else {
        qInfo() << "Printer suite update available";
        actionButton->setText(tr("Next"));
        connect(actionButton, &QPushButton::clicked, this, &UpdateWidget::next);
    }

    noticeLabel = new QLabel;
    noticeLabel->setObjectName("noticeLabel");
    noticeLabel->setWordWrap(true);
    noticeLabel->hide();

    auto* inner = new QVBoxLayout;
    inner->addLayout(printerGrid);
    inner->addStretch();
    inner->addWidget(noticeLabel);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(actionButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(inner);
    layout->addLayout(buttonRow);

    // Connected in the constructor, before showEvent starts the listing, so its end cannot be
    // missed.
    connect(&listingWatcher, &QFutureWatcher<int>::finished, this,
            &UpdateWidget::onListingFinished);
}

UpdateWidget::~UpdateWidget() {
    // The tasks hold only the queue and their own handles, but the listing
    // writes deviceArray: let every running task end first.
    pool->waitForDone();
    // Frees a list a listing wrote but onListingFinished never consumed; once it has run,
    // deviceArray is null.
    qorvan_free_devices(deviceArray);
}

bool UpdateWidget::isSuiteUpToDate(const SuiteVersionSource& suite) {
    const QString reference = QString::fromLatin1(kReferenceSuiteVersion);
    // Containment, not equality: any installed text that is part of the reference counts as
    // current.
    for (auto view : {SuiteVersionSource::View::Registry64, SuiteVersionSource::View::Registry32}) {
        const auto installed = suite.displayVersion(view);
        // An empty text occurs within any reference but names no version:
        // the suite is then not known to be current.
        if (installed && !installed->isEmpty() && reference.contains(*installed, Qt::CaseSensitive))
            return true;
    }
    return false;
}

void UpdateWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Printers are listed once: showing the page again (a window restored
    // after being minimised) must not list and add them a second time.
    if (!listingStarted) {
        listingStarted = true;
        startListing();
    }
}

void UpdateWidget::startListing() {
    // The task writes the list through this pointer to the member, so the lambda captures no
    // pointer to the widget.
    qorvan_device_t** devices = &deviceArray;
    listingWatcher.setFuture(
        QtConcurrent::run(pool, [devices]() { return qorvan_get_devices(devices, 0); }));
}

void UpdateWidget::onListingFinished() {
    // A negative count from the library makes the loop run zero times, and a null deviceArray
    // stops it too.
    const int count = listingWatcher.result();
    for (int i = 0; i < count && deviceArray; ++i) {
        const qorvan_device_t& record = deviceArray[i];
        if (!supportedModels().contains(record.model))
            continue;
        const QString name = QString::fromUtf16(record.name);
        // A name listed twice is one printer: its row and task exist already.
        if (detectionWatchers.contains(name))
            continue;
        // Counted before its detection starts, so no result can make doneCount reach printerCount
        // too early.
        ++printerCount;
        qInfo() << name << "Start detection";

        auto* watcher = new QFutureWatcher<FirmwareModel>(this);
        connect(watcher, &QFutureWatcher<FirmwareModel>::finished, this,
                &UpdateWidget::onDetectionFinished);
        watcher->setFuture(
            QtConcurrent::run(pool, [name]() { return PrinterDetection::detectPrinter(name); }));
        detectionWatchers.insert(name, watcher);

        auto* iconLabel = new QLabel;
        iconLabel->setObjectName("icon:" + name);
        iconLabel->setPixmap(icon(":/images/greyPoint.png"));
        // Rows are placed at the device's index i, not at printerCount, so skipped entries leave
        // row numbers unused.
        printerGrid->addWidget(iconLabel, i, 0);
        auto* nameLabel = new QLabel(name);
        nameLabel->setObjectName("name:" + name);
        printerGrid->addWidget(nameLabel, i, 1);
        statusIcons.insert(name, iconLabel);
    }
    // The names are already copied into QStrings, so the list can go now. The null reset keeps the
    // destructor from freeing it a second time.
    qorvan_free_devices(deviceArray);
    deviceArray = nullptr;
    // With no supported printer, nothing will ever call enableWhenDone, so the button is enabled
    // here.
    if (printerCount == 0)
        actionButton->setEnabled(true);
}

void UpdateWidget::onDetectionFinished() {
    for (auto it = detectionWatchers.cbegin(); it != detectionWatchers.cend(); ++it) {
        // Watchers are never removed from the map, so the one that emitted finished is always
        // found by comparing pointers.
        if (it.value() == sender()) {
            showDetectionResult(it.key());
            return;
        }
    }
}

void UpdateWidget::showDetectionResult(const QString& name) {
    const auto watcher = detectionWatchers.constFind(name);
    if (watcher == detectionWatchers.cend())
        return;
    const FirmwareModel model = watcher.value()->result();
    switch (model.state) {
    case 0:
        qInfo() << name << "Up to date";
        setIcon(name, ":/images/greenTick.png");
        ++doneCount;
        enableWhenDone();
        break;
    case 1:
        qInfo() << name << "Offline";
        setIcon(name, ":/images/greyPoint.png");
        ++doneCount;
        enableWhenDone();
        break;
    default:
        // Queued here, on the GUI thread, so a printer's result is always
        // shown before its update can start.
        pendingUpdates->set(name, model.state);
        qInfo() << name << "Update available";
        setIcon(name, ":/images/yellowWarning.png");
        break;
    }
    // Called for every result, so an update starts as soon as the first outdated printer is known.
    // While one runs, the call returns at once.
    startNextUpdate();
}

void UpdateWidget::enableWhenDone() {
    // Outdated printers count as done only once their update has ended, so
    // the button waits for every detection and every update.
    if (doneCount == printerCount)
        actionButton->setEnabled(true);
}

void UpdateWidget::setIcon(const QString& name, const QString& resource) {
    QLabel* label = statusIcons.value(name);
    if (label)
        label->setPixmap(icon(resource));
}

void UpdateWidget::startNextUpdate() {
    // After a close request, no further update starts and the rest of the queue stays untouched.
    if (updating || closing)
        return;
    const auto next = pendingUpdates->first();
    if (!next)
        return;
    // Set before the task starts, so a detection result arriving meanwhile cannot start a second
    // update.
    updating = true;
    const QString name = next->first;
    const int kind = next->second;

    // Each task gets its own watcher, so its end is handled exactly once.
    auto* watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcher<int>::finished, this,
            [this, name]() { onUpdateFinished(name); });
    // onUpdateFinished reads the result through this member, which always refers to the one
    // running update.
    updateWatcher = watcher;

    // The task receives only copied values and the shared queue, and touches no member of the
    // widget. FirmwareUpdate::updatePrinter gets the queue by reference.
    std::shared_ptr<PendingUpdates> pending = pendingUpdates;
    const QString directory = applicationDirectory;
    const UpdateLimits limits = updateLimits;
    const QString why = tr("Writing printer firmware");
    // Empty unless setSleepBus was called, in which case the task falls back to the system bus.
    const std::optional<QDBusConnection> bus = sleepBus;
    watcher->setFuture(
        QtConcurrent::run(pool, [name, kind, directory, limits, pending, why, bus]() {
            // System sleep is held off while the printer is written. Taking
            // the lock waits for the bus, so it is taken here, never on the
            // GUI thread; it is given back when the task ends.
            SleepInhibitor inhibitor(bus ? *bus : QDBusConnection::systemBus());
            inhibitor.acquire(why);
            return FirmwareUpdate::updatePrinter(name, kind, directory, limits, *pending);
        }));

    // Only one update runs at a time, so a single movie is enough; any earlier one is deleted
    // first.
    if (QLabel* label = statusIcons.value(name)) {
        delete loading;
        loading = new QMovie(":/images/loading.gif", QByteArray(), this);
        loading->setScaledSize(kIconSize);
        label->setMovie(loading);
        loading->start();
    }
}

void UpdateWidget::onUpdateFinished(const QString& name) {
    updating = false;
    const int result = updateWatcher->result();
    // deleteLater, because this code runs from that watcher's own finished signal.
    updateWatcher->deleteLater();
    updateWatcher = nullptr;

    if (QLabel* label = statusIcons.value(name)) {
        label->setMovie(nullptr);
        label->setPixmap(icon(result != 0 ? ":/images/redCross.png" : ":/images/greenTick.png"));
    }
    delete loading;
    loading = nullptr;
    // An outdated printer counts as done only here, whatever the update's result.
    ++doneCount;

    // When a close is pending, the queue is not continued and the window is told it may close now.
    if (closing) {
        qInfo() << name << "Update ended: closing";
        emit closeAllowed();
        return;
    }
    // enableWhenDone matters only once the queue is empty; detections still running call it
    // themselves.
    if (!pendingUpdates->isEmpty())
        startNextUpdate();
    else
        enableWhenDone();
}

bool UpdateWidget::requestClose() {
    // Nothing is being written, so the window may close at once.
    if (!updating)
        return true;
    // A repeated request only returns false again; the notice is set and shown once.
    if (!closing) {
        closing = true;
        qInfo() << "Close requested while a firmware is being written: closing when it is done";
        noticeLabel->setText(tr("A printer firmware is being written. The tool closes as soon as "
                                "it is done; do not switch off the printer."));
        noticeLabel->show();
    }
    return false;
}
