#pragma once

#include <QString>
#include <QWidget>

class QCloseEvent;
class InstallWidget;
class QStackedLayout;
class UpdateWidget;

/// The tool's only window: a fixed-size dialog holding the home, update and
/// install pages on a stack, always moving forward.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    /// The install page looks for the installer in applicationDirectory (the
    /// executable's directory when empty).
    explicit MainWindow(const QString& applicationDirectory = QString());

protected:
    /// While a printer's firmware is being written, or the installer runs,
    /// the window stays open and closes once that has ended.
    void closeEvent(QCloseEvent* event) override;

private:
    QStackedLayout* pages = nullptr;
    UpdateWidget* update = nullptr;
    InstallWidget* install = nullptr;
};
