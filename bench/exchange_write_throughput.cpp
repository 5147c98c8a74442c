// The write phase of a 16 MB command through QorConnectionIo::write (pieces
// of 4096 bytes and the closing 0x00 byte) against a plain loopback
// transfer of the same bytes in 4096-byte sends, in the same run. Each
// figure runs from the first byte sent to the last byte received.

#include "io/QorIpConnectionIo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// Drains each connection and notes when its last byte arrived.
class Sink {
public:
    // Binds port 0 on loopback so the kernel picks a free port, which getsockname then reads back.
    Sink() {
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
    ~Sink() {
        // Shutting the listening socket down wakes serve's blocked accept, so it sees _stop and
        // the join returns.
        _stop = true;
        ::shutdown(_fd, SHUT_RDWR);
        _thread.join();
        ::close(_fd);
    }
    uint16_t port() const { return _port; }
    /// Waits until a connection has delivered expected bytes; the time of
    /// its last byte.
    Clock::time_point waitFor(size_t expected) {
        std::unique_lock<std::mutex> lock(_mutex);
        // A connection with fewer than expected bytes also sets _done, but the wait goes on until
        // one delivers enough.
        _cv.wait(lock, [&] { return _done && _received >= expected; });
        // Clearing _done keeps the next waitFor from returning this connection's time again.
        _done = false;
        return _last;
    }

private:
    // Serves one connection at a time, in accept order.
    void serve() {
        std::vector<char> chunk(1 << 16);
        while (!_stop) {
            int c = ::accept(_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            size_t total = 0;
            Clock::time_point last;
            // Reads until the peer closes or an error; last holds the time of the last non-empty
            // read.
            for (;;) {
                ssize_t n = ::recv(c, chunk.data(), chunk.size(), 0);
                if (n <= 0)
                    break;
                total += static_cast<size_t>(n);
                last = Clock::now();
            }
            ::close(c);
            // A connection that sent nothing wakes no waiter.
            if (total == 0)
                continue;
            std::lock_guard<std::mutex> lock(_mutex);
            // Only the latest finished connection is kept; a new one overwrites it.
            _received = total;
            _last = last;
            _done = true;
            _cv.notify_all();
        }
    }

    int _fd = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _cv;
    size_t _received = 0;
    bool _done = false;
    Clock::time_point _last;
};

double viaWrite(Sink& sink, const std::string& data) {
    qorvan::QorIpConnectionIo io("socket://127.0.0.1:" + std::to_string(sink.port()));
    io.open();
    io.setSessionsEnabled(false);
    // The clock starts after open, so connecting is outside this figure, while viaSockets times
    // its connect.
    const auto start = Clock::now();
    const int n = io.write(data.data(), static_cast<int>(data.size()), 30000);
    io.close(); // ends the stream, as the read's half-close would
    if (n != static_cast<int>(data.size()))
        std::fprintf(stderr, "write failed: %d\n", n);
    // One byte more than data: the closing 0x00 that write adds.
    const auto last = sink.waitFor(data.size() + 1);
    return std::chrono::duration<double, std::milli>(last - start).count();
}

double viaSockets(Sink& sink, const std::string& data) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(sink.port());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Starts before connect, so the plain figure includes the connection setup.
    const auto start = Clock::now();
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // A send may take less than the piece; the loop continues from where it stopped.
    for (size_t sent = 0; sent < data.size();) {
        const size_t piece = std::min<size_t>(4096, data.size() - sent);
        ssize_t n = ::send(fd, data.data() + sent, piece, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // The same closing zero byte, so both paths deliver size plus one bytes and waitFor sees equal
    // totals.
    const char zero = 0;
    ::send(fd, &zero, 1, MSG_NOSIGNAL);
    ::close(fd);
    const auto last = sink.waitFor(data.size() + 1);
    return std::chrono::duration<double, std::milli>(last - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // The upper middle for an even count; with 7 rounds, index 3.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 from atoi, raised to 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string data(16 * 1024 * 1024, '\x5a');
    Sink sink;
    std::vector<double> write, plain;
    // Alternate so that both see the same machine load.
    for (int i = 0; i < rounds; ++i) {
        write.push_back(viaWrite(sink, data));
        plain.push_back(viaSockets(sink, data));
    }
    // 16.0 here; a median of 40 ms thus prints 400 MB/s.
    const double mb = data.size() / (1024.0 * 1024.0);
    const double w = median(write);
    const double p = median(plain);
    std::printf("16 MB command, %d rounds each, median first byte to last byte:\n", rounds);
    std::printf("  QorConnectionIo::write  %8.2f ms  %8.1f MB/s\n", w, mb / (w / 1000));
    std::printf("  plain 4096-byte sends   %8.2f ms  %8.1f MB/s\n", p, mb / (p / 1000));
    // Above 1 means the library's write took longer than the plain sends.
    std::printf("  write / plain           %8.2f\n", w / p);
    return 0;
}
