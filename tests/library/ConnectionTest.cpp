// The connection over a transport whose printer is scripted in the test:
// construction, the logged pass-through, the session guard, the status
// paths and the firmware download with a lowered wait.
#include "ScriptedPrinterIo.h"
#include "fakes/FakeClock.h"
#include "fakes/LogFileCapture.h"

#include "io/Clock.h"
#include "io/QorConnection.h"
#include "io/QorHwStatus.h"
#include "io/SessionLocker.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

using qorvan::QorConnection;
using qorvan::SessionLocker;
using qorvan::test::LogFileCapture;
using qorvan::test::ScriptedPrinterIo;

namespace {

/// A connection whose printer speaks a binary protocol: the other log form.
class BinaryConnection : public QorConnection {
public:
    using QorConnection::QorConnection;
    // Any kind other than 1 switches the connection's log to the binary form the cases below
    // expect: the command and the reply appear as hex byte lines instead of quoted text.
    int kind() const override { return 0; }
};

class ConnectionTest : public ::testing::Test {
protected:
    // Member initializers run in declaration order, so io must stay declared before connection,
    // which is built from it; the transport is opened only after the connection has taken it.
    ConnectionTest() : io(new ScriptedPrinterIo), connection(io) { io->open(); }

    // Counts exact matches among the commands the scripted printer recorded, so a test can check
    // how often a session command went out, such as one reserve and one release.
    int countOf(const std::string& command) const {
        int n = 0;
        for (const std::string& c : io->commands)
            n += c == command;
        return n;
    }

    ScriptedPrinterIo* io; // owned by connection
    QorConnection connection;
};

} // namespace

// A null transport is refused in the constructor with std::invalid_argument carrying exactly this
// message.
TEST(ConnectionConstruction, WithoutTransportThrowsInvalidArgument) {
    try {
        QorConnection connection(nullptr);
        FAIL() << "constructed without a transport";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("io can't be NULL", e.what());
    }
}

TEST_F(ConnectionTest, ForwardsOpenAndClose) {
    EXPECT_TRUE(connection.isOpen());
    connection.close();
    EXPECT_FALSE(connection.isOpen());
    EXPECT_TRUE(connection.open());
    // io() hands back the very transport pointer given at construction.
    EXPECT_EQ(io, connection.io());
}

TEST_F(ConnectionTest, LoggedSendCommandWritesOneRecordPerKind) {
    struct Case {
        bool text;        // kind 1 or another kind
        bool printerDown; // the exchange fails
        int result;
        std::vector<std::string> parts;
    } cases[] = {
        {true, false, 4, {"sendCommand(cmd=\"Rfv\", timeout=1000) -> \"2126\" (n=4)"}},
        {true, true, -1, {"sendCommand(cmd=\"Rfv\", timeout=1000) -> \"\" (n=-1)"}},
        {false,
         false,
         4,
         {"sendCommand(timeout=1000) -> 4", "  cmd=", "52 66 76", "  rep=", "32 31 32 36"}},
        {false, true, -1, {"sendCommand(timeout=1000) -> -1", "  cmd=", "52 66 76"}},
    };
    // Each case builds its own transport and connection, so the down flag of one case cannot carry
    // over into the next.
    for (const Case& c : cases) {
        auto* scripted = new ScriptedPrinterIo;
        // Every command gets "2126"; its bytes 32 31 32 36, like 52 66 76 for "Rfv", are what the
        // binary log lines show.
        scripted->handler = [](const std::string&) { return std::string("2126"); };
        scripted->open();
        std::unique_ptr<QorConnection> conn = c.text ? std::make_unique<QorConnection>(scripted)
                                                     : std::make_unique<BinaryConnection>(scripted);
        // Set after open, so only the exchange itself fails.
        scripted->down = c.printerDown;
        LogFileCapture log;
        char reply[32];
        // The result is the reply length, 4 for "2126", or -1 when the printer is down.
        EXPECT_EQ(c.result, conn->sendCommand("Rfv", reply, sizeof reply, 1000));
        const std::string text = log.text();
        for (const std::string& part : c.parts)
            EXPECT_NE(std::string::npos, text.find(part)) << part << "\n" << text;
        // A failed exchange writes no reply line in the binary form.
        if (c.printerDown) {
            EXPECT_EQ(std::string::npos, text.find("  rep=")) << text;
        }
        // Each record carries the source location of the connection's logging code.
        EXPECT_NE(std::string::npos, text.find("Connection.cpp:")) << text;
    }
}

TEST(ConnectionLog, FailedExchangeShowsNoStaleReply) {
    // A transport that fails without touching the reply buffer, as one
    // without a channel does.
    class UntouchedIo : public ScriptedPrinterIo {
    public:
        using ScriptedPrinterIo::sendCommand;
        // Returns -1 and leaves the reply buffer as it was, so only the connection decides what
        // the log shows for a failure.
        int sendCommand(const char*, int, char*, int, int) override { return -1; }
    };
    auto* io = new UntouchedIo;
    io->setStatusInReplies(false); // status words come from "Rpst" and "Rsid"
    QorConnection connection(io);
    LogFileCapture log;
    // Prefilled so that log text taken from the buffer after the failure would show "stale".
    char reply[32] = "stale reply";
    EXPECT_EQ(-1, connection.sendCommand("Rfv", reply, sizeof reply, 1000));
    // Because status words come from commands, a forced status read sends "Rpst", which is logged
    // with its 30000 ms time-out and fails along with the transport.
    EXPECT_FALSE(connection.getStatus(nullptr, true));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("sendCommand(cmd=\"Rfv\", timeout=1000) -> \"\" (n=-1)"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("sendCommand(cmd=\"Rpst\", timeout=30000) -> \"\" (n=-1)"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("stale")) << text;
}

TEST_F(ConnectionTest, LoggedSendCommandPassesTheExchangeThrough) {
    // Only the exact command "Echo;Ready" is answered with "Ready"; anything else gets "?".
    io->handler = [](const std::string& c) { return c == "Echo;Ready" ? "Ready" : "?"; };
    char reply[16];
    // This overload takes the command length, 10 here, and returns the reply length, 5 for
    // "Ready".
    EXPECT_EQ(5, connection.sendCommand("Echo;Ready", 10, reply, sizeof reply, 1000));
    EXPECT_STREQ("Ready", reply);
    // On the wire the command is framed as ESC, the text, CR and one NUL byte.
    EXPECT_EQ("\x1b"
              "Echo;Ready\r" +
                  std::string(1, '\0'),
              io->wire);
}

TEST_F(ConnectionTest, SessionLockerReservesAndReleasesOnlyWhatItTook) {
    {
        // The guard reserves session 9 at once and, having taken it itself, releases it when the
        // scope ends.
        SessionLocker locker(connection, 9, 5000);
        EXPECT_TRUE(locker.hasSession());
        EXPECT_TRUE(locker.acquired());
        EXPECT_EQ(9, io->printerSession);
    }
    EXPECT_EQ(0, io->printerSession);
    // One reserve "Psid;9;45" and one release, which sends session 0 as "Psid;0;45".
    EXPECT_EQ(1, countOf("Psid;9;45"));
    EXPECT_EQ(1, countOf("Psid;0;45"));

    // A session the caller holds survives the guard.
    ASSERT_EQ(9, connection.reserve(9, 5000, false));
    {
        // The caller already holds session 9, so the guard reports a session but did not take it,
        // and it sends nothing.
        SessionLocker locker(connection, 9, 5000);
        EXPECT_TRUE(locker.hasSession());
        EXPECT_FALSE(locker.acquired());
    }
    EXPECT_EQ(9, io->printerSession);
    // The second "Psid;9;45" is the caller's own reserve; the guard added neither a reserve nor a
    // release.
    EXPECT_EQ(2, countOf("Psid;9;45"));
    EXPECT_EQ(1, countOf("Psid;0;45"));
    // The caller gives its session back, so the fixture ends with the printer free.
    EXPECT_TRUE(connection.release(false));
}

TEST_F(ConnectionTest, SessionLockerWithSessionsDisabledSendsNothing) {
    // With sessions disabled, the guard reports a session without sending a single command.
    io->setSessionsEnabled(false);
    {
        SessionLocker locker(connection, 9, 5000);
        EXPECT_TRUE(locker.hasSession());
        EXPECT_FALSE(locker.acquired());
    }
    EXPECT_TRUE(io->commands.empty());
}

TEST_F(ConnectionTest, SessionLockerFailsWhileAnotherClientHoldsThePrinter) {
    // The fake clock lets the guard's sleeps pass at once, so its whole time-out runs without real
    // waiting.
    qorvan::test::FakeClock clock;
    // Session 77 belongs to another client, so every reserve attempt fails.
    io->printerSession = 77;
    const int64_t start = clock.now();
    {
        SessionLocker locker(connection, SessionLocker::kSession, SessionLocker::kTimeoutMs);
        EXPECT_FALSE(locker.hasSession());
        EXPECT_FALSE(locker.acquired());
    }
    // The guard kept asking, every 250 ms, for its whole time-out.
    EXPECT_GE(clock.now() - start, SessionLocker::kTimeoutMs);
    // The attempts fall at 0, 250, 500 ms and so on up to and including the time-out, hence the
    // +1.
    EXPECT_EQ(io->reads, SessionLocker::kTimeoutMs / 250 + 1) << "one status read per attempt";
    EXPECT_EQ(77, io->printerSession);
    // A guard that never acquired must not release the other client's session.
    EXPECT_EQ(0, countOf("Psid;0;45"));
}

TEST_F(ConnectionTest, GetStatusCopiesTheBlockAndReadsOnlyWhenStale) {
    // These are the words the status block reports, and each is expected to be copied into the
    // record unchanged.
    io->cfg = 0x00400200;
    io->inf = 0x80;
    io->err = 0x8000;
    qorvan::QorHwStatus status;
    ASSERT_TRUE(connection.getStatus(&status, false));
    EXPECT_EQ(0x00400200u, status.cfg);
    EXPECT_EQ(0x80u, status.inf);
    EXPECT_EQ(0x8000u, status.err);
    // The read count is taken after the first call, to show that the next call is served from the
    // still-fresh status.
    const int reads = io->reads;
    ASSERT_TRUE(connection.getStatus(&status, false));
    EXPECT_EQ(reads, io->reads) << "a fresh status is not read again";
    ASSERT_TRUE(connection.getStatus(nullptr, true));
    EXPECT_EQ(reads + 1, io->reads) << "force reads";

    io->down = true;
    // Zeroing the status time makes the cached status stale, so the next call must read, and that
    // read fails.
    io->statusTime() = 0;
    // Reset, so that an untouched record can be recognized by its zero fields.
    status = qorvan::QorHwStatus();
    EXPECT_FALSE(connection.getStatus(&status, false));
    EXPECT_EQ(0u, status.cfg) << "the record is untouched on failure";
}

TEST_F(ConnectionTest, GetStatusWithoutStatusBlocksAsksRpstAndRsid) {
    // There are no status blocks and no status in replies, so the status has to be asked for by
    // command.
    io->blocks = false;
    io->setStatusInReplies(false);
    io->setSessionsEnabled(false);
    io->handler = [](const std::string& c) -> std::string {
        if (c == "Rpst")
            return "00000200000000020000000000000000";
        if (c == "Rsid")
            return "3";
        return "?";
    };
    qorvan::QorHwStatus status;
    ASSERT_TRUE(connection.getStatus(&status, false));
    // Exactly these two commands and no session command, since sessions are disabled.
    EXPECT_EQ((std::vector<std::string>{"Rpst", "Rsid"}), io->commands);
    EXPECT_EQ(0x200u, status.cfg);
    EXPECT_EQ(0x2u, status.inf);
    EXPECT_EQ(3u, status.sessionId);

    int major = -1;
    int minor = -1;
    io->blocks = true; // the state query reads the status block
    EXPECT_TRUE(connection.getState(major, minor));
    EXPECT_EQ(1, major); // READY
}

TEST_F(ConnectionTest, GetStatusFailsWhenRpstFails) {
    io->setStatusInReplies(false);
    io->setSessionsEnabled(false);
    io->down = true;
    qorvan::QorHwStatus status;
    // A forced read whose "Rpst" exchange fails reports false instead of an older status.
    EXPECT_FALSE(connection.getStatus(&status, true));
}

// ---------------------------------------------------------------- firmware

namespace {

std::string frameOf(const std::string& command) {
    // The same framing as on the wire in the pass-through test: ESC, the command, CR and a NUL.
    return "\x1b" + command + "\r" + std::string(1, '\0');
}

/// A file holding the bytes, removed with the object.
class TempFile {
public:
    // The stream closes when the constructor returns, so the bytes are on disk before path() is
    // used, and binary mode keeps them byte for byte.
    explicit TempFile(const std::string& bytes) {
        std::ofstream out(_file.path(), std::ios::binary);
        out << bytes;
    }
    std::string path() const { return _file.path(); }

private:
    // Poco::TemporaryFile deletes its file when it is destroyed, so the file lives exactly as long
    // as the object.
    Poco::TemporaryFile _file;
};

} // namespace

TEST(FirmwareCommand, PrefixImageAndExclusiveOr) {
    struct Case {
        std::string image;
        // The whole expected command: "Df;", the image size, ";", the raw image bytes, ";" and one
        // trailing byte that depends on the image.
        std::string command;
    } cases[] = {
        {"ABC", std::string("Df;3;ABC;") + '\x51'},
        {"", std::string("Df;0;;") + '\x12'},
        {std::string("\x1b\r\0", 3), std::string("Df;3;\x1b\r\0;", 9) + '\x07'},
    };
    // The third image holds ESC, CR and NUL, which are copied raw; the size 3 counts the NUL, and
    // the expected text before the last byte is 9 bytes long: 5 for "Df;3;", 3 image bytes and 1
    // for ";".
    for (const Case& c : cases)
        EXPECT_EQ(c.command, QorConnection::firmwareCommand(c.image.data(), c.image.size()));
}

TEST_F(ConnectionTest, FirmwareFromFileSendsTheCommandOnTheWire) {
    // Lowers the wait after the download, so these cases do not spend the full default bound.
    connection.setFirmwareWait(3000, 250);
    struct Case {
        std::string image;
        std::string command;
    } cases[] = {
        {"ABC", std::string("Df;3;ABC;") + '\x51'},
        {"", std::string("Df;0;;") + '\x12'},
    };
    for (const Case& c : cases) {
        io->wire.clear();
        io->commands.clear();
        io->handler = [](const std::string& command) {
            // The download is answered "refused" and every other command "OK"; with that reply,
            // updateFirmware returns 7.
            return command.rfind("Df;", 0) == 0 ? "refused" : "OK";
        };
        // The image goes through a real file, which is removed at the end of each iteration.
        TempFile file(c.image);
        EXPECT_EQ(7, connection.updateFirmware(file.path()));
        // The wire holds the whole framed download command, built from the file's bytes.
        EXPECT_NE(std::string::npos, io->wire.find(frameOf(c.command)));
        EXPECT_EQ(0, io->printerSession) << "the guard gave the session back";
    }
}

TEST_F(ConnectionTest, FirmwareFromUnreadableFileSendsNothing) {
    Poco::TemporaryFile dir;
    // The temporary path is turned into a directory, which can't be read as an image file.
    Poco::File(dir.path()).createDirectories();
    for (const std::string& path : {std::string("/nonexistent/qorvan/Printer.firm"), dir.path(),
                                    std::string("/dev/null/x")}) {
        // A missing file, a directory and a path under /dev/null, which is no directory, each give
        // -1.
        EXPECT_EQ(-1, connection.updateFirmware(path)) << path;
    }
    // Nothing reached the transport, not even a session reserve, so the file is read before
    // anything is sent.
    EXPECT_EQ(0, io->writes);
}

TEST_F(ConnectionTest, FirmwareWhilePrinterHeldElsewhereIsMinusElevenWithoutDownload) {
    qorvan::test::FakeClock clock;
    io->printerSession = 77;
    const int64_t start = clock.now();
    // Another client holds the printer, so the guard fails and the download is given up with -11.
    EXPECT_EQ(-11, connection.updateFirmware("ABC", 3));
    EXPECT_GE(clock.now() - start, SessionLocker::kTimeoutMs) << "given up after the guard's wait";
    // No command starting with "Df" went out.
    for (const std::string& c : io->commands)
        EXPECT_NE(0u, c.rfind("Df", 0)) << c;
    EXPECT_EQ(77, io->printerSession);
}

TEST_F(ConnectionTest, FirmwareWithoutReplyIsAFailure) {
    qorvan::test::FakeClock clock; // the 30 s reply time-out passes at once
    // The download gets an empty reply, which counts as no reply at all.
    io->handler = [](const std::string& c) { return c.rfind("Df", 0) == 0 ? "" : "OK"; };
    EXPECT_EQ(-1, connection.updateFirmware("ABC", 3));
    // The session is given back even though the download failed.
    EXPECT_EQ(0, io->printerSession);
}

TEST_F(ConnectionTest, FirmwareFollowsThePrinterUntilItIsBack) {
    // The printer reports "updating firmware", drops off, and answers again.
    connection.setFirmwareWait(20000, 250);
    // Shared with the printer thread: 0 before the download, 1 once it was sent, 2 while the
    // printer is down and 3 once it answers again.
    std::atomic<int> step{0};
    io->handler = [&](const std::string& c) {
        if (c.rfind("Df", 0) == 0)
            step = 1;
        return std::string("OK");
    };
    // Plays the printer: it reports updating 100 ms after the download, drops off 800 ms later and
    // answers again after another 800 ms, well inside the 20000 ms wait.
    std::thread printer([&] {
        while (step == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        io->inf = 0x02;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        io->down = true;
        io->printerSession = 0; // a restart forgets the reservation
        io->inf = 0;
        step = 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        step = 3;
        io->down = false;
    });
    // Returns 0 only once the printer answers again after having been down.
    EXPECT_EQ(0, connection.updateFirmware("ABC", 3));
    // Success came only once the printer had restarted and answered again.
    EXPECT_EQ(3, step.load());
    printer.join();
    // The restart forgot the reservation, and the connection keeps no session afterwards.
    EXPECT_EQ(0, io->sessionId());
}

TEST_F(ConnectionTest, FirmwareOnPrinterThatNeverRestartsFailsAtTheBound) {
    // The whole 240 s bound, on a clock that sleeps at once.
    qorvan::test::FakeClock clock;
    LogFileCapture log;
    const int64_t start = clock.now();
    // With the default wait, the printer is polled until 240000 ms have passed on the fake clock,
    // and then the result is -1.
    EXPECT_EQ(-1, connection.updateFirmware("ABC", 3));
    EXPECT_GE(clock.now() - start, 240000);
    // The log record names the bound that ran out and the phase that was reached.
    EXPECT_TRUE(
        log.contains("updateFirmware: the printer did not come back within 240000 ms (phase 0)"))
        << log.text();
    EXPECT_EQ(0, io->printerSession) << "the session is released";
    // Exactly one release went out.
    EXPECT_EQ(1, countOf("Psid;0;45"));
}

TEST_F(ConnectionTest, FirmwareOnPrinterThatDropsOffForGoodFailsAtTheBound) {
    // A 1500 ms wait keeps this failing case short.
    connection.setFirmwareWait(1500, 250);
    io->handler = [&](const std::string& c) {
        if (c.rfind("Df", 0) == 0)
            io->down = true; // the next read fails: gone for good
        return std::string("OK");
    };
    // The reply of the download itself still arrives.
    io->down = false;
    // The printer never answers again within the wait, so the download fails with -1.
    EXPECT_EQ(-1, connection.updateFirmware("ABC", 3));
    EXPECT_EQ(0, io->sessionId()) << "the connection forgets its session";
}
