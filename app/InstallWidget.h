#pragma once

#include <QProcess>
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class QShowEvent;

/// The third page: runs the suite installer "Suite.exe" that lies beside the
/// tool silently, shows a busy animation while it runs and then its outcome;
/// offers to restart the computer when the installer asks for it.
class InstallWidget : public QWidget {
    Q_OBJECT
public:
    /// The installer's file name, appended to the application directory.
    static const char* const kInstallerName;
    /// The installer's exit code that asks for a restart.
    static const int kRestartRequired = 500;
    /// The same code as a Linux exit status carries it (500 modulo 256).
    static const int kRestartRequiredStatus = 244;
    /// The restart command, looked up on PATH, and its argument.
    static const char* const kRestartProgram;
    static const char* const kRestartArgument;

    /// The installer is looked up in applicationDirectory (the executable's
    /// directory when empty).
    explicit InstallWidget(const QString& applicationDirectory = QString(),
                           QWidget* parent = nullptr);

    /// The installer's switches, in order.
    static QStringList installerArguments();

    /// True while the installer runs.
    bool isInstalling() const { return installerStarted && !installerEnded; }

    /// The window is being closed. Returns true when it may close now;
    /// while the installer runs, tells the user that the tool closes once
    /// the installer has finished and returns false (closeAllowed is
    /// emitted then, after its outcome was shown).
    bool requestClose();

signals:
    /// The installer that held off closing has finished.
    void closeAllowed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startInstaller();
    void onInstallerFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onInstallerError(QProcess::ProcessError error, const QString& reason);
    void showCompleted();
    void showNotCompleted();
    void askRestart();
    void setIcon(const QString& resource);
    void closeWhenAsked();

    QString applicationDirectory;
    QLabel* iconLabel = nullptr;
    QLabel* textLabel = nullptr;
    QLabel* noticeLabel = nullptr;
    QMovie* animation = nullptr;
    bool installerStarted = false;
    bool installerEnded = false;
    bool closing = false;
    bool restarting = false;
};
