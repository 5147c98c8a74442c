// Wall time of the update page's printer detection for 1, 8 and 32
// simulated printers, each set against the single printer's time of the
// same run. Every printer is asked in its own task, so on any number of
// cores a fleet should take about as long as one printer.
//
// Two cases: printers seen for the first time (the listing creates their
// identifiers and stores them together, one durable write of the emulated
// system file) and printers listed before (their identifiers are stored
// already, as on every start of the tool after the first).
//
//   detection_wall_time [ROUNDS] [--machine]   (default 3 rounds; medians)

#include "MessageLog.h"
#include "ToolResources.h"
#include "UpdateWidget.h"
#include "library/SimulatedPrinters.h"
#include "qorvan/qorvan.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// printer detected and up to date); -1 on a failure or after 120 s. With
// seenBefore the printers are listed once before, outside the time.
double detectOnce(int printers, bool seenBefore) {
    qorvan::test::SimulatedPrinters fleet(config(printers));
    if (!fleet.sim.ready()) {
        std::fprintf(stderr, "simulator: %s\n", fleet.sim.error().c_str());
        return -1;
    }
    for (int i = 0; i < printers; ++i)
        fleet.addTcpPrinter("P" + std::to_string(i), "Narvo100", "P" + std::to_string(i));
    fleet.install();
    if (seenBefore) {
        qorvan_device_t* devices = nullptr;
        if (qorvan_get_devices(&devices, 0) != printers)
            return -1;
        qorvan_free_devices(devices);
    }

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
    int rounds = 3;
    bool machine = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--machine") == 0)
            machine = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }

    if (!machine)
        std::printf("detection wall time, median of %d rounds (%d cores)\n", rounds,
                    QThread::idealThreadCount());
    for (const bool seenBefore : {false, true}) {
        if (!machine)
            std::printf("%s:\n", seenBefore ? "printers listed before" : "printers seen first");
        double single = 0;
        for (int printers : {1, 8, 32}) {
            std::vector<double> times;
            for (int r = 0; r < rounds; ++r) {
                const double ms = detectOnce(printers, seenBefore);
                if (ms < 0) {
                    std::printf("%2d printers: failed\n", printers);
                    return 1;
                }
                times.push_back(ms);
            }
            const double ms = median(times);
            if (printers == 1)
                single = ms;
            const char* which = seenBefore ? "seen" : "first";
            if (machine)
                std::printf("detection_ms_%s_%d=%.1f\n", which, printers, ms);
            else
                std::printf("  %2d printers: %8.1f ms   %.2f x the single printer\n", printers, ms,
                            ms / single);
            if (machine && printers == 32)
                std::printf("detection_ratio_%s=%.2f\n", which, ms / single);
        }
    }
    return 0;
}
