// Wall time of the update page's printer detection for 1, 8 and 32
// simulated printers, each set against the single printer's time of the
// same run. Every printer is asked in its own task, so on any number of
// cores a fleet should take about as long as one printer.
//
//   detection_wall_time [ROUNDS]     (default 3; the median is printed)

#include "MessageLog.h"
#include "ToolResources.h"
#include "UpdateWidget.h"
#include "library/SimulatedPrinters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string config(int printers) {
    std::string json = R"({"service": {}, "printers": [)";
    for (int i = 0; i < printers; ++i)
        json += (i ? ", " : "") + std::string(R"({"name": "P)") + std::to_string(i) + R"("})";
    return json + "]}";
}

// Milliseconds from showing the page until its button is usable (every
// printer detected and up to date); -1 on a failure or after 120 s.
double detectOnce(int printers) {
    qorvan::test::SimulatedPrinters fleet(config(printers));
    if (!fleet.sim.ready()) {
        std::fprintf(stderr, "simulator: %s\n", fleet.sim.error().c_str());
        return -1;
    }
    for (int i = 0; i < printers; ++i)
        fleet.addTcpPrinter("P" + std::to_string(i), "Narvo100", "P" + std::to_string(i));
    fleet.install();

    QTemporaryDir appDir;
    UpdateWidget page(nullptr, appDir.path());
    auto* button = page.findChild<QPushButton*>("actionButton");
    QElapsedTimer clock;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (button->isEnabled() || clock.elapsed() > 120000)
            QCoreApplication::exit(0);
    });
    clock.start();
    page.show();
    poll.start();
    QCoreApplication::exec();
    return button->isEnabled() ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir logs;
    qputenv("XDG_STATE_HOME", logs.path().toLocal8Bit());
    QApplication application(argc, argv);
    ToolResources::init();
    MessageLog::install();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    std::printf("detection wall time, median of %d rounds (%d cores)\n", rounds,
                QThread::idealThreadCount());
    double single = 0;
    for (int printers : {1, 8, 32}) {
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            const double ms = detectOnce(printers);
            if (ms < 0) {
                std::printf("%2d printers: failed\n", printers);
                return 1;
            }
            times.push_back(ms);
        }
        const double ms = median(times);
        if (printers == 1)
            single = ms;
        std::printf("%2d printers: %8.1f ms   %.2f x the single printer\n", printers, ms,
                    ms / single);
    }
    return 0;
}
