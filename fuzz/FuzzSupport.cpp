/*
 * Shared pieces for the fuzz targets: setUp configures the library log and installs a virtual
 * clock, fail aborts so the fuzzer records the input, and split cuts an input at a separator. The
 * clock's sleep only advances the counter that now reads, so waits take no real time.
 */
#include "FuzzSupport.h"

#include "core/Log.h"
#include "io/Clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace qorvan {
namespace fuzz {

namespace {

std::atomic<int64_t> virtualNow{1};

int64_t now() {
    return virtualNow.load();
}

void sleep(int64_t ms) {
    if (ms > 0)
        virtualNow += ms;
}

} // namespace

void setUp() {
    // A function-local static initialiser, so this setup runs only on the first call, even from
    // several threads.
    static const bool done = [] {
        qorcore::Log& log = qorcore::Log::get("");
        log.setConsoleOutput(false);
        log.setFileOutput(false);
        log.setLevel(qorcore::PrioTrace);
        setClockFunctions(&now, &sleep);
        return true;
    }();
    (void)done;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

void split(const uint8_t* data, std::size_t size, char separator, std::string& head,
           std::string& tail) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t at = text.find(separator);
    head = text.substr(0, at);
    tail = at == std::string::npos ? std::string() : text.substr(at + 1);
}

} // namespace fuzz
} // namespace qorvan
