#include "InstallWidget.h"

#include "Brand.h"
#include "ToolPaths.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

const char* const InstallWidget::kInstallerName = "/Suite.exe";
const char* const InstallWidget::kRestartProgram = "systemctl";
const char* const InstallWidget::kRestartArgument = "reboot";

namespace {

const QSize kIconSize(48, 48);

// The message boxes are dialogs with a fixed size, like the main window.
const Qt::WindowFlags kBoxFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;

} // namespace

InstallWidget::InstallWidget(const QString& applicationDirectory, QWidget* parent)
    : QWidget(parent),
      applicationDirectory(applicationDirectory.isEmpty() ? ToolPaths::applicationDirectory()
                                                          : applicationDirectory) {
    iconLabel = new QLabel;
    iconLabel->setObjectName("iconLabel");
    textLabel = new QLabel(tr("Install procedure completion in progress."));
    textLabel->setObjectName("textLabel");

    animation = new QMovie(":/images/loading.gif", QByteArray(), this);
    animation->setScaledSize(kIconSize);
    animation->start();
    iconLabel->setMovie(animation);

    noticeLabel = new QLabel;
    noticeLabel->setObjectName("noticeLabel");
    noticeLabel->setWordWrap(true);
    noticeLabel->hide();

    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(iconLabel);
    row->addWidget(textLabel);
    row->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(noticeLabel);
}

QStringList InstallWidget::installerArguments() {
    return {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NOCANCEL", "/NORESTART"};
}

void InstallWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // One installer only: showing the page again (a window restored after
    // being minimised) must not start a second one.
    if (!installerStarted) {
        installerStarted = true;
        startInstaller();
    }
}

void InstallWidget::startInstaller() {
    const QString program = applicationDirectory + QString::fromLatin1(kInstallerName);
    qInfo() << "Start install setup";

    // The process belongs to the application: it outlives the page.
    auto* installer = new QProcess(qApp);
    // Both are queued: the outcome may open a modal box, which must not run
    // inside the start call or inside the process object's own notification.
    connect(installer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &InstallWidget::onInstallerFinished, Qt::QueuedConnection);
    connect(
        installer, &QProcess::errorOccurred, this,
        [this, installer](QProcess::ProcessError error) {
            onInstallerError(error, installer->errorString());
        },
        Qt::QueuedConnection);
    installer->start(program, installerArguments(), QIODevice::ReadWrite);
    // The installer runs silently; one that reads its input meets its end
    // instead of waiting for it forever.
    installer->closeWriteChannel();
}

void InstallWidget::onInstallerError(QProcess::ProcessError error, const QString& reason) {
    // Only a failed start has no end notification; a crash is reported by
    // onInstallerFinished.
    if (error != QProcess::FailedToStart || installerEnded)
        return;
    installerEnded = true;
    qWarning() << "Install setup could not be started:" << reason;
    showNotCompleted();
    closeWhenAsked();
}

void InstallWidget::onInstallerFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (installerEnded)
        return;
    installerEnded = true;
    qInfo() << "Install status" << exitCode;
    if (exitStatus == QProcess::CrashExit) {
        // A crash never means success, whatever number the signal has.
        showNotCompleted();
    } else if (exitCode == kRestartRequired || exitCode == kRestartRequiredStatus) {
        showCompleted();
        askRestart();
    } else if (exitCode != 0) {
        showNotCompleted();
    } else {
        showCompleted();
    }
    closeWhenAsked();
}

bool InstallWidget::requestClose() {
    if (!isInstalling())
        return true;
    if (!closing) {
        closing = true;
        qInfo() << "Close requested while the installer runs: closing when it has finished";
        noticeLabel->setText(tr("The printer software is being installed. The tool closes as "
                                "soon as the installation has finished."));
        noticeLabel->show();
    }
    return false;
}

void InstallWidget::closeWhenAsked() {
    // After "Restart computer" the system ends the tool; closing now could
    // cut the restart command short.
    if (!closing || restarting)
        return;
    qInfo() << "Install ended: closing";
    emit closeAllowed();
}

void InstallWidget::setIcon(const QString& resource) {
    animation->stop();
    iconLabel->setMovie(nullptr);
    iconLabel->setPixmap(
        QPixmap(resource).scaled(kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void InstallWidget::showCompleted() {
    textLabel->setText(tr("Completing the %1 Setup Wizard").arg(kBrandName));
    setIcon(":/images/greenTick.png");
}

void InstallWidget::showNotCompleted() {
    textLabel->setText(tr("Install procedure already in progress!"));
    setIcon(":/images/yellowWarning.png");

    QMessageBox box(QMessageBox::Question, tr("Install procedure already in progress!"),
                    tr("The installation was not completed. You will need to restart your "
                       "computer to complete that installation."),
                    QMessageBox::Close, nullptr, kBoxFlags);
    box.button(QMessageBox::Close)->setText(tr("Close"));
    box.exec();
    // The box's only button, Escape and its close button all end the tool.
    QCoreApplication::quit();
}

void InstallWidget::askRestart() {
    QMessageBox box(QMessageBox::Question, tr("Completing the %1 Setup Wizard").arg(kBrandName),
                    tr("To complete the installation of %1, Setup must restart your computer. "
                       "Would you like to restart now?")
                        .arg(kBrandName),
                    QMessageBox::Yes | QMessageBox::No, nullptr, kBoxFlags);
    box.button(QMessageBox::Yes)->setText(tr("Yes"));
    box.button(QMessageBox::No)->setText(tr("No"));
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        QCoreApplication::quit();
        return;
    }
    qInfo() << "Restart computer";
    restarting = true;
    auto* restart = new QProcess(qApp);
    connect(restart, &QProcess::errorOccurred, restart, [restart](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            qWarning() << "Restart command could not be started:" << restart->errorString();
    });
    restart->start(QString::fromLatin1(kRestartProgram), {QString::fromLatin1(kRestartArgument)});
}
