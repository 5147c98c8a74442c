// Wall time of opening N simulated printers at once, one thread each (the
// update page does the same). Every open lists all installed printers, so
// the time should grow with the fleet far less than the fleet does.
#include "library/SimulatedPrinters.h"
#include "qorvan/qorvan.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string config(int printers) {
    std::string json = R"({"service": {}, "printers": [)";
    for (int i = 0; i < printers; ++i)
        json += (i ? ", " : "") + std::string(R"({"name": "P)") + std::to_string(i) + R"("})";
    return json + "]}";
}

void BM_OpenAtOnce(benchmark::State& state) {
    const int printers = static_cast<int>(state.range(0));
    qorvan::test::SimulatedPrinters fleet(config(printers));
    if (!fleet.sim.ready()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    for (int i = 0; i < printers; ++i)
        fleet.addTcpPrinter("P" + std::to_string(i), "Narvo100", "P" + std::to_string(i));
    fleet.install();
    for (auto _ : state) {
        std::atomic<int> opened{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < printers; ++i)
            threads.emplace_back([i, &opened] {
                std::string narrow = "P" + std::to_string(i);
                std::u16string wide(narrow.begin(), narrow.end());
                qorvan_handle_t handle = qorvan_open(wide.c_str(), false);
                if (handle) {
                    ++opened;
                    qorvan_close(handle);
                }
            });
        for (auto& thread : threads)
            thread.join();
        if (opened != printers) {
            state.SkipWithError("a printer did not open");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_OpenAtOnce)->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
