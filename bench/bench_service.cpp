// Print-service client: cost of one request as the response grows (the
// response is read in pieces of 2048 bytes and parsed whole), and the speed
// of the end-of-value scan that runs over every byte read.
#include "io/JsonValueScanner.h"
#include "io/QorService.h"

#include <benchmark/benchmark.h>

#include <Poco/JSON/Object.h>

#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

/// Answers every connection with the same response, on a socket in a
/// temporary directory.
class ResponderService {
public:
    // mkdtemp rewrites pattern in place, so on success pattern names the new directory; on failure
    // the socket goes straight into /tmp.
    explicit ResponderService(std::string response) : _response(std::move(response)) {
        char pattern[] = "/tmp/qorvan-bench-XXXXXX";
        _dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        _path = _dir + "/Qlmr2Server00";
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy leaves the last byte of the zeroed sun_path untouched, so the name stays
        // NUL-terminated; a longer path would be cut short.
        _path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(_fd, 16);
        // The thread starts only after bind and listen, so run polls a listening socket.
        _thread = std::thread([this] { run(); });
    }
    ~ResponderService() {
        // run checks the flag once per poll, which times out after 50 ms, so join can wait that
        // long.
        _stop = true;
        _thread.join();
        ::close(_fd);
        ::unlink(_path.c_str());
        ::rmdir(_dir.c_str());
    }
    const std::string& path() const { return _path; }

private:
    void run() {
        while (!_stop) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[4096];
            qorvan::JsonValueScanner scanner;
            ssize_t n;
            // Reads the request until the scanner reports a whole JSON value or the client closes
            // or fails; only then is the response sent.
            while ((n = ::read(client, buffer, sizeof buffer)) > 0 &&
                   !scanner.feed(buffer, static_cast<std::size_t>(n))) {
            }
            std::size_t sent = 0;
            // send may take part of the buffer, so the loop resends the rest; MSG_NOSIGNAL turns a
            // closed peer into an error instead of SIGPIPE.
            while (sent < _response.size()) {
                n = ::send(client, _response.data() + sent, _response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    std::string _response;
    std::string _dir;
    std::string _path;
    int _fd = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// The envelope adds 38 bytes to the result, so 16 gives a 54-byte response.
std::string responseOf(std::size_t resultSize) {
    return "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"result\":\"" + std::string(resultSize, 'A') + "\"}";
}

void BM_Request(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    ResponderService service(responseOf(size));
    qorvan::QorService client(service.path());
    std::string result;
    for (auto _ : state) {
        if (client.sendRequest(30000, result, "CMD.GetStatus", "s", "device", "Card Printer") != 0)
            state.SkipWithError("request failed");
        benchmark::DoNotOptimize(result.data());
    }
    // Counts only the result's bytes, not the envelope.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Request)
    ->Arg(16)
    ->Arg(2048)
    ->Arg(64 << 10)
    ->Arg(8 << 20)
    ->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
    const std::string text = responseOf(1 << 20);
    for (auto _ : state) {
        qorvan::JsonValueScanner scanner;
        bool complete = false;
        // Feeds 2048-byte pieces, the last one shorter, as the client reads them; complete keeps
        // the last feed's answer.
        for (std::size_t at = 0; at < text.size(); at += 2048)
            complete =
                scanner.feed(text.data() + at, std::min<std::size_t>(2048, text.size() - at));
        benchmark::DoNotOptimize(complete);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Scan);

} // namespace

BENCHMARK_MAIN();
