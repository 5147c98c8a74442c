// One command exchange over loopback TCP against its fixed waits: the 50 ms
// gap between write and read and the 10 ms sleep after the poll that finds
// the reply. Prints the time per exchange and the overhead above the waits;
// with --machine only the median overhead with sessions off, as key=value.

#include "io/QorConnectionIo.h"
#include "io/QorIpConnectionIo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

/// A printer on loopback: reads each request to its end and answers "OK"
/// with a status block.
class Responder {
public:
    Responder() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ::bind(_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(_fd, 16);
        getsockname(_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        _port = ntohs(sa.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~Responder() {
        _stop = true;
        ::shutdown(_fd, SHUT_RDWR);
        _thread.join();
        ::close(_fd);
    }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(_port); }

private:
    void serve() {
        std::string reply("OK\0\0\0", 5);
        reply += std::string("\x10\0\0\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0", 21);
        std::vector<char> chunk(65536);
        while (!_stop) {
            int c = ::accept(_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            while (::recv(c, chunk.data(), chunk.size(), 0) > 0) {
            }
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int _fd = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

struct Figures {
    double mean, min, median, max;
};

Figures measure(qorvan::QorConnectionIo& io, int rounds, bool staleStatus = false) {
    std::vector<double> ms;
    char reply[64];
    for (int i = 0; i < rounds; ++i) {
        if (staleStatus)
            io.statusTime() = 0;
        const auto start = std::chrono::steady_clock::now();
        const int n = io.sendCommand("Rfv", reply, sizeof reply, 5000);
        const auto end = std::chrono::steady_clock::now();
        if (n != 2)
            std::fprintf(stderr, "exchange failed: %d\n", n);
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    return {sum / ms.size(), ms.front(), ms[ms.size() / 2], ms.back()};
}

void print(const char* label, const Figures& f, double fixed) {
    std::printf("%-34s mean %7.2f ms  min %7.2f  median %7.2f  max %7.2f  overhead above "
                "%.0f ms: median %.2f ms (%.1f %%)\n",
                label, f.mean, f.min, f.median, f.max, fixed, f.median - fixed,
                100.0 * (f.median - fixed) / fixed);
}

} // namespace

int main(int argc, char** argv) {
    const bool machine = argc > 1 && std::string(argv[1]) == "--machine";
    const int rounds = argc > 1 && !machine ? std::max(1, std::atoi(argv[1])) : 40;
    Responder printer;
    const double fixed =
        qorvan::QorConnectionIo::kReplyDelayMs + qorvan::QorConnectionIo::kPollSleepMs;
    if (machine) {
        qorvan::QorIpConnectionIo io(printer.uri());
        io.open();
        io.setSessionsEnabled(false);
        const Figures f = measure(io, rounds);
        std::printf("exchange_overhead_ms=%.3f\n", f.median - fixed);
        return 0;
    }

    qorvan::QorIpConnectionIo plain(printer.uri());
    plain.open();
    plain.setSessionsEnabled(false);
    std::printf("%d exchanges of \"Rfv\" on loopback; fixed waits per exchange: %.0f ms\n", rounds,
                fixed);
    print("sessions off (1 connection)", measure(plain, rounds), fixed);

    // With sessions on, the status behind the last reply is fresh for
    // 250 ms; an older one is read first on a connection of its own.
    qorvan::QorIpConnectionIo guarded(printer.uri());
    guarded.open();
    print("sessions on, status fresh", measure(guarded, rounds), fixed);
    print("sessions on, status read first", measure(guarded, rounds, true), fixed);
    return 0;
}
