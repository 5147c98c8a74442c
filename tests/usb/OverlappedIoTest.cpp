#include "io/OverlappedIo.h"
#include "TestIo.h"
#include "fakes/FakeDeviceIo.h"
#include "fakes/LogCapture.h"

#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <linux/lp.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace qorvan;
using namespace qorvan::test;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string busyLine(const std::string& path) {
    return "open: " + path + ": pipe is busy error, wait for pipe ready";
}

std::string cantConnectLine(const std::string& path, int error) {
    return "open: " + path + ": can't connect to the device, path=" + path +
           ", GetLastError()=" + std::to_string(error);
}

// Every test checks that it leaves no descriptor open.
class OverlappedIoTest : public ::testing::Test {
protected:
    void SetUp() override { _fdsBefore = openFdCount(); }
    void TearDown() override { EXPECT_EQ(_fdsBefore, openFdCount()) << "descriptor leak"; }

private:
    int _fdsBefore = 0;
};

} // namespace

// The time-out rule: below 1 means 30000 ms, anything else is taken as given,
// and each helper hands the effective time-out to the device.
TEST_F(OverlappedIoTest, TimeoutBelowOneMeansThirtySeconds) {
    struct Case {
        int32_t given;
        int expected;
    };
    const Case cases[] = {{0, 30000}, {-1, 30000},  {INT32_MIN, 30000},    {1, 1},
                          {2, 2},     {5000, 5000}, {INT32_MAX, INT32_MAX}};
    auto fake = std::make_shared<fakes::FakeDeviceIo>();
    fakes::ScopedDeviceIo installed(fake);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(c.expected, effectiveIoTimeout(c.given));
        char buffer[4] = {};
        IoCompletion completion;
        EXPECT_EQ(4, overlappedRead(7, &completion, buffer, 4, c.given));
        EXPECT_EQ(4, overlappedWrite(7, &completion, buffer, 4, c.given));
        EXPECT_EQ(4, overlappedIoctl(7, &completion, LPGETSTATUS, buffer, 4, c.given));
        EXPECT_EQ(4, completion.transferred);
    }
    const auto calls = fake->calls();
    ASSERT_EQ(3 * std::size(cases), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(cases[i / 3].expected, calls[i].timeoutMs) << calls[i].operation;
}

// Each helper clears the completion record and reports its own outcome.
TEST_F(OverlappedIoTest, CompletionRecordIsClearedAndFilled) {
    auto fake = std::make_shared<fakes::FakeDeviceIo>();
    fake->onRead = [](int, void*, std::size_t, int, int& error) {
        error = EIO;
        return -2;
    };
    fakes::ScopedDeviceIo installed(fake);
    char buffer[8];
    IoCompletion completion{99, 99};
    EXPECT_EQ(-2, overlappedRead(3, &completion, buffer, sizeof(buffer), 100));
    EXPECT_EQ(0, completion.transferred);
    EXPECT_EQ(EIO, completion.error);
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(8, overlappedWrite(3, &completion, buffer, sizeof(buffer), 100));
    EXPECT_EQ(8, completion.transferred);
    EXPECT_EQ(0, completion.error);
    EXPECT_EQ(8, overlappedWrite(3, nullptr, buffer, sizeof(buffer), 100)); // no record needed
}

TEST_F(OverlappedIoTest, OneMillisecondTimesOutQuicklyAndLeavesTheBufferAlone) {
    PtyPair pty;
    const IoHandle handle = openForOverlappedIo(pty.slavePath(), IoAccess::Read);
    ASSERT_NE(kInvalidIoHandle, handle);
    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    IoCompletion completion;
    // That 1 ms reaches the device as 1 ms is shown by the time-out rule's test.
    EXPECT_EQ(kIoTimedOut, overlappedRead(handle, &completion, buffer, sizeof(buffer), 1));
    EXPECT_EQ(ETIMEDOUT, completion.error);

    // The read is over: bytes arriving now stay in the device for the next read.
    ASSERT_EQ(5, ::write(pty.master(), "hello", 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(std::string(16, 'x'), std::string(buffer, sizeof(buffer)));
    EXPECT_EQ(ETIMEDOUT, completion.error); // the record keeps the outcome
    EXPECT_EQ(5, overlappedRead(handle, &completion, buffer, sizeof(buffer), 5000));
    EXPECT_EQ("hello", std::string(buffer, 5));
    EXPECT_EQ(5, completion.transferred);
    closeOverlappedIo(handle);
}

// A peer that breaks off while a read waits for it: the wait ends signalled
// and the transfer then fails (-2). (A local stream socket whose peer leaves
// with our bytes unread is reset.)
TEST_F(OverlappedIoTest, PeerResetDuringAReadIsACompletionFailure) {
    TempDir dir;
    const std::string path = dir.file("sock");
    ScopedFd listener = listenUnix(path, 4);
    const IoHandle handle = openForOverlappedIo(path, IoAccess::ReadWrite);
    ASSERT_NE(kInvalidIoHandle, handle);
    ScopedFd peer(::accept(listener.get(), nullptr, nullptr));
    IoCompletion completion;
    ASSERT_EQ(4, overlappedWrite(handle, &completion, "left", 4, 5000)); // never read
    std::thread leave([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer.reset();
    });
    char buffer[16];
    EXPECT_EQ(kIoCompletionFailed,
              overlappedRead(handle, &completion, buffer, sizeof(buffer), 20000));
    EXPECT_EQ(ECONNRESET, completion.error);
    leave.join();
    closeOverlappedIo(handle);
}

// A pseudo-terminal whose other side went away reads as the end (0 bytes).
TEST_F(OverlappedIoTest, DeviceGoneReadsAsTheEnd) {
    PtyPair pty;
    const IoHandle handle = openForOverlappedIo(pty.slavePath(), IoAccess::Read);
    ASSERT_NE(kInvalidIoHandle, handle);
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pty.closeMaster();
    });
    char buffer[16];
    IoCompletion completion;
    EXPECT_EQ(0, overlappedRead(handle, &completion, buffer, sizeof(buffer), 20000));
    unplug.join();
    closeOverlappedIo(handle);
}

TEST_F(OverlappedIoTest, ReadOfZeroBytesGivesZero) {
    TempDir dir;
    const std::string path = dir.file("sock");
    ScopedFd listener = listenUnix(path, 4);
    const IoHandle handle = openForOverlappedIo(path, IoAccess::ReadWrite);
    ASSERT_NE(kInvalidIoHandle, handle);
    ScopedFd peer(::accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(peer.get(), 0);

    char buffer[8] = {};
    IoCompletion completion;
    EXPECT_EQ(0, overlappedRead(handle, &completion, buffer, 0, 1000)); // nothing asked
    peer.reset(); // the peer leaves: the read completes with 0 bytes
    EXPECT_EQ(0, overlappedRead(handle, &completion, buffer, sizeof(buffer), 5000));
    EXPECT_EQ(0, completion.error);
    closeOverlappedIo(handle);
}

TEST_F(OverlappedIoTest, TransfersOverASocketAndADevice) {
    TempDir dir;
    const std::string path = dir.file("sock");
    ScopedFd listener = listenUnix(path, 4);
    const IoHandle handle = openForOverlappedIo(path, IoAccess::ReadWrite);
    ASSERT_NE(kInvalidIoHandle, handle);
    ScopedFd peer(::accept(listener.get(), nullptr, nullptr));
    IoCompletion completion;
    EXPECT_EQ(4, overlappedWrite(handle, &completion, "ping", 4, 5000));
    char buffer[8] = {};
    ASSERT_EQ(4, ::read(peer.get(), buffer, sizeof(buffer)));
    EXPECT_EQ("ping", std::string(buffer, 4));
    ASSERT_EQ(4, ::write(peer.get(), "pong", 4));
    EXPECT_EQ(4, overlappedRead(handle, &completion, buffer, sizeof(buffer), 5000));
    EXPECT_EQ("pong", std::string(buffer, 4));
    closeOverlappedIo(handle);

    PtyPair pty;
    const IoHandle device = openForOverlappedIo(pty.slavePath(), IoAccess::Write);
    ASSERT_NE(kInvalidIoHandle, device);
    const std::string frame = "\x1bRfv\r";
    EXPECT_EQ(5, overlappedWrite(device, &completion, frame.data(), 5, 5000));
    ASSERT_EQ(5, ::read(pty.master(), buffer, sizeof(buffer)));
    EXPECT_EQ(frame, std::string(buffer, 5)); // raw: ESC and CR pass unchanged
    closeOverlappedIo(device);
}

TEST_F(OverlappedIoTest, WriteThatCannotDrainTimesOut) {
    TempDir dir;
    const std::string path = dir.file("sock");
    ScopedFd listener = listenUnix(path, 4);
    const IoHandle handle = openForOverlappedIo(path, IoAccess::Write);
    ASSERT_NE(kInvalidIoHandle, handle);
    ScopedFd peer(::accept(listener.get(), nullptr, nullptr)); // never reads
    const std::vector<char> data(16 * 1024 * 1024, 'd');
    IoCompletion completion;
    EXPECT_EQ(kIoTimedOut, overlappedWrite(handle, &completion, data.data(),
                                           static_cast<uint32_t>(data.size()), 100));
    EXPECT_EQ(ETIMEDOUT, completion.error);
    closeOverlappedIo(handle);
}

// A peer that went away gives an error, never SIGPIPE (which would end the
// test program): a socket and a named pipe without reader.
TEST_F(OverlappedIoTest, VanishedPeerIsAnErrorNotASignal) {
    TempDir dir;
    const std::string path = dir.file("sock");
    ScopedFd listener = listenUnix(path, 4);
    IoHandle handle = openForOverlappedIo(path, IoAccess::Write);
    ASSERT_NE(kInvalidIoHandle, handle);
    ::close(::accept(listener.get(), nullptr, nullptr));
    IoCompletion completion;
    EXPECT_EQ(kIoFailed, overlappedWrite(handle, &completion, "x", 1, 1000));
    EXPECT_EQ(EPIPE, completion.error);
    closeOverlappedIo(handle);

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    ScopedFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    handle = openForOverlappedIo(fifo, IoAccess::Write);
    ASSERT_NE(kInvalidIoHandle, handle);
    reader.reset();
    EXPECT_EQ(kIoFailed, overlappedWrite(handle, &completion, "x", 1, 1000));
    EXPECT_EQ(EPIPE, completion.error);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(0, sigismember(&pending, SIGPIPE)); // nothing left to strike later
    closeOverlappedIo(handle);
}

TEST_F(OverlappedIoTest, OpenFailuresLogTheCantConnectLine) {
    TempDir dir;
    const std::string refused = dir.file("refused");
    listenUnix(refused, 1).reset(); // a socket file that nobody listens on
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {dir.file("missing"), ENOENT},
        {"", ENOENT},
        {dir.file("missing/deeper"), ENOENT},
        {refused, ECONNREFUSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        errno = 0;
        EXPECT_EQ(kInvalidIoHandle, openForOverlappedIo(c.path, IoAccess::ReadWrite));
        EXPECT_EQ(c.error, errno);
        ASSERT_EQ(1u, log.records().size());
        EXPECT_EQ(cantConnectLine(c.path, c.error), log.texts()[0]);
        EXPECT_EQ(Poco::Message::PRIO_ERROR, log.records()[0].priority);
    }
}

// A listener whose queue is full is "busy": the open logs the busy line per
// attempt and connects as soon as the queue drains.
TEST_F(OverlappedIoTest, BusySocketIsRetriedUntilItFrees) {
    TempDir dir;
    const std::string path = dir.file("pipe");
    ScopedFd listener = listenUnix(path, 0);
    std::vector<ScopedFd> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = connectUnixNonBlocking(path);
        if (fd < 0) {
            ASSERT_EQ(EAGAIN, errno);
            break;
        }
        queued.emplace_back(fd);
    }
    ASSERT_FALSE(queued.empty());

    LogCapture log;
    std::atomic<IoHandle> handle{-2};
    std::thread opener([&] { handle = openForOverlappedIo(path, IoAccess::ReadWrite); });
    const auto start = Clock::now();
    while (log.count(busyLine(path)) < 2 && msSince(start) < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(-2, handle.load()); // still waiting
    for (std::size_t i = 0; i < queued.size(); ++i)
        ScopedFd(::accept(listener.get(), nullptr, nullptr)); // drain the queue
    opener.join();
    EXPECT_GE(handle.load(), 0);
    closeOverlappedIo(handle);

    // Every record is the busy line; each one stands for one failed attempt.
    const auto texts = log.texts();
    EXPECT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.size(), log.count(busyLine(path)));
    EXPECT_EQ(Poco::Message::PRIO_ERROR, log.priorityOf(busyLine(path)));
}

TEST_F(OverlappedIoTest, BusySocketGivesUpWhenTheWaitFails) {
    TempDir dir;
    const std::string path = dir.file("pipe");
    ScopedFd listener = listenUnix(path, 0);
    std::vector<ScopedFd> queued;
    for (int fd; (fd = connectUnixNonBlocking(path)) >= 0 && queued.size() < 64;)
        queued.emplace_back(fd);

    // The budget runs out: only busy lines, and the invalid handle.
    {
        LogCapture log;
        EXPECT_EQ(kInvalidIoHandle, openForOverlappedIo(path, IoAccess::ReadWrite, 200));
        EXPECT_GE(log.records().size(), 1u);
        EXPECT_EQ(log.records().size(), log.count(busyLine(path)));
    }
    // The socket goes away while the open waits: it stops at once.
    {
        LogCapture log;
        std::atomic<IoHandle> handle{-2};
        std::thread opener([&] { handle = openForOverlappedIo(path, IoAccess::ReadWrite); });
        const auto start = Clock::now();
        while (log.count(busyLine(path)) < 1 && msSince(start) < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::unlink(path.c_str());
        opener.join();
        EXPECT_EQ(kInvalidIoHandle, handle.load());
        EXPECT_EQ(log.records().size(), log.count(busyLine(path)));
    }
}

// The busy waits of one open never add up to more than its budget, whatever
// the device answers; each lasts at most the retry period.
TEST_F(OverlappedIoTest, BusyWaitsStayWithinTheBudget) {
    auto fake = std::make_shared<fakes::FakeDeviceIo>();
    fake->onOpen = [](const std::string&, IoAccess, int& error) {
        error = EAGAIN;
        return -1;
    };
    fake->onWaitForListener = [](const std::string&, int timeoutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return true; // "ready", and busy again at the next attempt
    };
    fakes::ScopedDeviceIo installed(fake);
    LogCapture log;
    EXPECT_EQ(kInvalidIoHandle, openForOverlappedIo("/run/busy", IoAccess::ReadWrite, 200));
    EXPECT_EQ(EAGAIN, errno);
    const auto waits = fake->calls("wait");
    ASSERT_FALSE(waits.empty());
    long long asked = 0;
    for (const auto& wait : waits) {
        EXPECT_GE(wait.timeoutMs, 0);
        EXPECT_LE(wait.timeoutMs, kBusyRetryMs);
        asked += wait.timeoutMs;
    }
    EXPECT_LE(asked, 200);
    EXPECT_EQ(fake->calls("open").size(), waits.size() + 1);
    EXPECT_EQ(log.count(busyLine("/run/busy")), waits.size() + 1);
}

// The printer status request on nodes that are no printers fails at once;
// requests whose output size is unknown or larger than the buffer are refused.
TEST_F(OverlappedIoTest, StatusRequestOnNodesThatAreNoPrinter) {
    TempDir dir;
    const std::string file = dir.file("plain");
    std::ofstream(file) << "data";
    PtyPair pty;
    for (const std::string& path : {file, pty.slavePath(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const IoHandle handle = openForOverlappedIo(path, IoAccess::Read);
        ASSERT_NE(kInvalidIoHandle, handle);
        int status = -1;
        IoCompletion completion;
        EXPECT_EQ(kIoFailed,
                  overlappedIoctl(handle, &completion, LPGETSTATUS, &status, sizeof(status), 5000));
        EXPECT_EQ(ENOTTY, completion.error);
        closeOverlappedIo(handle);
    }
    const IoHandle handle = openForOverlappedIo(pty.slavePath(), IoAccess::Read);
    char small[2];
    int out;
    IoCompletion completion;
    EXPECT_EQ(kIoFailed, overlappedIoctl(handle, &completion, LPGETSTATUS, small, 2, 5000));
    EXPECT_EQ(EINVAL, completion.error);
    EXPECT_EQ(kIoFailed, overlappedIoctl(handle, &completion, 0x0601 /* LPCHAR: no output */, &out,
                                         sizeof(out), 5000));
    EXPECT_EQ(EINVAL, completion.error);
    closeOverlappedIo(handle);
}

// In the emulated system the status request on a listed device (here through
// a link, as the simulator publishes it) is answered from the system file.
TEST_F(OverlappedIoTest, EmulatedSystemAnswersTheStatusRequestOfListedDevices) {
    TempDir dir;
    PtyPair listed, silent, unlisted;
    const std::string link = dir.file("usb-lp0");
    ASSERT_EQ(0, ::symlink(listed.slavePath().c_str(), link.c_str()));
    const std::string system = dir.file("system.json");
    std::ofstream(system) << R"({"usb": {"devices": [
        {"port": "USB001", "driver": "Narvo100", "path": ")"
                          << link << R"(", "lpStatus": 24},
        {"port": "USB002", "driver": "Narvo100", "path": ")"
                          << silent.slavePath() << R"(", "lpStatus": -1},
        {"port": "USB003", "driver": "Narvo100", "path": 12}]}})";
    ScopedEnv env("QORVAN_SYSTEM", system);

    struct Case {
        std::string path;
        int result;
        int error;
        int status;
    };
    const Case cases[] = {
        {link, 4, 0, 24},
        {listed.slavePath(), 4, 0, 24}, // the same node by its own name
        {silent.slavePath(), kIoFailed, EIO, -7},
        {unlisted.slavePath(), kIoFailed, ENOTTY, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const IoHandle handle = openForOverlappedIo(c.path, IoAccess::Read);
        ASSERT_NE(kInvalidIoHandle, handle);
        int status = -7;
        IoCompletion completion;
        EXPECT_EQ(c.result,
                  overlappedIoctl(handle, &completion, LPGETSTATUS, &status, sizeof(status), 0));
        EXPECT_EQ(c.error, completion.error);
        EXPECT_EQ(c.status, status);
        closeOverlappedIo(handle);
    }
}

TEST_F(OverlappedIoTest, EmulatedSystemWithGarbageListsNothing) {
    TempDir dir;
    PtyPair pty;
    for (const std::string text : {"not json", "[]", R"({"usb": 5})", R"({"usb": {"devices": 1}})",
                                   R"({"usb": {"devices": [1, null, {"path": null}]}})"}) {
        SCOPED_TRACE(text);
        const std::string system = dir.file("system.json");
        std::ofstream(system) << text;
        ScopedEnv env("QORVAN_SYSTEM", system);
        const IoHandle handle = openForOverlappedIo(pty.slavePath(), IoAccess::Read);
        int status = 0;
        IoCompletion completion;
        EXPECT_EQ(kIoFailed,
                  overlappedIoctl(handle, &completion, LPGETSTATUS, &status, sizeof(status), 0));
        EXPECT_EQ(ENOTTY, completion.error);
        closeOverlappedIo(handle);
    }
}
