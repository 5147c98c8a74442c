// The firmware download through the C interface against the printer
// simulator over TCP on loopback:
//  - the write phase of a 16 MB image with the debug log on (and off),
//    against a raw loopback transfer of the same bytes in 4096-byte sends;
//  - the call's peak memory against the image size.
// The simulated printer refuses every download after reading it whole, so
// the call ends right after the write and its reply; the cost of the call
// around the write (reservation, status reads, release) is measured with an
// empty image and subtracted.
#include "library/SimulatedPrinters.h"

#include "core/Log.h"
#include "io/QorIpConnectionIo.h"
#include "qorvan/qorvan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
long procStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

/// Starts a new peak: the resident set's high-water mark becomes its size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string writeImage(const std::string& dir, std::size_t size) {
    const std::string path = dir + "/image-" + std::to_string(size) + ".firm";
    std::ofstream out(path, std::ios::binary);
    std::string block(65536, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131u + 7u) & 0xFF);
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

/// Seconds of one qorvan_firmware_update call.
double timedUpdate(const std::string& image, int* result) {
    qorvan_handle_t handle = qorvan_open(u"Bench", false);
    if (!handle) {
        std::fprintf(stderr, "cannot open the simulated printer\n");
        std::exit(1);
    }
    const Clock::time_point start = Clock::now();
    *result = qorvan_firmware_update(handle, image.c_str());
    const double seconds = secondsSince(start);
    qorvan_close(handle);
    return seconds;
}

/// A loopback reader that reads one connection to its end and answers
/// "OK"; its port is the result.
class RawReader {
public:
    RawReader() : _listener(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_listener, 1);
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] {
            const int peer = ::accept(_listener, nullptr, nullptr);
            std::vector<char> buffer(65536);
            while (::recv(peer, buffer.data(), buffer.size(), 0) > 0) {
            }
            ::send(peer, "OK", 3, MSG_NOSIGNAL);
            ::close(peer);
        });
    }
    ~RawReader() {
        _thread.join();
        ::close(_listener);
    }
    int port() const { return _port; }

private:
    int _listener;
    int _port = 0;
    std::thread _thread;
};

/// Seconds of one exchange of the library's TCP transport carrying a
/// command of size bytes to the raw reader (the exchange's fixed 50 ms
/// pause before the reply included).
double libraryExchange(std::size_t size) {
    RawReader reader;
    qorvan::QorIpConnectionIo io("socket://127.0.0.1:" + std::to_string(reader.port()));
    io.setSessionsEnabled(false);
    io.open();
    const std::string command(size, 'x');
    char reply[16];
    const Clock::time_point start = Clock::now();
    io.sendCommand(command.data(), static_cast<int>(command.size()), reply, sizeof reply, 30000);
    const double seconds = secondsSince(start);
    io.close();
    return seconds;
}

/// Seconds to send size bytes in 4096-byte sends to a loopback reader that
/// answers "OK" once it has read everything.
double rawLoopback(std::size_t size) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread reader([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        std::vector<char> buffer(65536);
        while (::recv(peer, buffer.data(), buffer.size(), 0) > 0) {
        }
        ::send(peer, "OK", 3, MSG_NOSIGNAL);
        ::close(peer);
    });
    std::string data(size, 'x');
    const Clock::time_point start = Clock::now();
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    for (std::size_t sent = 0; sent < size;) {
        const std::size_t piece = std::min<std::size_t>(4096, size - sent);
        const ssize_t n = ::send(sock, data.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(sock, SHUT_WR);
    char reply[8];
    while (::recv(sock, reply, sizeof reply, 0) > 0) {
    }
    const double seconds = secondsSince(start);
    ::close(sock);
    reader.join();
    ::close(listener);
    return seconds;
}

} // namespace

int main() {
    qorvan::test::SimulatedPrinters printers(R"({"service": {"enabled": false}, "printers": [
        {"name": "Bench", "model": "Narvo100", "faults": {"refuseDownload": true}}]})");
    if (!printers.sim.ready()) {
        std::fprintf(stderr, "simulator: %s\n", printers.sim.error().c_str());
        return 1;
    }
    printers.addTcpPrinter("Bench", "Narvo100", "Bench");
    printers.install();
    const std::string dir = printers.sim.workDir();
    const std::string logPath = dir + "/Libqorvan.log";

    constexpr std::size_t kImage = 16u << 20;
    const std::string empty = writeImage(dir, 0);
    const std::string image = writeImage(dir, kImage);
    constexpr int kRounds = 3;

    std::printf("firmware download, %zu-byte image, TCP loopback, best of %d\n", kImage, kRounds);
    for (const bool debugLog : {true, false}) {
        qorvan_log_set_level(debugLog ? 1 : 4);
        qorvan_log_set_path(logPath.c_str());
        int rc = 0;
        double overhead = 1e9;
        double whole = 1e9;
        for (int i = 0; i < kRounds; ++i) {
            overhead = std::min(overhead, timedUpdate(empty, &rc));
            whole = std::min(whole, timedUpdate(image, &rc));
            std::remove(logPath.c_str()); // keep the disk from filling
            qorvan_log_set_path(logPath.c_str());
        }
        const double write = whole - overhead;
        std::printf("  qorvan_firmware_update, debug log %-3s: call %.3f s, around the write "
                    "%.3f s, write phase %.3f s = %.1f MB/s (result %d)\n",
                    debugLog ? "on" : "off", whole, overhead, write, kImage / write / 1e6, rc);
    }
    double raw = 1e9;
    for (int i = 0; i < kRounds; ++i)
        raw = std::min(raw, rawLoopback(kImage));
    std::printf("  raw loopback, 4096-byte sends:          %.3f s = %.1f MB/s\n", raw,
                kImage / raw / 1e6);
    qorvan_log_set_level(4);
    double exchange = 1e9;
    for (int i = 0; i < kRounds; ++i)
        exchange = std::min(exchange, libraryExchange(kImage));
    std::printf("  library TCP exchange to the raw reader: %.3f s = %.1f MB/s (50 ms pause "
                "included)\n",
                exchange, kImage / exchange / 1e6);

    std::printf("\npeak memory of the call (resident set above the level before it)\n");
    for (const bool debugLog : {false, true}) {
        qorvan_log_set_level(debugLog ? 1 : 4);
        for (const std::size_t megabytes : {1u, 4u, 16u, 64u}) {
            const std::size_t size = megabytes << 20;
            const std::string path = writeImage(dir, size);
            int rc = 0;
            resetPeak();
            const long before = procStatusKb("VmRSS");
            timedUpdate(path, &rc);
            const long peak = procStatusKb("VmHWM");
            std::remove(path.c_str());
            std::remove(logPath.c_str());
            qorvan_log_set_path(logPath.c_str());
            std::printf("  debug log %-3s image %3zu MB: peak +%7.1f MB = %.2f x the image\n",
                        debugLog ? "on" : "off", megabytes, (peak - before) / 1024.0,
                        (peak - before) / 1024.0 / static_cast<double>(megabytes));
        }
    }
    qorcore::Log::get("").setFileOutput(false);
    return 0;
}
