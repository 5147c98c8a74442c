/*
 * Builds the three-page window: home, update and install at indexes 0 to 2 of a stacked layout.
 * Each page's next signal switches to the following index. Closing first asks the update page,
 * then the install page; each can refuse and later emits closeAllowed to call close again.
 */
#include "MainWindow.h"

#include "Brand.h"
#include "HomeWidget.h"
#include "InstallWidget.h"
#include "UpdateWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QStackedLayout>

MainWindow::MainWindow(const QString& applicationDirectory) : QWidget(nullptr) {
    qInfo() << "====="
            << "Start installation : " << kBrandName << "=====";

    setWindowTitle(tr("%1 Update tool").arg(kBrandName));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Drops the context-help button that the dialog flag can add.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* home = new HomeWidget;
    // pages is assigned later in the constructor; the lambda only reads it once the signal fires.
    connect(home, &HomeWidget::next, this, [this]() { pages->setCurrentIndex(1); });

    update = new UpdateWidget(nullptr, applicationDirectory);
    connect(update, &UpdateWidget::next, this, [this]() { pages->setCurrentIndex(2); });
    connect(update, &UpdateWidget::closeAllowed, this, &QWidget::close);

    install = new InstallWidget(applicationDirectory);
    connect(install, &InstallWidget::closeAllowed, this, &QWidget::close);

    pages = new QStackedLayout(this);
    // The window takes the size its pages need and cannot be resized.
    pages->setSizeConstraint(QLayout::SetFixedSize);
    pages->insertWidget(0, home);
    pages->insertWidget(1, update);
    pages->insertWidget(2, install);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The install page is asked only once the update page allows closing. A repeated close runs
    // both checks again.
    if (!update->requestClose() || !install->requestClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
