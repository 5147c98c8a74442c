/*
 * Drives the demo as a timer-driven stage machine. Every 250 ms, step finds the window's stacked
 * layout and acts on the current page by _stage: 0 home, 1 update, 2 install, 3 finished. Each
 * stage waits for its page to be ready, saves grabs and clicks on. _ticks counts polls and is
 * reset when the install stage begins. The pilot is the window's child, so it goes with it.
 */
#include "DemoAutopilot.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QWidget>

namespace {

/// Poll period and how many polls a page may take before the pilot gives up.
constexpr int kTickMs = 250;
// 2400 polls of 250 ms give 600 s. The count runs from start, or from the last reset, not per
// page.
constexpr int kMaxTicks = 4 * 600;

} // namespace

DemoAutopilot::DemoAutopilot(QWidget* window, const QString& pictureDirectory)
    : QObject(window), _window(window), _directory(pictureDirectory) {
    // A directory that cannot be made is not reported; the saves then fail without a log.
    QDir().mkpath(_directory);
    connect(&_timer, &QTimer::timeout, this, &DemoAutopilot::step);
    _timer.start(kTickMs);
}

DemoAutopilot* DemoAutopilot::fromEnvironment(QWidget* window) {
    const QString directory = qEnvironmentVariable("QORVAN_DEMO_AUTOPILOT");
    return directory.isEmpty() ? nullptr : new DemoAutopilot(window, directory);
}

void DemoAutopilot::save(QWidget* widget, const QString& file) {
    const QString path = _directory + "/" + file;
    // The image format follows the file extension. Only success is logged.
    if (widget->grab().save(path))
        qInfo() << "Demo: saved" << path;
}

void DemoAutopilot::step() {
    if (++_ticks > kMaxTicks) {
        qWarning() << "Demo: a page did not become ready in time";
        QApplication::quit();
        return;
    }
    // No layout yet means the window is not built; the pilot waits for the next tick.
    auto* pages = _window->findChild<QStackedLayout*>();
    if (!pages)
        return;
    QWidget* page = pages->currentWidget();
    switch (_stage) {
    case 0: // home page: shown for a moment, then "Next"
        // Ticks 1 to 5 return, so the home page is grabbed on the sixth poll, about 1.5 s in.
        if (_ticks < 6)
            return;
        save(_window, "demo-home.png");
        if (auto* next = page->findChild<QPushButton*>("nextButton"))
            next->click();
        _stage = 1;
        break;
    case 1: { // update page: every printer handled
        auto* button = page->findChild<QPushButton*>("actionButton");
        // The first label that shows an animation is grabbed once; later ticks skip the search.
        if (!_sawUpdating) {
            for (const QLabel* label : page->findChildren<QLabel*>())
                if (label->movie()) {
                    // A printer's firmware is being written.
                    save(_window, "demo-updating.png");
                    _sawUpdating = true;
                    break;
                }
        }
        if (!button || !button->isEnabled())
            return;
        save(_window, "demo-update.png");
        _stage = 2;
        // The install page gets a fresh budget of polls.
        _ticks = 0;
        button->click();
        break;
    }
    case 2: { // install page: the outcome shown, the restart question declined
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        auto* text = page->findChild<QLabel*>("textLabel");
        // The page counts as ended when a modal box is up, or after 40 polls (10 s) with the text
        // label present.
        const bool ended = box || (text && _ticks > 40);
        if (!ended)
            return;
        save(_window, "demo-install.png");
        if (box) {
            save(box, "demo-install-question.png");
            // "No" is clicked when the box has one; otherwise the box is rejected.
            if (QAbstractButton* no = box->button(QMessageBox::No))
                no->click();
            else
                box->reject();
        }
        _stage = 3;
        // Quitting waits 500 ms so the click is handled. Stage 3 makes later ticks do nothing.
        QTimer::singleShot(500, qApp, &QApplication::quit);
        break;
    }
    default:
        break;
    }
}
