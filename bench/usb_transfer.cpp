// Cost of the USB transport's open-per-transfer design on a pseudo-terminal
// standing in for the printer's device node: one bounded transfer (open,
// write, close), and a firmware-sized write through the transport (pieces of
// 4096 bytes, each with its own open and close).

#include "io/OverlappedIo.h"
#include "io/QorUsbConnectionIo.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A raw pseudo-terminal whose master side is drained by a thread.
class DrainedPty {
public:
    // grantpt and unlockpt must run before the slave side named by ptsname_r can be opened. Raw
    // mode keeps the line discipline from rewriting the written bytes, so the slave takes them
    // unchanged.
    DrainedPty() {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(_master);
        ::unlockpt(_master);
        char name[128] = {};
        ::ptsname_r(_master, name, sizeof(name));
        _path = name;
        _slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        ::tcgetattr(_slave, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(_slave, TCSANOW, &settings);
        // Keeps reading the master so that the pty buffer never fills and writes to the slave
        // never block. The 10 ms poll timeout bounds how long the thread takes to see _stop, and
        // so how long the destructor's join waits.
        _thread = std::thread([this] {
            char buffer[65536];
            while (!_stop) {
                pollfd entry{_master, POLLIN, 0};
                if (::poll(&entry, 1, 10) > 0 && ::read(_master, buffer, sizeof(buffer)) > 0)
                    continue;
            }
        });
    }
    // The thread is joined before either descriptor is closed, so it never polls or reads a closed
    // master.
    ~DrainedPty() {
        _stop = true;
        _thread.join();
        ::close(_slave);
        ::close(_master);
    }
    const std::string& path() const { return _path; }

private:
    int _master = -1;
    int _slave = -1;
    std::string _path;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Every iteration pays for a full open, a bounded write with a 5000 ms limit, and a close, which
// is the per-transfer cost being measured.
void BM_OpenWriteClose(benchmark::State& state) {
    DrainedPty pty;
    const std::string frame = "\x1bRfv\r";
    for (auto _ : state) {
        const qorvan::IoHandle handle =
            qorvan::openForOverlappedIo(pty.path(), qorvan::IoAccess::Write);
        qorvan::IoCompletion completion;
        benchmark::DoNotOptimize(qorvan::overlappedWrite(
            handle, &completion, frame.data(), static_cast<uint32_t>(frame.size()), 5000));
        qorvan::closeOverlappedIo(handle);
    }
}
BENCHMARK(BM_OpenWriteClose);

void BM_TransportWrite(benchmark::State& state) {
    DrainedPty pty;
    const std::string path = pty.path();
    // The lookup ignores both names and always yields the pty's slave path and 1, so the transport
    // opens the pseudo-terminal instead of a device node.
    qorvan::QorUsbConnectionIo usb("usb://USB001/Narvo100",
                                   [&](const std::string&, const std::string&, std::string& out) {
                                       out = path;
                                       return 1;
                                   });
    usb.setSessionsEnabled(false);
    usb.open();
    const std::vector<char> image(static_cast<std::size_t>(state.range(0)), 'F');
    for (auto _ : state)
        benchmark::DoNotOptimize(usb.write(image.data(), static_cast<int>(image.size()), 30000));
    // Reports bytes per second; for example, 10 iterations at 64 KiB count as 655360 bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// With 4096-byte pieces, a 64 KiB image takes 16 open-write-close cycles and a 1 MiB image takes
// 256.
BENCHMARK(BM_TransportWrite)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
