#include "UpdateWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

const char* const UpdateWidget::kReferenceSuiteVersion = "6.36.0.1678";

UpdateWidget::UpdateWidget(std::unique_ptr<SuiteVersionSource> suite, QWidget* parent)
    : QWidget(parent) {
    qDebug() << "Loading update UI";

    printerGrid = new QGridLayout;
    printerGrid->setAlignment(Qt::AlignLeft);

    actionButton = new QPushButton(tr("Next"));
    actionButton->setObjectName("actionButton");
    actionButton->setEnabled(false);

    if (!suite)
        suite = SuiteVersionSource::forThisSystem();
    if (isSuiteUpToDate(*suite)) {
        actionButton->setText(tr("Close"));
        qInfo() << "Printer suite up to date";
        connect(actionButton, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    } else {
        qInfo() << "Printer suite update available";
        actionButton->setText(tr("Next"));
        connect(actionButton, &QPushButton::clicked, this, &UpdateWidget::next);
    }

    auto* inner = new QVBoxLayout;
    inner->addLayout(printerGrid);
    inner->addStretch();

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(actionButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(inner);
    layout->addLayout(buttonRow);
}

bool UpdateWidget::isSuiteUpToDate(const SuiteVersionSource& suite) {
    const QString reference = QString::fromLatin1(kReferenceSuiteVersion);
    for (auto view : {SuiteVersionSource::View::Registry64, SuiteVersionSource::View::Registry32}) {
        const auto installed = suite.displayVersion(view);
        if (installed && reference.contains(*installed, Qt::CaseSensitive))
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
    // The printers are listed through the device library's interface once it
    // offers the listing; until then the page knows no printer.
    onListingFinished(0);
}

void UpdateWidget::onListingFinished(int count) {
    Q_UNUSED(count);
    if (printerCount == 0)
        actionButton->setEnabled(true);
}
