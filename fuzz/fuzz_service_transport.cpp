// The service client end to end: a printer transport of the print service
// ("qorvan://PRINTER") talks to a service on a real local socket that
// answers every request with the fuzzed response. The response reaches the
// client's read loop, the JSON parse and the transport's readers of the
// status text, the state names, the session number and the command reply.
//
// Input: byte 0 picks the response form (0 the bytes as they are, 1 the
// bytes as a JSON string result, 2 the bytes as the result value), then the
// bytes.
#include "FuzzSupport.h"

#include "io/JsonValueScanner.h"
#include "io/QorSrvConnectionIo.h"

#include <Poco/JSON/Object.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex responseLock;
std::string response;

/// Answers every connection with the current response, then closes it.
void serve(int listener) {
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        qorvan::JsonValueScanner request;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0 || request.feed(chunk, static_cast<std::size_t>(n)))
                break;
        }
        std::string answer;
        {
            std::lock_guard<std::mutex> guard(responseLock);
            answer = response;
        }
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

/// Starts the service once, in a private directory named by QORVAN_PIPE_DIR.
void startService() {
    static const bool started = [] {
        char dir[] = "/tmp/qorvan-fuzz-service-XXXXXX";
        if (!::mkdtemp(dir))
            qorvan::fuzz::fail("no directory for the service socket");
        static std::string directory = dir;
        ::setenv("QORVAN_PIPE_DIR", dir, 1);
        const std::string path = directory + "/Qlmr2Server00";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0)
            qorvan::fuzz::fail("the service socket cannot listen");
        std::atexit([] {
            ::unlink((directory + "/Qlmr2Server00").c_str());
            ::rmdir(directory.c_str());
        });
        std::thread(serve, listener).detach();
        return true;
    }();
    (void)started;
}

std::string responseOf(uint8_t form, const std::string& bytes) {
    switch (form % 3) {
    case 0:
        return bytes;
    case 1: {
        Poco::JSON::Object object;
        object.set("jsonrpc", "2.0");
        object.set("id", "1");
        object.set("result", bytes);
        std::ostringstream out;
        object.stringify(out);
        return out.str();
    }
    default:
        return "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":" + bytes + "}";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    startService();
    if (size < 1)
        return 0;
    {
        std::lock_guard<std::mutex> guard(responseLock);
        response =
            responseOf(data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    QorSrvConnectionIo io("qorvan://Desk");
    io.readStatus(2000);
    int major = 0;
    int minor = 0;
    io.getState(major, minor, 2000);
    io.reserve(0, false);
    char reply[64];
    const int n = io.sendCommand("Rfv", reply, sizeof reply, 2000);
    if (n >= 0 && (n >= int(sizeof reply) || std::strlen(reply) != static_cast<size_t>(n)))
        fuzz::fail("the copied reply is not a terminated text of the returned length");
    io.release(false);
    return 0;
}
