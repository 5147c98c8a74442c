// The scan session of the print service end to end: a SrvScanSession asks
// a service on a real local socket, which answers every request with the
// fuzzed response. The response reaches the client's read loop and JSON
// parse, then the session's readers of the "SCAN.Acquire" images (Base64
// members), of the "SCAN.SendCommand" code and data and of the
// "SCAN.Version" text.
//
// Input: byte 0 picks the request (bits 0-1: 0 and 1 acquire, 2 module
// command, 3 version) and the response form (bit 2: 0 the bytes as the
// result value, 1 the bytes as the whole response); byte 1 the caller's
// reply size for the module command (1..64); then the bytes.
#include "FuzzSupport.h"

#include "io/JsonValueScanner.h"
#include "io/QorService.h"
#include "scan/SrvScanSession.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex responseLock;
std::string response;
std::string socketPath;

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

/// Starts the service once, in a private directory.
void startService() {
    static const bool started = [] {
        char dir[] = "/tmp/qorvan-fuzz-scan-XXXXXX";
        if (!::mkdtemp(dir))
            qorvan::fuzz::fail("no directory for the service socket");
        static std::string directory = dir;
        socketPath = directory + "/Qlmr2Server00";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0)
            qorvan::fuzz::fail("the service socket cannot listen");
        std::atexit([] {
            ::unlink(socketPath.c_str());
            ::rmdir(directory.c_str());
        });
        std::thread(serve, listener).detach();
        return true;
    }();
    (void)started;
}

/// The real session with the images of an earlier scan put in place.
class ScannedSession : public qorvan::SrvScanSession {
public:
    using SrvScanSession::SrvScanSession;
    void setImages(const std::map<int, std::vector<unsigned char>>& images) { _images = images; }
};

/// The response as a whole JSON object; null when it is not one.
Poco::JSON::Object::Ptr parsed(const std::string& text) {
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var value = parser.parse(text);
        if (value.type() == typeid(Poco::JSON::Object::Ptr))
            return value.extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
    } catch (const std::exception&) {
    }
    return nullptr;
}

void checkAcquire(ScannedSession& session, const std::string& text) {
    using Images = std::map<int, std::vector<unsigned char>>;
    const Images before = {{qorvan::ScanSession::Top, {1, 2, 3}},
                           {qorvan::ScanSession::BottomIr, {0xFF}}};
    session.setImages(before);
    const bool ok = session.acquire();
    const Images& after = session.images();
    if (!ok) {
        if (after != before)
            qorvan::fuzz::fail("a failed acquisition changed the images");
        return;
    }
    for (const auto& image : after)
        if (!qorvan::ScanSession::imageName(image.first))
            qorvan::fuzz::fail("an image under a key that is not an image's");

    // When the response is one whole object, the images that may change
    // are known: those given as "base64:" texts, decoded to the right size.
    const Poco::JSON::Object::Ptr object = parsed(text);
    if (!object)
        return;
    Poco::JSON::Object::Ptr images;
    const Poco::Dynamic::Var result = object->get("result");
    if (result.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto members = result.extract<Poco::JSON::Object::Ptr>();
        if (members->has("images") && members->isObject("images"))
            images = members->getObject("images");
    }
    if (!images || (object->has("error") && !object->isNull("error")))
        qorvan::fuzz::fail("an acquisition without an images result succeeded");
    for (int key = qorvan::ScanSession::Top; key <= qorvan::ScanSession::BottomIr; ++key) {
        const char* name = qorvan::ScanSession::imageName(key);
        const auto was = before.find(key);
        const auto now = after.find(key);
        const Poco::Dynamic::Var member = images->get(name);
        if (images->has(name) && !member.isString())
            qorvan::fuzz::fail("an acquisition with an image that is not a text succeeded");
        if (!images->has(name) || member.extract<std::string>().compare(0, 7, "base64:") != 0) {
            if ((was == before.end()) != (now == after.end()) ||
                (now != after.end() && now->second != was->second))
                qorvan::fuzz::fail("an image not given in the result changed");
            continue;
        }
        if (now == after.end())
            qorvan::fuzz::fail("an image given in the result is missing");
        const std::string payload = member.extract<std::string>().substr(7);
        std::size_t size = payload.size() / 4 * 3;
        for (std::size_t i = payload.size(); i > 0 && payload[i - 1] == '='; --i)
            --size;
        if (now->second.size() != size)
            qorvan::fuzz::fail("a decoded image is not the size of its Base64 text");
    }
}

void checkModuleCommand(ScannedSession& session, std::size_t replySize) {
    // Exactly the caller's size, so that any write past it is caught.
    std::unique_ptr<char[]> reply(new char[replySize]);
    std::memset(reply.get(), 'u', replySize);
    const int n = session.sendModuleCommand("Rver", reply.get(), static_cast<int>(replySize));
    bool untouched = true;
    for (std::size_t i = 0; i < replySize; ++i)
        untouched = untouched && reply[i] == 'u';
    if (n < 0 && !untouched)
        qorvan::fuzz::fail("a failed module command wrote the caller's reply");
    if (n >= 0 && !untouched &&
        (static_cast<std::size_t>(n) >= replySize || reply[static_cast<std::size_t>(n)] != '\0'))
        qorvan::fuzz::fail("the module reply is not terminated at the returned length");
    if (n > 0 && untouched)
        qorvan::fuzz::fail("a module reply length without the reply");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    startService();
    if (size < 2)
        return 0;
    const int request = data[0] & 3;
    const bool whole = data[0] & 4;
    const std::size_t replySize = data[1] % 64 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string text =
        whole ? bytes : "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":" + bytes + "}";
    {
        std::lock_guard<std::mutex> guard(responseLock);
        response = text;
    }

    QorService service(socketPath);
    ScannedSession session(nullptr, &service);
    switch (request) {
    case 0:
    case 1:
        checkAcquire(session, text);
        break;
    case 2:
        checkModuleCommand(session, replySize);
        break;
    default:
        (void)session.version();
        break;
    }
    return 0;
}
