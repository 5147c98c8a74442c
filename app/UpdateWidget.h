#pragma once

#include "SuiteVersionSource.h"

#include <QWidget>

#include <memory>

class QGridLayout;
class QPushButton;
class QShowEvent;

/// The second page: checks the installed printer software suite when it is
/// built and makes its one button "Close" (suite current: quits the tool) or
/// "Next" (suite outdated: leads to the install page). When it is shown it
/// lists the connected printers in its grid.
class UpdateWidget : public QWidget {
    Q_OBJECT
public:
    /// The suite version this tool expects to find installed.
    static const char* const kReferenceSuiteVersion;

    /// Checks the suite with the versions of suite (this system's when null).
    explicit UpdateWidget(std::unique_ptr<SuiteVersionSource> suite = nullptr,
                          QWidget* parent = nullptr);

    /// True when either registry view holds a version that occurs within the
    /// reference version (the 64-bit view is asked first).
    static bool isSuiteUpToDate(const SuiteVersionSource& suite);

signals:
    /// The user asks for the install page.
    void next();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startListing();
    void onListingFinished(int count);

    QGridLayout* printerGrid = nullptr;
    QPushButton* actionButton = nullptr;
    int printerCount = 0;
    bool listingStarted = false;
};
