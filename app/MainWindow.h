#pragma once

#include <QString>
#include <QWidget>

class QStackedLayout;

/// The tool's only window: a fixed-size dialog holding the home, update and
/// install pages on a stack, always moving forward.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    /// The install page looks for the installer in applicationDirectory (the
    /// executable's directory when empty).
    explicit MainWindow(const QString& applicationDirectory = QString());

private:
    QStackedLayout* pages = nullptr;
};
