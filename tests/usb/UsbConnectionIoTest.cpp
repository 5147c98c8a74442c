/*
 * Tests the USB transport QorUsbConnectionIo end to end against a PtyPrinter that is listed in an
 * emulated system file, so the status probe gets an answer. The fixture creates the printer,
 * writes that file, points QORVAN_SYSTEM at it and installs a device I/O that counts calls. Each
 * test can then check how often the device path was opened and read, which bytes reached the
 * printer and what was logged. TearDown undoes the setup in reverse and compares the process's
 * open descriptor count with the one taken first, so a leaked descriptor fails the test.
 */
#include "PtyPrinter.h"
#include "TestIo.h"
#include "fakes/FakeDeviceIo.h"
#include "fakes/LogCapture.h"
#include "io/OverlappedIo.h"
#include "io/QorHwStatus.h"
#include "io/QorUsbConnectionIo.h"
#include "io/emulated/EmulatedDeviceIo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

using namespace qorvan;
using namespace qorvan::test;

namespace {

// Splits into port USB001 and driver Narvo100, which match the single device that writeSystem
// lists.
const char* const kUri = "usb://USB001/Narvo100";

/// The emulated system's device I/O, counting the opens of each path.
class CountingDeviceIo : public EmulatedDeviceIo {
public:
    using EmulatedDeviceIo::EmulatedDeviceIo;

    // The open is counted before it is passed on, so failed opens are counted too.
    int open(const std::string& path, IoAccess access, int& error) override {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_opens[path];
        }
        return EmulatedDeviceIo::open(path, access, error);
    }
    int read(int handle, void* buffer, std::size_t size, int timeoutMs, int& error) override {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_reads;
        }
        return EmulatedDeviceIo::read(handle, buffer, size, timeoutMs, error);
    }
    int opens(const std::string& path) {
        std::lock_guard<std::mutex> lock(_mutex);
        return _opens[path];
    }
    int reads() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _reads;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(_mutex);
        _opens.clear();
        _reads = 0;
    }

private:
    std::mutex _mutex;
    std::map<std::string, int> _opens;
    int _reads = 0;
};

/// A stand-in printer listed in an emulated system (so that it answers the
/// status probe), reached through the transport.
class UsbConnectionIoTest : public ::testing::Test {
protected:
    // The descriptor count is taken before anything is opened. The printer must exist before
    // writeSystem asks for its slave path.
    void SetUp() override {
        _fdsBefore = openFdCount();
        printer = std::make_unique<PtyPrinter>();
        writeSystem(24);
        env = std::make_unique<ScopedEnv>("QORVAN_SYSTEM", systemPath());
        io = std::make_shared<CountingDeviceIo>(systemPath());
        installed = std::make_unique<fakes::ScopedDeviceIo>(io);
    }

    // Releases in the reverse order of SetUp, so the printer's thread and descriptors are gone
    // before the count is compared.
    void TearDown() override {
        installed.reset();
        env.reset();
        printer.reset();
        EXPECT_EQ(_fdsBefore, openFdCount()) << "descriptor leak";
    }

    std::string systemPath() const { return dir.file("system.json"); }

    // StatusReadProbesTheDeviceFirst shows that with 24 the status can be read, while -1 or no
    // entry makes readStatus fail without any read.
    void writeSystem(int lpStatus) {
        std::ofstream(systemPath()) << R"({"usb": {"devices": [{"port": "USB001", "driver": )"
                                    << R"("Narvo100", "path": ")" << printer->devicePath()
                                    << R"(", "lpStatus": )" << lpStatus << "}]}}";
    }

    // The resolver ignores port and driver, always reports the printer's slave path and returns 1.
    std::unique_ptr<QorUsbConnectionIo> transport(const std::string& uri = kUri) {
        const std::string path = printer->devicePath();
        return std::make_unique<QorUsbConnectionIo>(
            uri, [path](const std::string&, const std::string&, std::string& out) {
                out = path;
                return 1;
            });
    }

    // Declared first, so the temporary directory outlives every other member.
    TempDir dir;
    std::unique_ptr<PtyPrinter> printer;
    std::unique_ptr<ScopedEnv> env;
    std::shared_ptr<CountingDeviceIo> io;
    std::unique_ptr<fakes::ScopedDeviceIo> installed;

private:
    int _fdsBefore = 0;
};

} // namespace

TEST_F(UsbConnectionIoTest, FullExchangeDecodesTheStatusWords) {
    PtyPrinter::Status status;
    status.cfg = 0x00000200;
    status.inf = 0x12345678;
    status.def = 0x0000000a;
    status.err = 0x80000001;
    printer->setStatus(status);
    printer->setReply("Rfv", "F6.2.1");
    auto usb = transport();
    ASSERT_TRUE(usb->open());

    LogCapture log;
    char reply[64];
    // 6 is the length of F6.2.1. The status words are decoded from the packet's status block; for
    // example, inf arrives as the bytes 12 34 56 78.
    ASSERT_EQ(6, usb->sendCommand("Rfv", reply, sizeof(reply), 5000));
    EXPECT_STREQ("F6.2.1", reply);
    EXPECT_EQ(0x00000200u, usb->status().cfg);
    EXPECT_EQ(0x12345678u, usb->status().inf);
    EXPECT_EQ(0x0000000au, usb->status().def);
    EXPECT_EQ(0x80000001u, usb->status().err);
    EXPECT_EQ(0, usb->status().sessionId);
    EXPECT_TRUE(usb->statusInReplies());
    EXPECT_TRUE(usb->isOpen());

    // On the wire: the frame in one write, then the single 0x00 byte.
    EXPECT_EQ(std::string("\x1bRfv\r\0", 6), printer->received());
    // Status probe and status read, the frame, the 0x00 byte, the reply:
    // each transfer opened the device on its own.
    EXPECT_EQ(5, io->opens(printer->devicePath()));
    // The frame ESC R f v CR is five bytes and the 0x00 byte is one, hence n=5 and n=1.
    EXPECT_EQ(1u, log.count("internalWrite: [USB001] n=5"));
    EXPECT_EQ(1u, log.count("internalWrite: [USB001] n=1"));
    // The two reads are the status read and the reply.
    EXPECT_EQ(2u, log.countPrefix("internalRead: [USB001] n="));
    EXPECT_EQ(2u, log.countPrefix("internalRead: data="));
    EXPECT_EQ(2u, log.countPrefix("internalWrite: data="));
    EXPECT_EQ(qorcore::PrioTrace, log.priorityOf("internalWrite: [USB001] n=5"));

    // A second exchange while the status is fresh skips the status read.
    printer->setReply("Rck", "ABCD1234");
    io->reset();
    ASSERT_EQ(8, usb->sendCommand("Rck", reply, sizeof(reply), 5000));
    EXPECT_STREQ("ABCD1234", reply);
    // Only the frame, the 0x00 byte and the reply open the device now: three opens instead of
    // five.
    EXPECT_EQ(3, io->opens(printer->devicePath()));
    EXPECT_EQ((std::vector<std::string>{"Rfv", "Rck"}), printer->commands());
}

TEST_F(UsbConnectionIoTest, LongWriteArrivesWhole) {
    auto usb = transport();
    // With sessions off, the count below covers only the write pieces.
    usb->setSessionsEnabled(false);
    const std::string data(10000, 'D');
    EXPECT_EQ(10000, usb->write(data.data(), static_cast<int>(data.size()), 5000));
    // Pieces of 4096, 4096 and 1808 bytes, then the 0x00 byte: four opens.
    EXPECT_EQ(4, io->opens(printer->devicePath()));
    // The printer thread reads on its own schedule, so this waits up to 200 × 10 ms = 2 s for the
    // 10000 data bytes plus the 0x00 byte.
    for (int i = 0; i < 200 && printer->received().size() < 10001; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(data + std::string(1, '\0'), printer->received());
}

TEST_F(UsbConnectionIoTest, UriIsSplitAtTheLastSlash) {
    struct Case {
        std::string uri;
        bool matches;
        std::string port;
        std::string driver;
    };
    const Case cases[] = {
        {"usb://USB001/Narvo100", true, "USB001", "Narvo100"},
        {"usb://USB001/Narvo/100", true, "USB001/Narvo", "100"},
        {"usb://USB001/", true, "USB001", ""},
        {"usb:///Narvo100", true, "", "Narvo100"},
        {"usb://USB001", false, "", ""},
        {"usb://", false, "", ""},
        {"socket://10.0.0.1", false, "", ""},
        {"xusb://USB001/Narvo100", false, "", ""},
        {"usb://USB001/Narvo100\n", false, "", ""},
        {"usb://USB\r001/Narvo100", false, "", ""},
        {"", false, "", ""},
        // A port name far longer than any real one (the split once recursed
        // per character and overflowed the stack).
        {"usb://" + std::string(1 << 20, 'P') + "/Narvo100", true, std::string(1 << 20, 'P'),
         "Narvo100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        LogCapture log;
        std::vector<std::pair<std::string, std::string>> asked;
        // The resolver runs in the constructor, once when the URI splits and never otherwise; the
        // path it reports becomes devicePath.
        QorUsbConnectionIo usb(
            c.uri, [&](const std::string& port, const std::string& driver, std::string& path) {
                asked.emplace_back(port, driver);
                path = "/dev/usb/lp7";
                return 1;
            });
        EXPECT_EQ(c.port, usb.portName());
        EXPECT_EQ(c.driver, usb.driverName());
        EXPECT_EQ(c.uri, usb.uri());
        if (c.matches) {
            ASSERT_EQ(1u, asked.size());
            EXPECT_EQ(c.port, asked[0].first);
            EXPECT_EQ(c.driver, asked[0].second);
            EXPECT_EQ("/dev/usb/lp7", usb.devicePath());
        } else {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ("", usb.devicePath());
        }
        // The constructor logs one debug line with the resolved path, which is empty when nothing
        // matched.
        const std::string line = "new QorUsbConnectionIo(" + c.uri + ") path=" + usb.devicePath();
        EXPECT_EQ(1u, log.count(line));
        EXPECT_EQ(qorcore::PrioDebug, log.priorityOf(line));
    }
}

TEST_F(UsbConnectionIoTest, DescriptiveQueries) {
    auto usb = transport();
    // displayName is the port part of the URI.
    EXPECT_EQ(std::wstring(L"USB001"), usb->displayName());
    EXPECT_EQ(2, usb->portType());
    EXPECT_FALSE(usb->isSupervised());
    EXPECT_FALSE(usb->isOpen());
    EXPECT_TRUE(usb->open());
    EXPECT_TRUE(usb->isOpen());
    usb->close();
    EXPECT_FALSE(usb->isOpen());
    EXPECT_EQ(0, io->opens(printer->devicePath())); // open and close do no I/O

    QorUsbConnectionIo latin("usb://P\xe9rt/Narvo100", nullptr);
    EXPECT_EQ(std::wstring(L"P\u00e9rt"), latin.displayName()); // byte by byte
}

// No device path (the URI did not split, nothing was found) or a path that
// does not exist: every transfer fails to open, returns -1 and clears opened.
TEST_F(UsbConnectionIoTest, MissingDevicePathFailsEveryTransfer) {
    struct Case {
        std::string uri;
        int found;
        std::string path;
    };
    // These are three ways to have no usable device: a URI with no driver part, so the resolver is
    // never asked; a resolver that reports not found; and a found path that does not exist.
    const Case cases[] = {
        {"usb://USB001", 1, "/dev/never"},
        {kUri, 0, "/dev/never"},
        {kUri, 1, dir.file("gone")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri + " " + std::to_string(c.found));
        QorUsbConnectionIo usb(c.uri,
                               [&](const std::string&, const std::string&, std::string& path) {
                                   if (c.found)
                                       path = c.path;
                                   return c.found;
                               });
        const std::string path = usb.devicePath();
        const std::string cantConnect =
            "open: " + path + ": can't connect to the device, path=" + path + ", GetLastError()=2";
        LogCapture log;
        char buffer[64] = {};
        // Each transfer below makes its own open, fails and clears opened, so open is called again
        // before the next one.
        usb.open();
        EXPECT_EQ(-1, usb.internalWrite("x", 1, 1000));
        EXPECT_FALSE(usb.isOpen());
        usb.open();
        EXPECT_EQ(-1, usb.internalRead(buffer, sizeof(buffer), 1000));
        EXPECT_FALSE(usb.isOpen());
        EXPECT_FALSE(usb.readStatus(1000));
        usb.open();
        EXPECT_EQ(-1, usb.sendCommand("Rfv", buffer, sizeof(buffer), 1000));
        // Both exchanges are run, with and without sessions, so that each fails the same way.
        usb.setSessionsEnabled(false);
        EXPECT_EQ(-1, usb.sendCommand("Rfv", buffer, sizeof(buffer), 1000));
        EXPECT_FALSE(usb.isOpen());
        EXPECT_GE(log.count(cantConnect), 5u);
        // Every failed open logs the connect error at error priority.
        EXPECT_EQ(qorcore::PrioError, log.priorityOf(cantConnect));
        // The direct write, then the frame and the 0x00 byte of the last exchange.
        EXPECT_EQ(3u, log.count("internalWrite: [" + usb.portName() + "] n=-1"));
    }
}

TEST_F(UsbConnectionIoTest, ReadTimeoutClearsOpenedAndTheNextTransferReopens) {
    // The silent printer flushes its queued status packet and never answers, so the read below can
    // only time out.
    printer->setSilent(true);
    auto usb = transport();
    usb->open();
    LogCapture log;
    char buffer[64];
    // The timeout returns -3 and clears opened, unlike the -1 of a failed open.
    EXPECT_EQ(-3, usb->internalRead(buffer, sizeof(buffer), 200));
    EXPECT_FALSE(usb->isOpen());
    EXPECT_EQ(1u, log.count("internalRead: [USB001] read error, GetLastError()=110 n=-3"));
    EXPECT_EQ(qorcore::PrioError,
              log.priorityOf("internalRead: [USB001] read error, GetLastError()=110 n=-3"));
    EXPECT_EQ(1u, log.count("internalRead: [USB001] n=-3"));

    // The next transfer opens the device again and works.
    printer->setSilent(false);
    usb->setSessionsEnabled(false);
    printer->setReply("Rfv", "F1");
    io->reset();
    // F1 is two bytes long.
    EXPECT_EQ(2, usb->sendCommand("Rfv", buffer, sizeof(buffer), 5000));
    EXPECT_STREQ("F1", buffer);
    // Three opens: two fewer than the first exchange in FullExchangeDecodesTheStatusWords, which
    // also probed and read the status.
    EXPECT_EQ(3, io->opens(printer->devicePath()));
}

TEST_F(UsbConnectionIoTest, WriteThatCannotDrainIsAWriteError) {
    // The slave stays open inside PtyPair, so the path can be opened, but nothing drains the
    // master. The 256 KiB write is more than the pseudo-terminal takes, so it cannot finish within
    // 200 ms.
    PtyPair stalled; // nobody reads its master
    const std::string path = stalled.slavePath();
    QorUsbConnectionIo usb(kUri, [&](const std::string&, const std::string&, std::string& out) {
        out = path;
        return 1;
    });
    usb.open();
    LogCapture log;
    const std::string data(256 * 1024, 'w');
    EXPECT_EQ(-3, usb.internalWrite(data.data(), static_cast<int>(data.size()), 200));
    EXPECT_FALSE(usb.isOpen());
    EXPECT_EQ(1u, log.count("internalWrite: [USB001] write error, GetLastError()=110 n=-3"));
    EXPECT_EQ(1u, log.count("internalWrite: [USB001] n=-3"));
}

// A device that does not answer the printer status request is never read.
TEST_F(UsbConnectionIoTest, StatusReadProbesTheDeviceFirst) {
    auto usb = transport();
    LogCapture log;
    // With status 24 listed, the probe passes and exactly one read fetches the status packet that
    // the printer keeps queued.
    EXPECT_TRUE(usb->readStatus(5000));
    EXPECT_EQ(1u, log.count("readStatus: _uri=usb://USB001/Narvo100: refreshing status"));
    EXPECT_EQ(1, io->reads());

    struct Case {
        const char* name;
        int lpStatus; // listed with this status; 0 = not listed
    };
    // The two cases are a listed device with status -1 and a system file with no devices.
    for (const Case& c : {Case{"does not answer", -1}, Case{"not a printer", 0}}) {
        SCOPED_TRACE(c.name);
        if (c.lpStatus)
            writeSystem(c.lpStatus);
        else
            std::ofstream(systemPath()) << "{}";
        io->reset();
        LogCapture quiet;
        EXPECT_FALSE(usb->readStatus(5000));
        EXPECT_EQ(0, io->reads());
        EXPECT_EQ(0u, quiet.countPrefix("readStatus"));
        // The one open is the probe itself; no read follows and nothing is logged under
        // readStatus.
        EXPECT_EQ(1, io->opens(printer->devicePath()));
    }
}

TEST_F(UsbConnectionIoTest, BadArgumentsAreRefused) {
    auto usb = transport();
    char buffer[4];
    // Null buffers and negative sizes are refused with -1 before the device is ever opened.
    EXPECT_EQ(-1, usb->internalWrite(nullptr, 4, 100));
    EXPECT_EQ(-1, usb->internalWrite("x", -1, 100));
    EXPECT_EQ(-1, usb->internalRead(nullptr, 4, 100));
    EXPECT_EQ(-1, usb->internalRead(buffer, -5, 100));
    EXPECT_EQ(0, io->opens(printer->devicePath()));
}
