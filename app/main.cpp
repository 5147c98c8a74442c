/*
 * Starts the tool: sets up Qt, resources and the message log, sends the library's log into the
 * private state directory, installs a system-locale translation when one loads, then shows the
 * main window and runs the event loop.
 */
#include "DemoAutopilot.h"
#include "MainWindow.h"
#include "MessageLog.h"
#include "ToolPaths.h"
#include "ToolResources.h"
#include "TranslationLoader.h"

#include "qorvan/qorvan.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>

#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ToolResources::init();
    QTranslator translator;
    MessageLog::install();

    // The log directory is private; the library's log goes beside the tool's.
    ToolPaths::createPrivateDirectory(ToolPaths::stateDirectory());
    qorvan_log_set_level(1);
    const QByteArray libraryLog = QFile::encodeName(ToolPaths::libraryLogPath());
    qorvan_log_set_path(libraryLog.constData());

    if (TranslationLoader::load(translator, QLocale::system()))
        application.installTranslator(&translator);

    auto window = std::make_unique<MainWindow>();
    window->show();
    DemoAutopilot::fromEnvironment(window.get());
    const int exitCode = application.exec();
    // Destroys the window while the QApplication still exists, before main returns.
    window.reset();
    return exitCode;
}
