// The TCP transport over real loopback sockets.

#include "LoopbackPrinter.h"
#include "fakes/FakeClock.h"
#include "fakes/LogCapture.h"
#include "fakes/ScriptedConnectionIo.h"
#include "io/QorHwStatus.h"
#include "io/QorIpConnectionIo.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using qorvan::QorIpConnectionIo;
using qorvan::test::FakeClock;
using qorvan::test::LogCapture;
using qorvan::test::LoopbackPrinter;
using qorvan::test::ScriptedConnectionIo;

namespace {

// A single zero byte, which ends every frame on the wire after the ESC ... CR block.
const std::string kNul(1, '\0');

/// Records what the transport hands to setReplyStatus.
class RecordingIp : public QorIpConnectionIo {
public:
    using QorIpConnectionIo::QorIpConnectionIo;
    // Keeps a copy of each buffer handed over, then passes it on, so status handling is unchanged.
    int setReplyStatus(const char* buffer, int size) override {
        seen.emplace_back(buffer, static_cast<size_t>(size));
        return QorIpConnectionIo::setReplyStatus(buffer, size);
    }
    std::vector<std::string> seen;
};

/// A free loopback port with nobody listening on it.
uint16_t unusedPort() {
    // Binding to port 0 makes the kernel pick a free loopback port. getsockname reads it back, and
    // closing the socket leaves that port with no listener.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// Without a port the URI gets 9100. A resolvable name yields its address, and an unresolvable one
// keeps the name as the address. Port type is 1, the display name is the widened URI, and
// constructing does not open.
TEST(IpTransport, UriGivesHostAddressAndPort) {
    struct Case {
        const char* uri;
        const char* host;
        const char* address;
        uint16_t port;
    } cases[] = {
        {"socket://127.0.0.1", "127.0.0.1", "127.0.0.1", 9100},
        {"socket://127.0.0.1:6101", "127.0.0.1", "127.0.0.1", 6101},
        {"socket://localhost:9101", "localhost", "127.0.0.1", 9101},
        {"socket://no-such-printer.invalid", "no-such-printer.invalid", "no-such-printer.invalid",
         9100},
    };
    for (const Case& c : cases) {
        QorIpConnectionIo io(c.uri);
        EXPECT_EQ(io.host(), c.host) << c.uri;
        EXPECT_EQ(io.address(), c.address) << c.uri;
        EXPECT_EQ(io.port(), c.port) << c.uri;
        EXPECT_EQ(io.portType(), 1);
        EXPECT_EQ(io.displayName(), std::wstring(io.uri().begin(), io.uri().end()));
        EXPECT_FALSE(io.isOpen());
    }
}

// Each read opens its own connection. The guard's status read sends an empty request and the
// command sends its frame, giving two connect records. The status block in the reply sets cfg
// 0x200.
TEST(IpTransport, ExchangeOnTheWireUsesOneConnectionPerRead) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    printer.setAnswer("Rfv", "V3.0.7");
    LogCapture log;
    QorIpConnectionIo io(printer.uri());
    ASSERT_TRUE(io.open());
    char reply[64];
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 6);
    EXPECT_STREQ(reply, "V3.0.7");
    // The status read for the write guard, then the command with its 0x00.
    EXPECT_EQ(printer.received(), (std::vector<std::string>{"", "\x1bRfv\r" + kNul}));
    EXPECT_EQ(io.status().cfg, 0x200u);
    EXPECT_TRUE(io.statusInReplies());
    // The socket is closed, the transport still counts as open.
    EXPECT_TRUE(io.isOpen());
    EXPECT_EQ(log.count("_open: _uri=" + printer.uri() + ": connect() SUCCEED"), 2) << log.dump();

    // The status from the last reply is still fresh, so Rck needs no guard read and adds a single
    // connection, 3 in all.
    EXPECT_EQ(io.sendCommand("Rck", reply, sizeof reply, 5000), 2);
    EXPECT_EQ(printer.connections(), 3);
}

TEST(IpTransport, DefaultPortIs9100) {
    // A loopback address of its own keeps port 9100 free of other programs.
    std::mt19937 random(std::random_device{}());
    // A random address 127.91.x.y with x and y in 1..250.
    const std::string address =
        "127.91." + std::to_string(random() % 250 + 1) + "." + std::to_string(random() % 250 + 1);
    LoopbackPrinter printer(address, 9100);
    // Another listener or a missing loopback address makes the bind fail, and the test is skipped
    // then.
    if (!printer.listening())
        GTEST_SKIP() << "cannot listen on " << address << ":9100";
    QorIpConnectionIo io("socket://" + address);
    EXPECT_EQ(io.port(), 9100);
    io.setSessionsEnabled(false);
    char reply[16];
    EXPECT_EQ(io.sendCommand("Echo;Ready", reply, sizeof reply, 5000), 2);
    EXPECT_EQ(printer.received(), (std::vector<std::string>{"\x1b"
                                                            "Echo;Ready\r" +
                                                            kNul}));
}

// internalRead returns one less than the bytes received, 20 → 19. setReplyStatus gets exactly
// those first 19 bytes, once.
TEST(IpTransport, ReadGivesTheByteCountMinusOne) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    printer.setResponder([&](const std::string&) { return twenty; });
    RecordingIp io(printer.uri());
    io.open();
    char buffer[1024] = {};
    EXPECT_EQ(io.internalRead(buffer, sizeof buffer, 5000), 19);
    ASSERT_EQ(io.seen.size(), 1u);
    EXPECT_EQ(io.seen[0], twenty.substr(0, 19));
    EXPECT_TRUE(io.isOpen());
}

// A 5000-byte reply is cut at the transport's 1024-byte buffer, even though the caller offers
// 2048.
TEST(IpTransport, LongReplyIsCutAtTheBuffer) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    printer.setResponder([](const std::string&) { return std::string(5000, 'L'); });
    QorIpConnectionIo io(printer.uri());
    io.setSessionsEnabled(false);
    char reply[2048];
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 5000), 1024);
    EXPECT_EQ(std::string(reply), std::string(1024, 'L'));
}

// A peer that closes without answering makes the read return -1, closes the transport and logs one
// recv error.
TEST(IpTransport, CloseWithoutReplyFails) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    printer.setCloseWithoutReply(true);
    LogCapture log;
    QorIpConnectionIo io(printer.uri());
    io.open();
    char buffer[64];
    EXPECT_EQ(io.internalRead(buffer, sizeof buffer, 5000), -1);
    EXPECT_FALSE(io.isOpen());
    EXPECT_EQ(log.countContaining("internalRead: _uri=" + printer.uri() + ": recv() error errno=",
                                  qorcore::PrioError),
              1)
        << log.dump();

    // Through the exchange: the status read for the write guard fails.
    io.open();
    EXPECT_EQ(io.sendCommand("Rfv", buffer, sizeof buffer, 5000), -1);
    EXPECT_FALSE(io.isOpen());
}

// A name that cannot be resolved makes the command fail with -1 and logs one connect failure.
TEST(IpTransport, UnresolvableHostNeverConnects) {
    LogCapture log;
    QorIpConnectionIo io("socket://no-such-printer.invalid:9100");
    io.open();
    char reply[16];
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 2000), -1);
    EXPECT_FALSE(io.isOpen());
    EXPECT_EQ(log.count("_open: _uri=socket://no-such-printer.invalid:9100: connect() FAILED"), 1)
        << log.dump();
}

// Nothing listens on the port, so the connect is refused. The write fails, and the read after it
// tries to connect again and fails, giving two trace records.
TEST(IpTransport, RefusedConnectFailsAtOnce) {
    const uint16_t port = unusedPort();
    const std::string uri = "socket://127.0.0.1:" + std::to_string(port);
    LogCapture log;
    QorIpConnectionIo io(uri);
    io.open();
    char buffer[16];
    EXPECT_EQ(io.internalWrite("x", 1, 1000), -1);
    // The refusal itself ends the connect, whether connect() reports it or
    // the pending error does once the socket reports: the 5-second bound
    // (a time-out) is never what ends it.
    const std::string refused = std::to_string(ECONNREFUSED);
    EXPECT_EQ(log.countContaining("connect() returned -1 WSAGetLastError()=" + refused) +
                  log.countContaining("connect() error errno=" + refused + ":"),
              1)
        << log.dump();
    EXPECT_EQ(log.countContaining("connect() error errno=" + std::to_string(ETIMEDOUT) + ":"), 0);
    EXPECT_FALSE(io.isOpen());
    EXPECT_EQ(io.internalRead(buffer, sizeof buffer, 1000), -1);
    EXPECT_EQ(log.count("_open: _uri=" + uri + ": connect() FAILED", qorcore::PrioTrace), 2)
        << log.dump();
}

// A backlog of 0 plus four pending non-blocking connects fill the accept queue, so the transport's
// connect can only end by its bound.
TEST(IpTransport, ConnectThatNeverCompletesIsBounded) {
    // A listener whose accept queue is full drops new connection requests,
    // so a connect stays pending.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(c);
    }
    const std::string uri = "socket://127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    LogCapture log;
    QorIpConnectionIo io(uri);
    // Shortens the connect bound to 300 ms so the test ends quickly.
    io.setConnectTimeout(300);
    io.open();
    const int n = io.internalWrite("x", 1, 1000);
    for (int c : fillers)
        ::close(c);
    ::close(fd);
    // If the write succeeded, the kernel completed the connection after all, and the bound cannot
    // be observed.
    if (n != -1)
        GTEST_SKIP() << "the kernel accepted the connection despite the full queue";
    EXPECT_FALSE(io.isOpen());
    EXPECT_EQ(log.count("_open: _uri=" + uri + ": connect() FAILED"), 1) << log.dump();
    // The non-blocking connect first returns EINPROGRESS. The bound then ends the wait, which is
    // reported as ETIMEDOUT.
    EXPECT_EQ(log.countContaining("connect() returned -1 WSAGetLastError()=" +
                                  std::to_string(EINPROGRESS)),
              1);
    // The connect bound ended the wait.
    EXPECT_EQ(log.countContaining("_open: _uri=" + uri +
                                  ": connect() error errno=" + std::to_string(ETIMEDOUT) + ":"),
              1)
        << log.dump();
}

// The server reads up to 4096 bytes, then closes with SO_LINGER 0 to send a reset. The 16 MiB
// write must fail with -1 and a send error rather than SIGPIPE, whose default action would end the
// test process.
TEST(IpTransport, PeerGoneMakesSendFailWithoutSignal) {
    // A port that takes the first bytes and then resets the connection.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::thread closer([fd] {
        int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) {
            char first[4096];
            ::recv(c, first, sizeof first, 0);
            linger l{1, 0}; // reset rather than a clean close
            setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(c);
        }
    });
    const std::string uri = "socket://127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    LogCapture log(qorcore::PrioError); // no dump of the data
    QorIpConnectionIo io(uri);
    io.setSessionsEnabled(false);
    io.open();
    // More than the socket buffers can take, so that sends are still
    // going on when the reset arrives.
    const std::string data(16 * 1024 * 1024, 'f');
    const int n = io.write(data.data(), static_cast<int>(data.size()), 5000);
    closer.join();
    ::close(fd);
    EXPECT_EQ(n, -1);
    EXPECT_FALSE(io.isOpen());
    EXPECT_GE(log.countContaining("internalWrite: _uri=" + uri + ": send() error errno=",
                                  qorcore::PrioError),
              1)
        << log.dump();
}

// The server reads until the client's side ends, then sends one byte every 50 ms. A 300 ms read
// time-out should yield only a handful of bytes, well under 200.
TEST(IpTransport, ReplyThatTricklesInIsBoundedByTheTimeOut) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // One byte every 50 ms for up to 20 s, until the client goes away.
    std::thread trickle([fd] {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            return;
        char request[256];
        // recv returns 0 once the client has ended its sending or closed, which ends the loop.
        while (::recv(c, request, sizeof request, 0) > 0) {
        }
        for (int i = 0; i < 400; ++i) {
            // MSG_NOSIGNAL makes a send to a departed client fail instead of raising SIGPIPE in
            // the test process.
            if (::send(c, "R", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(c);
    });
    QorIpConnectionIo io("socket://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)));
    io.open();
    char buffer[1024];
    const int n = io.internalRead(buffer, sizeof buffer, 300);
    trickle.join();
    ::close(fd);
    // What came within the time-out is the reply: a read bounded per piece
    // would have waited for all 400 bytes.
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 200);
}

// The fake clock controls status freshness. Session 9 reserved through one transport is held by
// the printer. Another transport gets -10 for a command and -11 for a reserve, and succeeds once
// the release frees the session and its status is stale.
TEST(IpTransport, SessionsAcrossConnections) {
    FakeClock clock;
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.listening());
    QorIpConnectionIo io(printer.uri());
    io.open();
    EXPECT_EQ(io.reserve(9, false), 9);
    EXPECT_EQ(printer.session(), 9);
    QorIpConnectionIo other(printer.uri());
    other.open();
    char reply[16];
    EXPECT_EQ(other.sendCommand("Rfv", reply, sizeof reply, 5000), -10);
    EXPECT_EQ(other.reserve(10, false), -11);
    EXPECT_TRUE(io.release(false));
    EXPECT_EQ(printer.session(), 0);
    // The other connection's status is up to 250 ms old before it reads
    // the printer again.
    clock.advance(250);
    EXPECT_EQ(other.sendCommand("Rfv", reply, sizeof reply, 5000), 2);
}

} // namespace
