// Costs of a log statement (dropped and written) and of the status path:
// parsing a status block or text, evaluating the device state, looking a
// state up by name.

#include "core/Log.h"
#include "core/LogStream.h"
#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"
#include "io/StateNames.h"
#include "qorvan/qorvan.h"

#include <benchmark/benchmark.h>

#include <Poco/File.h>

#include <cstdlib>
#include <string>

namespace {

/// File output into a temporary directory for the life of the object.
class LogToTempFile {
public:
    explicit LogToTempFile(uint32_t level) {
        char pattern[] = "/tmp/qorvan-bench-XXXXXX";
        if (const char* made = ::mkdtemp(pattern))
            _dir = made;
        qorvan_log_set_level(level);
        qorvan_log_set_path((_dir + "/Libqorvan.log").c_str());
    }
    ~LogToTempFile() {
        qorcore::Log::get("").setPath("");
        try {
            Poco::File(_dir).remove(true);
        } catch (...) {
        }
    }

private:
    std::string _dir;
};

void BM_LogStreamDropped(benchmark::State& state) {
    LogToTempFile log(1);
    int i = 0;
    for (auto _ : state)
        QOR_LOG_TRACE << "read: n=" << ++i << " timeout=" << 30000;
}
BENCHMARK(BM_LogStreamDropped);

void BM_LogStreamWritten(benchmark::State& state) {
    LogToTempFile log(1);
    int i = 0;
    for (auto _ : state)
        QOR_LOG_DEBUG << "sendCommand(Echo;Ready) n=" << ++i;
}
BENCHMARK(BM_LogStreamWritten);

void BM_LogDump(benchmark::State& state) {
    LogToTempFile log(state.range(0) ? 0 : 1);
    unsigned char bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    for (auto _ : state)
        QOR_LOG_DUMP(qorcore::PrioTrace, "read: data=", bytes, sizeof bytes);
}
BENCHMARK(BM_LogDump)->Arg(0)->Arg(1)->ArgName("written");

const unsigned char kBlock[] = {0x10, 0, 0x40, 0x02, 0, 0,    0, 0, 0x80, 0, 0, 0, 0,    0, 0, 0, 0,
                                0x02, 0, 0,    0x04, 0, 0x08, 0, 0, 0x04, 0, 0, 0, 0x20, 0};

void BM_StatusBlock(benchmark::State& state) {
    qorvan::QorHwStatus status;
    for (auto _ : state)
        benchmark::DoNotOptimize(status.setData(kBlock, sizeof kBlock));
}
BENCHMARK(BM_StatusBlock);

void BM_StatusText(benchmark::State& state) {
    const std::string text = "004002000000010000000000000000000008000000000020";
    const std::string session = "0";
    qorvan::QorHwStatus status;
    for (auto _ : state)
        benchmark::DoNotOptimize(status.setText(text, session, state.range(0) != 0));
}
BENCHMARK(BM_StatusText)->Arg(0)->Arg(1)->ArgName("legacy");

void BM_EvaluateState(benchmark::State& state) {
    qorvan::QorHwStatus status;
    status.setData(kBlock, sizeof kBlock);
    status.connectivity = qorvan::HardwareStatus::ConnectivityStatusRead;
    status.ext[1] = 0; // nothing that stops the chain early: all nine groups run
    for (auto _ : state) {
        qorvan::QorDeviceState deviceState; // one per query, as the transport makes it
        benchmark::DoNotOptimize(deviceState.evaluate(status));
    }
}
BENCHMARK(BM_EvaluateState);

void BM_MinorStateFromName(benchmark::State& state) {
    // The last name of the table: the longest walk.
    const std::string name = "sarenta opt magnetic jis2";
    for (auto _ : state)
        benchmark::DoNotOptimize(qorvan::minorStateFromName(name));
}
BENCHMARK(BM_MinorStateFromName);

} // namespace

BENCHMARK_MAIN();
