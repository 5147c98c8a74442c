// The firmware download through the C interface against the printer
// simulator over TCP on loopback:
//  - the write phase of a 16 MB image with the debug log on (and off),
//    against raw 4096-byte sends of the same download command to the same
//    simulated printer, both timed from the first to the last piece sent;
//  - the same raw sends to a plain loopback reader, which shows what the
//    simulated printer costs as a receiver;
//  - the call's peak memory against the image size, each measured in a
//    fresh run of this program ("--peak MB off|on"), so that what the
//    throughput rounds leave in the allocator does not hide it.
// With --machine only the 16 MB figures are taken, printed as key=value.
// The simulated printer refuses every download after reading it whole and
// keeps no record of the bytes, so it receives about as cheaply as a reader
// that discards them. The write phase is taken from the call's progress
// reports, so the reading of the image and the waits around the write are
// not part of it.
#include "library/SimulatedPrinters.h"

#include "core/Log.h"
#include "io/FileBytes.h"
#include "io/QorIpConnectionIo.h"
#include "qorvan/qorvan.h"
#include "qorvan/qorvan_ext.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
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

/// The sending stage of a download as its progress reports tell it.
struct WritePhase {
    Clock::time_point first; ///< the first piece reported sent
    Clock::time_point last;  ///< the last piece reported sent
    int64_t firstDone = 0;
    int64_t lastDone = 0;
    int64_t total = 0;

    static void report(void* user, int32_t stage, int64_t done, int64_t total) {
        auto* phase = static_cast<WritePhase*>(user);
        if (stage != QORVAN_FW_SENDING || done <= 0)
            return;
        const Clock::time_point now = Clock::now();
        if (phase->firstDone == 0) {
            phase->first = now;
            phase->firstDone = done;
        }
        phase->last = now;
        phase->lastDone = done;
        phase->total = total;
    }

    /// Seconds from the first to the last piece, scaled to the whole
    /// command (the first piece goes out before the clock starts); -1 when
    /// the pieces were not reported.
    double seconds() const {
        if (lastDone <= firstDone || lastDone != total)
            return -1;
        const double taken = std::chrono::duration<double>(last - first).count();
        return taken * static_cast<double>(total) / static_cast<double>(lastDone - firstDone);
    }
};

/// Seconds of one qorvan_firmware_update call; phase (if given) gets its
/// write phase.
double timedUpdate(const std::string& image, int* result, WritePhase* phase = nullptr) {
    qorvan_handle_t handle = qorvan_open(u"Bench", false);
    if (!handle) {
        std::fprintf(stderr, "cannot open the simulated printer\n");
        std::exit(1);
    }
    const Clock::time_point start = Clock::now();
    *result =
        phase ? qorvan_firmware_update_progress(handle, image.c_str(), &WritePhase::report, phase)
              : qorvan_firmware_update(handle, image.c_str());
    const double seconds = secondsSince(start);
    qorvan_close(handle);
    return seconds;
}

/// Seconds to read the image file into memory as the download does (behind
/// room for the command's prefix, with room for its end) and to compute the
/// command's checksum: the preparation before the write phase.
double preparation(const std::string& image) {
    const Clock::time_point start = Clock::now();
    std::string bytes;
    qorvan::readFileBytes(image, bytes, 32, 2);
    unsigned char sum = 0;
    for (const char c : bytes)
        sum ^= static_cast<unsigned char>(c);
    bytes += ';';
    bytes += static_cast<char>(sum);
    const double seconds = secondsSince(start);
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

/// Seconds of 4096-byte sends of size bytes on a connected socket.
double sendPieces(int sock, const char* data, std::size_t size) {
    const Clock::time_point start = Clock::now();
    for (std::size_t sent = 0; sent < size;) {
        const std::size_t piece = std::min<std::size_t>(4096, size - sent);
        const ssize_t n = ::send(sock, data + sent, piece, MSG_NOSIGNAL);
        if (n <= 0)
            return -1;
        sent += static_cast<std::size_t>(n);
    }
    return secondsSince(start);
}

/// The download command of the image file as it goes on the wire (ESC,
/// "Df;<size>;", the image, ";", the XOR of everything from "Df", CR, NUL),
/// read into fresh memory the way the download reads it; the result points
/// into bytes.
std::pair<const char*, std::size_t> readDownloadFrame(const std::string& image,
                                                      std::string& bytes) {
    constexpr std::size_t kRoom = 32;
    if (!qorvan::readFileBytes(image, bytes, kRoom, 4))
        return {nullptr, 0};
    const std::string prefix = "\x1B"
                               "Df;" +
                               std::to_string(bytes.size() - kRoom) + ";";
    const std::size_t start = kRoom - prefix.size();
    bytes.replace(start, prefix.size(), prefix);
    unsigned char sum = 0;
    for (std::size_t i = start + 1; i < bytes.size(); ++i)
        sum ^= static_cast<unsigned char>(bytes[i]);
    bytes += ';';
    bytes += static_cast<char>(sum);
    bytes += '\r';
    bytes += '\0';
    return {bytes.data() + start, bytes.size() - start};
}

/// Seconds of the raw 4096-byte sends of the image's download command to a
/// TCP endpoint (the sends alone, like the write phase; the command is read
/// first, and the reply awaited afterwards); -1 on a failure.
double rawSendsTo(const std::string& host, int port, const std::string& image) {
    std::string bytes;
    const auto frame = readDownloadFrame(image, bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!frame.first ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    const double seconds = sendPieces(sock, frame.first, frame.second);
    char reply[256];
    ::recv(sock, reply, sizeof reply, 0);
    ::close(sock);
    return seconds;
}

/// Seconds to send size bytes in 4096-byte sends to a loopback reader that
/// answers "OK" once it has read everything; sendsOnly gets the time of the
/// sends alone.
double rawLoopback(std::size_t size, double* sendsOnly = nullptr) {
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
    const double sends = sendPieces(sock, data.data(), data.size());
    if (sendsOnly)
        *sendsOnly = sends;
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

const char* const kPrinters = R"({"service": {"enabled": false}, "printers": [
    {"name": "Bench", "model": "Narvo100", "recordBytes": false,
     "faults": {"refuseDownload": true}}]})";

/// Starts the simulated printer "Bench" and installs it; false on a failure.
bool startPrinter(qorvan::test::SimulatedPrinters& printers) {
    if (!printers.sim.ready()) {
        std::fprintf(stderr, "simulator: %s\n", printers.sim.error().c_str());
        return false;
    }
    printers.addTcpPrinter("Bench", "Narvo100", "Bench");
    printers.install();
    return true;
}

/// The peak memory of one update of an image of megabytes MB, in a process
/// started for it alone: the resident set's high-water mark during the call
/// above the idle process (the library, its log and the printer's
/// connection set up by one update of an empty image, freed memory given
/// back to the system).
int measurePeak(std::size_t megabytes, bool debugLog, bool machine) {
    qorvan::test::SimulatedPrinters printers(kPrinters);
    if (!startPrinter(printers))
        return 1;
    const std::string dir = printers.sim.workDir();
    const std::string logPath = dir + "/Libqorvan.log";
    const std::string empty = writeImage(dir, 0);
    const std::string image = writeImage(dir, megabytes << 20);
    qorvan_log_set_level(debugLog ? 1 : 4);
    qorvan_log_set_path(logPath.c_str());
    int rc = 0;
    timedUpdate(empty, &rc);
    ::malloc_trim(0);
    resetPeak();
    const long idle = procStatusKb("VmRSS");
    timedUpdate(image, &rc);
    const long peak = procStatusKb("VmHWM");
    qorcore::Log::get("").setFileOutput(false);
    if (idle < 0 || peak < 0)
        return 1;
    const char* log = debugLog ? "on" : "off";
    if (machine)
        std::printf("peak_mb_log_%s=%.1f\nidle_rss_mb_log_%s=%.1f\n", log, (peak - idle) / 1024.0,
                    log, idle / 1024.0);
    else
        std::printf("  debug log %-3s image %3zu MB: peak +%7.1f MB = %.2f x the image "
                    "(idle %.1f MB)\n",
                    log, megabytes, (peak - idle) / 1024.0,
                    (peak - idle) / 1024.0 / static_cast<double>(megabytes), idle / 1024.0);
    return 0;
}

/// Runs measurePeak in a new run of this program; false when it failed.
bool peakInFreshProcess(std::size_t megabytes, bool debugLog, bool machine) {
    std::fflush(stdout);
    const std::string size = std::to_string(megabytes);
    std::vector<char*> args = {const_cast<char*>("firmware_download"), const_cast<char*>("--peak"),
                               const_cast<char*>(size.c_str()),
                               const_cast<char*>(debugLog ? "on" : "off")};
    if (machine)
        args.push_back(const_cast<char*>("--machine"));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--peak") == 0)
        return measurePeak(std::strtoul(argv[2], nullptr, 10), std::strcmp(argv[3], "on") == 0,
                           argc > 4 && std::strcmp(argv[4], "--machine") == 0);
    const bool machine = argc > 1 && std::strcmp(argv[1], "--machine") == 0;
    qorvan::test::SimulatedPrinters printers(kPrinters);
    if (!startPrinter(printers))
        return 1;
    const std::string dir = printers.sim.workDir();
    const std::string logPath = dir + "/Libqorvan.log";

    constexpr std::size_t kImage = 16u << 20;
    const std::string empty = writeImage(dir, 0);
    const std::string image = writeImage(dir, kImage);
    // The write phase of 16 MB lasts a few milliseconds: the rounds of the
    // raw reference and of the download with the log on and off take turns,
    // so that all three meet the same state of the machine, and the best
    // round of each counts.
    constexpr int kRounds = 7;

    if (!machine)
        std::printf("firmware download, %zu-byte image, TCP loopback, best of %d\n", kImage,
                    kRounds);
    // The raw reference: the same download command, read from the file as
    // the download reads it and sent in 4096-byte pieces straight to the
    // same simulated printer.
    const std::string host = printers.sim.host("Bench");
    const int port = printers.sim.port("Bench");
    double rawPrinter = 1e9;
    struct Figures {
        int rc = 0;
        double overhead = 1e9;
        double whole = 1e9;
        double write = 1e9;
    } figures[2]; // [0] debug log on, [1] off
    for (int i = 0; i < kRounds; ++i) {
        const double seconds = rawSendsTo(host, port, image);
        if (seconds > 0)
            rawPrinter = std::min(rawPrinter, seconds);
        for (const bool debugLog : {true, false}) {
            Figures& f = figures[debugLog ? 0 : 1];
            qorvan_log_set_level(debugLog ? 1 : 4);
            qorvan_log_set_path(logPath.c_str());
            f.overhead = std::min(f.overhead, timedUpdate(empty, &f.rc));
            WritePhase phase;
            f.whole = std::min(f.whole, timedUpdate(image, &f.rc, &phase));
            if (phase.seconds() > 0)
                f.write = std::min(f.write, phase.seconds());
            std::remove(logPath.c_str()); // keep the disk from filling
        }
    }
    for (const bool debugLog : {true, false}) {
        const Figures& f = figures[debugLog ? 0 : 1];
        if (machine)
            std::printf("download_write_s_log_%s=%.4f\ndownload_call_s_log_%s=%.4f\n",
                        debugLog ? "on" : "off", f.write, debugLog ? "on" : "off",
                        f.whole - f.overhead);
        else
            std::printf("  qorvan_firmware_update, debug log %-3s: call %.3f s, with an empty "
                        "image %.3f s, write phase %.3f s = %.1f MB/s (result %d)\n",
                        debugLog ? "on" : "off", f.whole, f.overhead, f.write,
                        kImage / f.write / 1e6, f.rc);
    }
    double raw = 1e9;
    double rawSends = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        double sends = 0;
        raw = std::min(raw, rawLoopback(kImage, &sends));
        rawSends = std::min(rawSends, sends);
    }
    double prepare = 1e9;
    for (int i = 0; i < kRounds; ++i)
        prepare = std::min(prepare, preparation(image));
    if (machine)
        std::printf("download_raw_printer_s=%.4f\ndownload_raw_sends_s=%.4f\ndownload_raw_s=%.4f\n"
                    "download_prepare_s=%.4f\n",
                    rawPrinter, rawSends, raw, prepare);
    else
        std::printf("  raw 4096-byte sends to the simulated printer: %.3f s = %.1f MB/s\n"
                    "  raw 4096-byte sends to a loopback reader:     %.3f s = %.1f MB/s "
                    "(%.3f s until it has read everything)\n"
                    "  reading the image and its checksum (part of the call, not of the "
                    "write): %.3f s\n",
                    rawPrinter, kImage / rawPrinter / 1e6, rawSends, kImage / rawSends / 1e6, raw,
                    prepare);
    qorvan_log_set_level(4);
    double exchange = 1e9;
    for (int i = 0; i < kRounds; ++i)
        exchange = std::min(exchange, libraryExchange(kImage));
    if (machine)
        std::printf("download_exchange_s=%.4f\n", exchange);
    else
        std::printf("  library TCP exchange to the raw reader: %.3f s = %.1f MB/s (50 ms pause "
                    "included)\n",
                    exchange, kImage / exchange / 1e6);

    if (!machine)
        std::printf("\npeak memory of the call (resident set above the idle process, each "
                    "in a fresh run)\n");
    for (const bool debugLog : {false, true}) {
        for (const std::size_t megabytes : {1u, 4u, 16u, 64u}) {
            if (machine && megabytes != 16u)
                continue;
            if (!peakInFreshProcess(megabytes, debugLog, machine)) {
                std::fprintf(stderr, "the peak memory run of %zu MB failed\n", megabytes);
                return 1;
            }
        }
    }
    qorcore::Log::get("").setFileOutput(false);
    return 0;
}
