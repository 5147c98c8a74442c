#pragma once

#include "FirmwareModel.h"
#include "SuiteVersionSource.h"
#include "UpdateLimits.h"

#include "qorvan/qorvan.h"

#include <QDBusConnection>
#include <QFutureWatcher>
#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class PendingUpdates;
class QGridLayout;
class QLabel;
class QMovie;
class QPushButton;
class QShowEvent;
class QThreadPool;

/// The second page: checks the installed printer software suite when it is
/// built and makes its one button "Close" (suite current: quits the tool) or
/// "Next" (suite outdated: leads to the install page). When it is first
/// shown it lists the supported printers, detects each one in parallel,
/// shows per row whether it is up to date, outdated or offline, and updates
/// the outdated ones one at a time in ascending order of names. The button
/// becomes usable once every printer has been handled.
class UpdateWidget : public QWidget {
    Q_OBJECT
public:
    /// The suite version this tool expects to find installed.
    static const char* const kReferenceSuiteVersion;
    /// Model identifiers of the printers the tool handles.
    static const QList<qint32>& supportedModels();
    /// Most background tasks running at once: detection waits on printers,
    /// not on processors, so every printer of a fleet is asked at once.
    static constexpr int kMaxTasks = 64;

    /// Checks the suite with the versions of suite (this system's when null);
    /// the firmware files are looked for in applicationDirectory (the
    /// executable's directory when empty).
    explicit UpdateWidget(std::unique_ptr<SuiteVersionSource> suite = nullptr,
                          const QString& applicationDirectory = QString(),
                          QWidget* parent = nullptr);
    /// Waits for the tasks still running (each is bounded).
    ~UpdateWidget() override;

    /// True when either registry view holds a version that occurs within the
    /// reference version (the 64-bit view is asked first).
    static bool isSuiteUpToDate(const SuiteVersionSource& suite);

    /// Replaces the time limits of the firmware update's waits.
    void setUpdateLimits(const UpdateLimits& limits) { updateLimits = limits; }

    /// Asks the login manager on bus, instead of the system bus, to hold off
    /// system sleep while a printer's firmware is written.
    void setSleepBus(const QDBusConnection& bus) { sleepBus = bus; }

    /// True while a printer's firmware update runs.
    bool isUpdating() const { return updating; }

    /// The window is being closed. Returns true when it may close now;
    /// while a firmware update runs, tells the user that the tool closes
    /// once it is done, starts no further update and returns false
    /// (closeAllowed is emitted then).
    bool requestClose();

signals:
    /// The user asks for the install page.
    void next();
    /// The update that held off closing has ended.
    void closeAllowed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startListing();
    void onListingFinished();
    void onDetectionFinished();
    void showDetectionResult(const QString& name);
    void startNextUpdate();
    void onUpdateFinished(const QString& name);
    void setIcon(const QString& name, const QString& resource);
    void enableWhenDone();

    QString applicationDirectory;
    UpdateLimits updateLimits;
    QThreadPool* pool = nullptr;
    std::shared_ptr<PendingUpdates> pendingUpdates;
    QMap<QString, QFutureWatcher<FirmwareModel>*> detectionWatchers;
    QMap<QString, QLabel*> statusIcons;
    QGridLayout* printerGrid = nullptr;
    QPushButton* actionButton = nullptr;
    QLabel* noticeLabel = nullptr;
    qorvan_device_t* deviceArray = nullptr;
    QFutureWatcher<int> listingWatcher;
    QFutureWatcher<int>* updateWatcher = nullptr;
    QMovie* loading = nullptr;
    std::optional<QDBusConnection> sleepBus;
    bool updating = false;
    bool closing = false;
    bool listingStarted = false;
    qint32 printerCount = 0;
    qint32 doneCount = 0;
};
