/*
 * Tests the JSON-RPC client of the print service against a scripted service on a Unix socket,
 * provided by the fixture. The fixture's service replays pushed answers, records the last request
 * and counts connections, and log is a LogCapture of the client's records. The tests cover the
 * exact request text, how each kind of response turns into a result code and text, reading split
 * or large responses, time-outs, closed and busy sockets, the socket path, descriptor leaks and
 * the shared instance used from many threads.
 */
#include "ServiceFixture.h"

#include "io/Base64.h"
#include "io/QorService.h"

#include <Poco/JSON/Object.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using qorvan::QorService;
using qorvan_test::Answer;

namespace {

// Start of every client log record checked here; "=> " follows it for the request sent and three
// spaces for the response received.
const char* const kPrefix = "sendRawRequest: [Qorvan Lumaro 2] ";

class QorServiceTest : public qorvan_test::ServiceFixture {
protected:
    // Built with the default path; the fixture's environment makes that path equal socketPath(),
    // as PathComesFromTheEnvironment checks.
    QorService client; // default path: ${QORVAN_PIPE_DIR}/Qlmr2Server00
};

// The arguments after the method are a type string with one letter per parameter, then name and
// value pairs. The request text has no spaces, its members are sorted, and its id is "1".
TEST_F(QorServiceTest, GetStatusRequestIsCompactWithSortedMembers) {
    service->push(Answer::resultString("00000000:0"));
    std::string result;
    EXPECT_EQ(client.sendRequest(5000, result, "CMD.GetStatus", "s", "device", "Card Printer"), 0);
    EXPECT_EQ(service->lastRequest(),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"CMD.GetStatus\","
              "\"params\":{\"device\":\"Card Printer\"}}");
    EXPECT_EQ(result, "00000000:0");
    EXPECT_TRUE(log.contains(std::string(kPrefix) + "=> {\"id\":\"1\"")) << log.dump();
    EXPECT_TRUE(
        log.contains(std::string(kPrefix) + "   {\"id\":\"1\",\"jsonrpc\":\"2.0\",\"result\""))
        << log.dump();
}

// "ssdd" declares two strings and two integers. Integers are written without quotes, and params
// are sorted by name: command, device, session, timeout.
TEST_F(QorServiceTest, SendCommandRequestCarriesIntegersUnquotedAndBase64Command) {
    service->push(Answer::resultString("OK"));
    const char frame[] = "\x1bRfv\r";
    // Only the 5 frame bytes are encoded, not the terminator that sizeof(frame) would add.
    const std::string command = "base64:" + qorvan::base64Encode(frame, 5);
    std::string result;
    // Given in call order; the text sorts them.
    EXPECT_EQ(client.sendRequest(7000, result, "CMD.SendCommand", "ssdd", "device", "D", "command",
                                 command, "timeout", 7000, "session", 17),
              0);
    EXPECT_EQ(service->lastRequest(),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"CMD.SendCommand\",\"params\":{"
              "\"command\":\"base64:G1Jmdg0=\",\"device\":\"D\",\"session\":17,\"timeout\":7000}}");
}

TEST_F(QorServiceTest, StringsAreEscapedAsJsonRequires) {
    service->push(Answer::resultString("OK"));
    std::string result;
    EXPECT_EQ(client.sendRequest(result, "CMD.GetStatus", "s", "device", "a\"b\\c/d\x01\n"), 0);
    EXPECT_EQ(service->lastRequest(),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"CMD.GetStatus\","
              "\"params\":{\"device\":\"a\\\"b\\\\c/d\\u0001\\n\"}}");
}

// Only 's' means string; 'x' is written as an integer just like 'd', negatives included. An empty
// type string gives an empty params object.
TEST_F(QorServiceTest, AnyLetterButSIsAnInteger) {
    std::string text;
    ASSERT_TRUE(QorService::buildRequest("M", "sxd", {"a", "1", "b", 2, "c", -3}, text));
    EXPECT_EQ(text, "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"M\","
                    "\"params\":{\"a\":\"1\",\"b\":2,\"c\":-3}}");
    ASSERT_TRUE(QorService::buildRequest("M", "", {}, text));
    EXPECT_EQ(text, "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"M\",\"params\":{}}");
}

// Three rejects: more type letters than pairs, text where an integer is declared, and 5000000000,
// which is above the 32-bit int maximum. Each returns -1 before any connection is made, and the
// log names the method.
TEST_F(QorServiceTest, ParametersThatDoNotFitTheTypesFailWithoutRequest) {
    std::string result;
    EXPECT_EQ(client.sendRequest(result, "M", "ss", "device", "D"), -1);
    EXPECT_EQ(client.sendRequest(result, "M", "d", "session", "seventeen"), -1);
    EXPECT_EQ(client.sendRequest(result, "M", "d", "session", 5000000000LL), -1);
    EXPECT_EQ(service->connections(), 0);
    EXPECT_TRUE(log.contains(std::string(kPrefix) + "bad parameters for M")) << log.dump();
}

// ---------------------------------------------------------------------------
// Responses and their call result codes.

struct ResponseCase {
    const char* name;
    std::string response;
    int code;
    // Expected result text, checked only when code is 0.
    std::string result;  // expected result when code is 0
    // Matched after kPrefix in the captured log.
    const char* logLine; // a record that must appear, or nullptr
};

// Names the case in failure messages instead of dumping its bytes (some
// responses are megabytes long).
void PrintTo(const ResponseCase& c, std::ostream* os) {
    *os << c.name;
}

// The head is 36 characters and the tail 2, so total must be at least 38. For example,
// padded(2048) holds 2010 'x' characters.
std::string padded(std::size_t total) {
    // A response whose text is exactly total bytes long.
    const std::string head = "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"result\":\"";
    const std::string tail = "\"}";
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

std::string paddedResult(std::size_t total) {
    const std::string text = padded(total);
    // Strips the 36-character head and the 2-character tail, leaving only the 'x' run.
    return text.substr(36, text.size() - 38);
}

class ResponseTable : public qorvan_test::ServiceFixture,
                      public ::testing::WithParamInterface<ResponseCase> {};

// Each case gets one reply to a single CMD.Release call. A failing call must leave result exactly
// as it was.
TEST_P(ResponseTable, GivesCodeAndResult) {
    const ResponseCase& c = GetParam();
    service->push(Answer::reply(c.response));
    QorService client;
    std::string result = "unchanged";
    EXPECT_EQ(client.sendRequest(10000, result, "CMD.Release", "sd", "device", "D", "session", 9),
              c.code);
    if (c.code == 0) {
        EXPECT_EQ(result, c.result);
    } else {
        EXPECT_EQ(result, "unchanged");
    }
    if (c.logLine) {
        EXPECT_TRUE(log.contains(std::string(kPrefix) + c.logLine)) << log.dump();
    }
}

// A scalar result becomes text, and an error beats a result; a null error is ignored. An error
// code may be a bare integer, an object's code, or numeric text. Zero, fractions, booleans, null,
// arrays and values above int range give -1. Anything other than one JSON object, or a second
// value after it, is a parse error, while a trailing newline is accepted. The padded sizes hit the
// 2048- and 4096-byte boundaries and 8 << 20 = 8388608 bytes.
const ResponseCase kResponses[] = {
    {"String", R"({"id":"1","jsonrpc":"2.0","result":"OK"})", 0, "OK", nullptr},
    {"Number", R"({"result":12})", 0, "12", nullptr},
    {"Negative", R"({"result":-7})", 0, "-7", nullptr},
    {"Boolean", R"({"result":true})", 0, "true", nullptr},
    {"ErrorObjectWithCode", R"({"error":{"code":-32601,"message":"Method not found"},"id":"1"})",
     -32601, "", nullptr},
    {"ErrorObjectWithoutCode", R"({"error":{"message":"broken"}})", -1, "", nullptr},
    {"BareError", R"({"error":5})", 5, "", nullptr},
    {"ErrorWinsOverResult", R"({"error":3,"result":"OK"})", 3, "", nullptr},
    {"NeitherResultNorError", R"({"id":"1","jsonrpc":"2.0"})", -1, "", nullptr},
    {"NullResult", R"({"result":null})", -1, "", "invalid result in response"},
    {"ArrayResult", R"({"result":[1,2]})", -1, "", "invalid result in response"},
    {"ObjectResultForString", R"({"result":{"data":"x"}})", -1, "",
     "invalid result in response to CMD.Release: not a string"},
    {"NullErrorBesideResult", R"({"error":null,"result":"OK"})", 0, "OK", nullptr},
    {"ErrorCodeText", R"({"error":{"code":"7"}})", 7, "", nullptr},
    {"ErrorCodeNotANumber", R"({"error":{"code":"seven"}})", -1, "",
     "invalid error code in response"},
    {"ErrorCodeNull", R"({"error":{"code":null}})", -1, "", "invalid error code in response"},
    {"ErrorCodeFraction", R"({"error":1.5})", -1, "", "invalid error code in response"},
    {"ErrorCodeBoolean", R"({"error":true})", -1, "", "invalid error code in response"},
    {"ErrorCodeTooLarge", R"({"error":99999999999})", -1, "", "invalid error code in response"},
    {"ErrorCodeZero", R"({"error":{"code":0}})", -1, "", "invalid error code in response"},
    {"ErrorArray", R"({"error":[1]})", -1, "", "invalid error code in response"},
    {"NotAnObject", R"([{"result":"OK"}])", -1, "", "JSON parse error"},
    {"BareString", R"("OK")", -1, "", "JSON parse error"},
    {"BareNumber", "12", -1, "", "JSON parse error"},
    {"Garbage", "not json at all", -1, "", "JSON parse error"},
    {"Truncated", R"({"result":"O)", -1, "", "JSON parse error"},
    {"ExcessAfterValue", R"({"result":"OK"}{"result":"OK"})", -1, "", "JSON parse error"},
    {"TrailingNewline", "{\"result\":\"OK\"}\n", 0, "OK", nullptr},
    {"InvalidUtf8", "{\"result\":\"caf\xe9\"}", -1, "", "JSON parse error"},
    {"EmptyFirstRead", "", -1, "", "JSON parse error"},
    {"Exactly2048Bytes", padded(2048), 0, paddedResult(2048), nullptr},
    {"Exactly4096Bytes", padded(4096), 0, paddedResult(4096), nullptr},
    {"FarLargerThanSocketBuffer", padded(8 << 20), 0, paddedResult(8 << 20), nullptr},
};

// Names each instance after its case, so failures read as, for example,
// QorService/ResponseTable.GivesCodeAndResult/BareError.
INSTANTIATE_TEST_SUITE_P(QorService, ResponseTable, ::testing::ValuesIn(kResponses),
                         [](const auto& info) { return std::string(info.param.name); });

// sendRequestForValue keeps an object result as a Poco object pointer inside the Var instead of
// turning it into text. The second reply ends up as the string "42".
TEST_F(QorServiceTest, ObjectResultGoesToTheValueHolder) {
    service->push(Answer::result(R"({"code":0,"data":"base64:YWJj"})"));
    QorService::Var value;
    ASSERT_EQ(client.sendRequestForValue(value, "SCAN.SendCommand", "ss", "device", "D", "command",
                                         "base64:YWJj"),
              0);
    ASSERT_EQ(value.type(), typeid(Poco::JSON::Object::Ptr));
    const auto object = value.extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(object->getValue<std::string>("data"), "base64:YWJj");

    service->push(Answer::result("42"));
    ASSERT_EQ(client.sendRequestForValue(1000, value, "SCAN.Version", "s", "device", "D"), 0);
    ASSERT_TRUE(value.isString());
    EXPECT_EQ(value.extract<std::string>(), "42");
}

// ---------------------------------------------------------------------------
// The stream: pieces, open connections, failures.

TEST_F(QorServiceTest, ResponseInPiecesIsJoined) {
    // Brackets and quotes inside strings must not end the value early.
    service->push(
        Answer::inPieces({"{\"result\":\"a}b", "]\\\"}", "{c\"", ",\"id\":\"1\"", "}"}, 30));
    // The pieces put '}', ']' and an escaped quote inside the string, so the value only ends at
    // the last '}'.
    std::string result;
    EXPECT_EQ(client.sendRequest(10000, result, "CMD.GetStatus", "s", "device", "D"), 0);
    EXPECT_EQ(result, "a}b]\"}{c");
}

TEST_F(QorServiceTest, CompleteResponseEndsTheReadWhileTheConnectionStaysOpen) {
    // The service keeps the connection open after a whole response; waiting
    // for more would run into the time-out and fail the call.
    service->push(Answer::keepOpen(padded(2048)));
    // Each call opens its own connection, so the second call takes the second pushed answer.
    service->push(Answer::keepOpen(R"({"result":"OK"})"));
    std::string result;
    EXPECT_EQ(client.sendRequest(20000, result, "CMD.GetStatus", "s", "device", "D"), 0);
    EXPECT_EQ(result, paddedResult(2048));
    EXPECT_EQ(client.sendRequest(20000, result, "CMD.GetStatus", "s", "device", "D"), 0);
    EXPECT_EQ(result, "OK");
}

// With a 300 ms time-out and no answer, the read fails and its record carries n=-3, followed by a
// general failure record.
TEST_F(QorServiceTest, ServiceThatNeverAnswersGivesReadTimeout) {
    service->push(Answer::silent());
    std::string result;
    EXPECT_EQ(client.sendRequest(300, result, "CMD.GetStatus", "s", "device", "D"), -1);
    EXPECT_TRUE(log.contains(std::string(kPrefix) + "read error, GetLastError()=")) << log.dump();
    EXPECT_TRUE(log.contains(" n=-3")) << log.dump();
    EXPECT_TRUE(log.contains(std::string(kPrefix) + "request failed")) << log.dump();
}

TEST_F(QorServiceTest, PartOfAResponseThenSilenceGivesReadTimeout) {
    // The partial value never completes, so the client keeps reading until the time-out instead of
    // parsing early.
    service->push(Answer::keepOpen(R"({"result":"O)"));
    std::string result;
    EXPECT_EQ(client.sendRequest(300, result, "CMD.GetStatus", "s", "device", "D"), -1);
    EXPECT_TRUE(log.contains(" n=-3")) << log.dump();
}

TEST_F(QorServiceTest, BrokenConnectionFails) {
    // The service closes the connection without a reply; the call fails with the general record.
    service->push(Answer::closeAtOnce());
    std::string result;
    EXPECT_EQ(client.sendRequest(5000, result, "CMD.GetStatus", "s", "device", "D"), -1);
    EXPECT_TRUE(log.contains(std::string(kPrefix) + "request failed")) << log.dump();
}

TEST_F(QorServiceTest, NoServiceGivesConnectFailure) {
    stopService();
    std::string result;
    EXPECT_EQ(client.sendRequest(1000, result, "CMD.GetStatus", "s", "device", "D"), -1);
    EXPECT_TRUE(log.contains("can't connect to the device, path=" + socketPath())) << log.dump();
    EXPECT_TRUE(log.contains(std::string(kPrefix) + "request failed")) << log.dump();
}

/// Connections that fill the listen queue of a service that does not accept.
class QueueFiller {
public:
    // Opens non-blocking connections until one fails. On a Unix stream socket, EAGAIN means the
    // listen queue is full, so full is set only for that error. If 64 connections all succeed,
    // full stays false and the test stops at its assertion.
    explicit QueueFiller(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address was value-initialised, and at most sun_path size minus one bytes are copied, so
        // the path always keeps a terminating zero.
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                full = errno == EAGAIN;
                ::close(fd);
                break;
            }
            fds.push_back(fd);
        }
    }
    ~QueueFiller() { release(); }
    /// Closes the client ends; the queue stays full until the service accepts.
    void release() {
        for (int fd : fds)
            ::close(fd);
        fds.clear();
    }
    bool full = false;
    std::vector<int> fds;
};

// The service is held so it accepts nothing while the filler fills its queue. The first call must
// give up after its 300 ms time-out. The second call waits while a thread releases the hold after
// 300 ms.
TEST_F(QorServiceTest, BusyServiceIsWaitedForWithinTheTimeout) {
    stopService();
    service = std::make_unique<qorvan_test::ScriptedService>(socketPath(), 0);
    service->hold(true);
    QueueFiller filler(socketPath());
    ASSERT_TRUE(filler.full);

    // Still busy when the time-out has passed: the call gives up.
    std::string result;
    EXPECT_EQ(client.sendRequest(300, result, "CMD.GetStatus", "s", "device", "D"), -1);
    EXPECT_TRUE(log.contains("pipe is busy error, wait for pipe ready")) << log.dump();
    EXPECT_TRUE(log.contains(std::string(kPrefix) + "request failed")) << log.dump();

    // The service frees the queue while the client waits: the call goes through.
    const std::size_t queued = filler.fds.size();
    filler.release();
    // Closing the client ends leaves them queued; the service accepts them first, in order, so
    // each gets a closeAtOnce answer before the real answer reaches the waiting client.
    for (std::size_t i = 0; i < queued; ++i)
        service->push(Answer::closeAtOnce());
    service->push(Answer::resultString("OK"));
    // Cleared so that the busy record checked at the end must come from the second call.
    log.clear();
    std::thread freeLater([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        service->hold(false);
    });
    EXPECT_EQ(client.sendRequest(20000, result, "CMD.GetStatus", "s", "device", "D"), 0);
    freeLater.join();
    EXPECT_EQ(result, "OK");
    EXPECT_TRUE(log.contains("pipe is busy error, wait for pipe ready")) << log.dump();
}

// The fixture's environment supplies the directory; without QORVAN_PIPE_DIR the fixed default
// directory is used, and an explicit path is kept as given.
TEST_F(QorServiceTest, PathComesFromTheEnvironment) {
    EXPECT_EQ(client.pipePath(), socketPath());
    ::unsetenv("QORVAN_PIPE_DIR");
    EXPECT_EQ(QorService::defaultPipePath(), "/run/qorvan/Qlmr2Server00");
    EXPECT_EQ(QorService("/x/y").pipePath(), "/x/y");
}

TEST_F(QorServiceTest, EveryCallUsesItsOwnConnectionAndLeaksNoDescriptor) {
    std::string result;
    // Warm up anything that opens descriptors once (log channels, ...), then
    // count with no service running, so that none of its descriptors is
    // still being closed.
    service->push(Answer::resultString("OK"));
    ASSERT_EQ(client.sendRequest(5000, result, "CMD.GetStatus", "s", "device", "D"), 0);
    stopService();
    EXPECT_EQ(client.sendRequest(300, result, "CMD.GetStatus", "s", "device", "D"), -1);
    // Baseline taken after one successful call and one failed connect, so descriptors opened once
    // on first use are already counted.
    const int before = qorvan_test::openFdCount();

    service = std::make_unique<qorvan_test::ScriptedService>(socketPath());
    service->push(Answer::resultString("OK"));
    service->push(Answer::reply("garbage"));
    service->push(Answer::silent());
    service->push(Answer::closeAtOnce());
    service->push(Answer::reply(""));
    // One call per pushed answer: success, garbage, silence, closed connection and an empty reply.
    // Each call opens a new connection, so the service counts 5.
    for (int i = 0; i < 5; ++i)
        client.sendRequest(300, result, "CMD.GetStatus", "s", "device", "D");
    EXPECT_EQ(service->connections(), 5);
    stopService(); // closes what the service kept open
    // Repeats the failed-connect state of the baseline before counting again.
    EXPECT_EQ(client.sendRequest(300, result, "CMD.GetStatus", "s", "device", "D"), -1);
    EXPECT_EQ(qorvan_test::openFdCount(), before);
}

// Eight threads spin until all have started, so their first calls to instance() race. All must get
// the same object, every call must return "OK", and the service must see one connection per call.
TEST_F(QorServiceTest, ConcurrentFirstUseSharesOneInstanceAndOneConnectionPerCall) {
    service->setFallback([](const std::string&) { return Answer::resultString("OK"); });
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    std::vector<QorService*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            // Busy wait on the atomic counter so that all threads leave the barrier at nearly the
            // same time.
            while (ready < kThreads) {
            }
            QorService& instance = QorService::instance();
            seen[i] = &instance;
            std::string result;
            if (instance.sendRequest(20000, result, "CMD.GetStatus", "s", "device", "D") == 0 &&
                result == "OK")
                ++succeeded;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<QorService*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(succeeded, kThreads);
    EXPECT_EQ(service->connections(), kThreads);
    EXPECT_EQ(QorService::instance().serviceName(), "Qorvan Lumaro 2");
}

} // namespace
