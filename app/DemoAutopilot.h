#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

/// Walks the tool's pages by itself for the unattended demo: it clicks each
/// page's button once the page is ready, saves a picture of every page into
/// a directory (demo-home.png, demo-updating.png while a firmware is written,
/// demo-update.png, demo-install.png) and answers
/// the installer's restart question with "No", which ends the tool. Only the
/// demo turns it on (QORVAN_DEMO_AUTOPILOT names the directory).
class DemoAutopilot : public QObject {
    Q_OBJECT
public:
    DemoAutopilot(QWidget* window, const QString& pictureDirectory);

    /// Starts one for window when QORVAN_DEMO_AUTOPILOT is set; null otherwise.
    static DemoAutopilot* fromEnvironment(QWidget* window);

private:
    void step();
    void save(QWidget* widget, const QString& file);

    QWidget* _window;
    QString _directory;
    QTimer _timer;
    int _stage = 0;
    int _ticks = 0;
    bool _sawUpdating = false;
};
