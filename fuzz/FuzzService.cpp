/*
 * Runs a Unix-domain socket server for the fuzz targets in a private temporary directory.
 * instance() builds it once. The constructor makes the directory, points QORVAN_PIPE_DIR at it,
 * binds and listens, then starts a detached thread running serve. For each connection, serve reads
 * request bytes into a JsonValueScanner until feed returns true or the peer stops sending. It then
 * sends the text last given to setResponse and closes the connection.
 */
#include "FuzzService.h"

#include "FuzzSupport.h"

#include "io/JsonValueScanner.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qorvan {
namespace fuzz {

namespace {

// Guards currentResponse, which the fuzz thread writes through setResponse while the serving
// thread reads it.
std::mutex responseLock;
std::string currentResponse;

} // namespace

FuzzService& FuzzService::instance() {
    static FuzzService service;
    return service;
}

FuzzService::FuzzService() {
    char dir[] = "/tmp/qorvan-fuzz-service-XXXXXX";
    if (!::mkdtemp(dir))
        fail("no directory for the service socket");
    _directory = dir;
    _socketPath = _directory + "/Qlmr2Server00";
    ::setenv("QORVAN_PIPE_DIR", dir, 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, _socketPath.c_str(), sizeof address.sun_path - 1);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        fail("the service socket cannot listen");
    // The lambda captures nothing, so it looks up the already constructed static again through
    // instance() to find the paths.
    std::atexit([] {
        const FuzzService& service = instance();
        ::unlink(service._socketPath.c_str());
        ::rmdir(service._directory.c_str());
    });
    // Detached, so the server runs for the whole process and the constructor returns as soon as
    // the socket listens.
    std::thread([this, listener] { serve(listener); }).detach();
}

void FuzzService::setResponse(const std::string& response) {
    std::lock_guard<std::mutex> guard(responseLock);
    currentResponse = response;
}

std::string FuzzService::response() {
    std::lock_guard<std::mutex> guard(responseLock);
    return currentResponse;
}

void FuzzService::serve(int listener) {
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        // A failed accept is retried rather than ending the server.
        if (client < 0)
            continue;
        JsonValueScanner request;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            // Stops on end of stream, on error, or as soon as feed returns true; no further bytes
            // are read after that.
            if (n <= 0 || request.feed(chunk, static_cast<std::size_t>(n)))
                break;
        }
        const std::string answer = response();
        // The client may close once it has a whole value: no SIGPIPE here.
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t n =
                ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(client);
    }
}

} // namespace fuzz
} // namespace qorvan
