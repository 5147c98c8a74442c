// Scan sessions: the factory, "Rscan" and the options text, the service
// kind over a real Unix socket, and the module kit kind over a loaded
// stand-in kit.
#include "ScanPrinterIo.h"
#include "ScanService.h"

#include "fakes/FakeClock.h"
#include "fakes/LogCapture.h"
#include "io/PrinterInfos.h"
#include "io/QorConnection.h"
#include "io/QorService.h"
#include "scan/ScanSessionFactory.h"
#include "scan/SrvScanSession.h"
#include "scan/TelvanoScanSession.h"
#include "scan/TelvanoSdk.h"

#include <Poco/File.h>
#include <Poco/JSON/Parser.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

using namespace qorvan;
using namespace qorvan::test;

namespace {

class ScanTest : public ::testing::Test {
protected:
    // The scripted printer is opened here, so every test starts with a connection whose reads
    // reach the scripted replies.
    ScanTest() : io(new ScanPrinterIo), connection(io) { io->open(); }

    FakeClock clock;
    ScanPrinterIo* io; // owned by connection
    QorConnection connection;
};

/// A private directory for the service socket; removed at the end.
class TempDir {
public:
    // tempName only yields an unused path. The directory is created at once so the service can
    // bind its socket inside it, and the destructor removes it with its contents.
    TempDir() : path(Poco::TemporaryFile::tempName()) { Poco::File(path).createDirectories(); }
    ~TempDir() { Poco::File(path).remove(true); }
    std::string path;
};

} // namespace

// Accepted replies have an upper-case E or D, single spaces and three decimal integers. Trailing
// text is ignored, and a number too large is clamped to INT32_MAX. Every rejected case expects the
// outputs to still be 0.
TEST(ScanParameters, RscanReplies) {
    struct Case {
        const char* reply;
        bool ok;
        int offset, length, speed;
    } cases[] = {
        {"E 120 860 3", true, 120, 860, 3}, {"D 1 2 3 and more", true, 1, 2, 3},
        {"E 0 0 0", true, 0, 0, 0},         {"E 99999999999 1 1", true, INT32_MAX, 1, 1},
        {"X 1 2 3", false, 0, 0, 0},        {"E 1 2", false, 0, 0, 0},
        {"E  1 2 3", false, 0, 0, 0},       {"E 1 2 x", false, 0, 0, 0},
        {"e 1 2 3", false, 0, 0, 0},        {"", false, 0, 0, 0},
        {" E 1 2 3", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int offset = 0, length = 0, speed = 0;
        EXPECT_EQ(c.ok, ScanSession::parseScanParameters(c.reply, offset, length, speed))
            << c.reply;
        EXPECT_EQ(c.offset, offset) << c.reply;
        EXPECT_EQ(c.length, length) << c.reply;
        EXPECT_EQ(c.speed, speed) << c.reply;
    }
    // Feeds 3000 pseudo-random strings of 0 to 31 characters, drawn from the parser's own
    // alphabet. Nothing is asserted: the parser only has to run through without crashing or
    // hanging.
    uint32_t seed = 7;
    std::string text;
    for (int round = 0; round < 3000; ++round) {
        // A linear congruential step; the fixed seed makes every run draw the same strings.
        seed = seed * 1103515245u + 12345u;
        text.resize(seed % 32);
        for (char& ch : text) {
            seed = seed * 1103515245u + 12345u;
            // The alphabet holds 14 characters, so seed % 14 can index every one, the final x
            // included.
            ch = "ED 0123456789x"[seed % 14];
        }
        int a, b, c;
        ScanSession::parseScanParameters(text, a, b, c);
    }
}

// Without the 0x02000000 scanner bit there is no session. With the bit, an unsupervised printer
// gets the module kit kind and a supervised one gets the service kind, which names its device
// after the printer's display name.
TEST_F(ScanTest, FactoryChoosesByScannerAndSupervision) {
    struct Case {
        uint32_t ext0;
        bool supervised;
        const char* kind; // null: no session
    } cases[] = {
        {0, false, nullptr},
        {0x00080000, true, nullptr},
        {0x02000000, false, "telvano"},
        {0x02000000, true, "service"},
    };
    for (const Case& c : cases) {
        io->ext = {c.ext0};
        io->supervised = c.supervised;
        clock.advance(1000); // the status read before is no longer fresh
        auto session = createScanSession(&connection);
        if (!c.kind) {
            EXPECT_EQ(nullptr, session);
            continue;
        }
        ASSERT_NE(nullptr, session);
        if (std::string(c.kind) == "service") {
            auto* srv = dynamic_cast<SrvScanSession*>(session.get());
            ASSERT_NE(nullptr, srv);
            EXPECT_EQ("Desk", srv->deviceName());
        } else {
            EXPECT_NE(nullptr, dynamic_cast<TelvanoScanSession*>(session.get()));
        }
    }
    // A null connection and a status read that fails both give no session.
    EXPECT_EQ(nullptr, createScanSession(nullptr));
    io->readFails = true;
    clock.advance(1000);
    EXPECT_EQ(nullptr, createScanSession(&connection)) << "a status that cannot be read";
}

// A valid Rscan reply is carried into both the Sscan command and the CARD_ fields of the options.
// A rejected reply leaves the plain Sscan and the three base options.
TEST_F(ScanTest, RscanSettingsScanCommandAndOptions) {
    struct Case {
        const char* reply;
        const char* command;
        const char* options;
    } cases[] = {
        {"E 120 860 3", "Sscan;120;860;3",
         "WIDTH=540,HEIGHT=860,DPI=600,CARD_OFFSET=120,CARD_LENGTH=860,CARD_SPEED=3"},
        {"X 1 2 3", "Sscan", "WIDTH=540,HEIGHT=860,DPI=600"},
    };
    for (const Case& c : cases) {
        io->answers = {{"Rscan", c.reply}};
        io->commands.clear();
        TelvanoScanSession session(&connection, std::make_shared<TelvanoSdk>(""));
        EXPECT_EQ(c.command, session.scanCommand());
        EXPECT_EQ(c.options, session.optionsText());
        // Each construction must have queried Rscan, so the values come from the printer.
        EXPECT_NE(io->commands.end(), std::find(io->commands.begin(), io->commands.end(), "Rscan"));
    }

    // Without a session the printer is not asked.
    io->acceptSessions = false;
    io->commands.clear();
    TelvanoScanSession session(&connection, std::make_shared<TelvanoSdk>(""));
    EXPECT_EQ("Sscan", session.scanCommand());
    EXPECT_EQ(io->commands.end(), std::find(io->commands.begin(), io->commands.end(), "Rscan"));
}

TEST_F(ScanTest, WithoutAKitEveryModuleCommandAnswersMinusOne) {
    // Both the module path and the environment variable are cleared, so no kit can be found. The
    // session then answers -1 to raw commands, gives an empty version and returns false for
    // acquire and firmware updates.
    TelvanoSdk::setModulePath("");
    unsetenv("QORVAN_SCANNER_MODULE");
    TelvanoScanSession session(&connection);
    char reply[32];
    EXPECT_EQ(-1, session.wsCommand("#GV", 3, reply, sizeof reply));
    EXPECT_EQ(-1, session.sendModuleCommand("#GV", reply, sizeof reply));
    EXPECT_EQ("", session.version());
    EXPECT_FALSE(session.acquire());
    EXPECT_FALSE(session.firmwareUpdate("/nonexistent"));

    // A path that cannot be loaded is no kit either.
    auto missing = std::make_shared<TelvanoSdk>("/nonexistent/kit.so");
    // A path that dlopen cannot load yields an sdk that reports not loaded, and a session built on
    // it answers like one with no kit.
    EXPECT_FALSE(missing->loaded());
    TelvanoScanSession none(&connection, missing);
    EXPECT_EQ(-1, none.wsCommand("#GV", 3, reply, sizeof reply));
}

// ---- The service kind ------------------------------------------------------

class SrvScanTest : public ScanTest {
protected:
    // The handler runs on the service thread. It keeps the last method and params for the
    // assertions, and it answers with the scripted response or, for an unscripted method, a
    // JSON-RPC method-not-found error.
    SrvScanTest()
        : service(dir.path,
                  [this](const std::string& method, Poco::JSON::Object::Ptr params) {
                      lastParams = params;
                      lastMethod = method;
                      auto it = responses.find(method);
                      return it != responses.end()
                                 ? it->second
                                 : std::string("{\"id\":\"1\",\"jsonrpc\":\"2.0\","
                                               "\"error\":{\"code\":-32601}}");
                  }),
          client(service.path()) {
        // The printer is supervised so the factory's service kind matches, and Rscan is answered
        // so the options carry card fields.
        io->supervised = true;
        io->answers = {{"Rscan", "E 120 860 3"}};
    }

    // Construction follows declaration order. dir must exist before service binds its socket
    // inside it, responses must exist before the handler thread reads it, and service must exist
    // before client takes its path. Destruction in reverse stops the service thread before the map
    // it reads goes away.
    TempDir dir;
    std::map<std::string, std::string> responses;
    Poco::JSON::Object::Ptr lastParams;
    std::string lastMethod;
    ScanService service;
    QorService client;
};

TEST_F(SrvScanTest, VersionAndFirmwareUpdate) {
    SrvScanSession session(&connection, &client);
    // version returns the result string as given. It is empty when the result is empty or when the
    // service answers with an error, and every request names the device.
    responses["SCAN.Version"] = ScanService::result("\"Telvano 4.1\"");
    EXPECT_EQ("Telvano 4.1", session.version());
    EXPECT_EQ("Desk", lastParams->getValue<std::string>("device"));
    responses["SCAN.Version"] = ScanService::result("\"\"");
    EXPECT_EQ("", session.version());
    responses.erase("SCAN.Version");
    EXPECT_EQ("", session.version());

    // A firmware update counts as done only for a non-empty result; the file path is passed on
    // unchanged.
    responses["SCAN.FirmwareUpdate"] = ScanService::result("\"done\"");
    EXPECT_TRUE(session.firmwareUpdate("/tmp/scanner.fw"));
    EXPECT_EQ("/tmp/scanner.fw", lastParams->getValue<std::string>("path"));
    responses["SCAN.FirmwareUpdate"] = ScanService::result("\"\"");
    EXPECT_FALSE(session.firmwareUpdate("/tmp/scanner.fw"));
}

// A code of 0 or -4 is returned as is and leaves the buffer alone. Code 1 copies the decoded
// base64 or plain data, cut to the buffer size minus one and terminated, and returns the copied
// length; any other shape gives -1. Example: 16 decoded bytes into the 8-byte buffer give 7 and
// 0123456.
TEST_F(SrvScanTest, SendCommandResults) {
    SrvScanSession session(&connection, &client);
    struct Case {
        const char* response;
        int result;
        const char* reply; // what the buffer holds afterwards
    } cases[] = {
        {"{\"code\":0,\"data\":\"base64:YWJj\"}", 0, "untouched"},
        {"{\"code\":1,\"data\":\"base64:YWJj\"}", 3, "abc"},
        {"{\"code\":1,\"data\":\"plain text\"}", 7, "plain t"},
        {"{\"code\":1,\"data\":\"base64:MDEyMzQ1Njc4OWFiY2RlZg==\"}", 7, "0123456"},
        {"{\"code\":-4,\"data\":\"x\"}", -4, "untouched"},
        {"{\"data\":\"x\"}", -1, "untouched"},
        {"{\"code\":\"1\",\"data\":\"x\"}", -1, "untouched"},
        {"{\"code\":1}", -1, "untouched"},
        {"{\"code\":1,\"data\":5}", -1, "untouched"},
        {"{\"code\":1,\"data\":\"base64:%%%\"}", -1, "untouched"},
        {"\"not an object\"", -1, "untouched"},
        {"[1,2]", -1, "untouched"},
    };
    for (const Case& c : cases) {
        responses["SCAN.SendCommand"] = ScanService::result(c.response);
        char reply[8];
        // &"untouched"[2] is "touched": 7 characters plus the terminator fill the 8-byte buffer,
        // so any write by the session shows.
        std::strcpy(reply, &"untouched"[2]);
        std::string expectedReply = std::strcmp(c.reply, "untouched") == 0 ? "touched" : c.reply;
        EXPECT_EQ(c.result, session.sendModuleCommand("abc", reply, sizeof reply)) << c.response;
        EXPECT_EQ(expectedReply, reply) << c.response;
    }
    // The last call's command abc went out base64-encoded behind the base64: prefix.
    EXPECT_EQ("base64:YWJj", lastParams->getValue<std::string>("command"));
    // A null command and a null reply buffer give -1.
    EXPECT_EQ(-1, session.sendModuleCommand(nullptr, nullptr, 8));
}

TEST_F(SrvScanTest, AcquireDecodesTheImagesItKnows) {
    SrvScanSession session(&connection, &client);
    // Only TOP and BOTTOM_IR are kept: BOTTOM lacks the base64: prefix and OTHER is not one of the
    // requested names, so 2 images remain.
    responses["SCAN.Acquire"] =
        ScanService::result("{\"images\":{\"TOP\":\"base64:AAEC\",\"BOTTOM_IR\":\"base64:/w==\","
                            "\"BOTTOM\":\"raw\",\"OTHER\":\"base64:AAEC\"}}");
    ASSERT_TRUE(session.acquire());
    EXPECT_EQ("SCAN.Acquire", lastMethod);
    // The request asks for all four sides, passes the options derived from Rscan and sets eject to
    // 0.
    EXPECT_EQ("TOP,TOP_IR,BOTTOM,BOTTOM_IR", lastParams->getValue<std::string>("images"));
    EXPECT_EQ("WIDTH=540,HEIGHT=860,DPI=600,CARD_OFFSET=120,CARD_LENGTH=860,CARD_SPEED=3",
              lastParams->getValue<std::string>("options"));
    EXPECT_EQ(0, lastParams->getValue<int>("eject"));
    const auto& images = session.images();
    ASSERT_EQ(2u, images.size());
    EXPECT_EQ((std::vector<unsigned char>{0, 1, 2}), images.at(ScanSession::Top));
    EXPECT_EQ((std::vector<unsigned char>{0xFF}), images.at(ScanSession::BottomIr));
}

// A first good acquire leaves one TOP image. Each malformed result must then fail without clearing
// or replacing it, including a null value and bad base64.
TEST_F(SrvScanTest, MalformedAcquireResultsFailAndKeepTheImages) {
    SrvScanSession session(&connection, &client);
    responses["SCAN.Acquire"] = ScanService::result("{\"images\":{\"TOP\":\"base64:AAEC\"}}");
    ASSERT_TRUE(session.acquire());
    const char* malformed[] = {
        "{}",
        "{\"images\":\"TOP\"}",
        "{\"images\":[1]}",
        "{\"images\":{\"TOP\":5}}",
        "{\"images\":{\"TOP_IR\":\"base64:AA\",\"TOP\":null}}",
        "{\"images\":{\"TOP\":\"base64:@@\"}}",
        "\"images\"",
        "12",
    };
    for (const char* m : malformed) {
        responses["SCAN.Acquire"] = ScanService::result(m);
        EXPECT_FALSE(session.acquire()) << m;
        ASSERT_EQ(1u, session.images().size()) << m;
        EXPECT_EQ((std::vector<unsigned char>{0, 1, 2}), session.images().at(ScanSession::Top));
    }
    // An error response from the service also fails.
    responses.erase("SCAN.Acquire");
    EXPECT_FALSE(session.acquire());
}

TEST_F(SrvScanTest, PrinterInfosTakeTheScannerVersionFromTheService) {
    // QORVAN_PIPE_DIR points fetchInfos at the test service's directory. It is unset right away so
    // later tests do not reach a service that is gone.
    setenv("QORVAN_PIPE_DIR", dir.path.c_str(), 1);
    responses["SCAN.Version"] = ScanService::result("\"Telvano 4.1\"");
    PrinterInfos infos;
    connection.fetchInfos(infos);
    unsetenv("QORVAN_PIPE_DIR");
    EXPECT_TRUE(infos.hasScanner);
    EXPECT_EQ("Telvano 4.1", infos.scannerFwVersion);
}

// ---- The module kit kind ---------------------------------------------------

namespace {

/// The stand-in kit, loaded through the library's own binding and steered
/// through its FakeKit functions.
class KitTest : public ScanTest {
protected:
    KitTest() {
        TelvanoSdk::setModulePath(QORVAN_TEST_SCANNER_KIT);
        sdk = TelvanoSdk::current();
        handle = dlopen(QORVAN_TEST_SCANNER_KIT, RTLD_NOW | RTLD_NOLOAD);
        reset = fn<void (*)(const char*)>("FakeKitReset");
        cardPassed = fn<void (*)()>("FakeKitCardPassed");
        sendError = fn<void (*)(int)>("FakeKitSendError");
        log = fn<const char* (*)()>("FakeKitLog");
        inits = fn<int (*)()>("FakeKitInits");
        releases = fn<int (*)()>("FakeKitReleases");
        initVersion = fn<int32_t (*)()>("FakeKitInitVersion");
        announceImage = fn<void (*)(int, int)>("FakeKitAnnounceImage");
        scanDelay = fn<void (*)(int)>("FakeKitScanDelay");
        releaseScan = fn<void (*)()>("FakeKitReleaseScan");
        waitScansDone = fn<int (*)(int)>("FakeKitWaitScansDone");
        reset("1.2.3");
    }
    ~KitTest() override {
        // A scan left held must not answer into the next test.
        if (releaseScan) {
            releaseScan();
            waitScansDone(10000);
        }
        // dlclose drops the reference that RTLD_NOLOAD added, and clearing the module path keeps
        // later tests from finding a kit.
        if (handle)
            dlclose(handle);
        TelvanoSdk::setModulePath("");
    }

    // Resolves a FakeKit function by name, or gives null when the library was not found loaded.
    template <typename F> F fn(const char* name) {
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }

    std::shared_ptr<TelvanoSdk> sdk;
    void* handle = nullptr;
    void (*reset)(const char*) = nullptr;
    void (*cardPassed)() = nullptr;
    void (*sendError)(int) = nullptr;
    const char* (*log)() = nullptr;
    int (*inits)() = nullptr;
    int (*releases)() = nullptr;
    int32_t (*initVersion)() = nullptr;
    void (*announceImage)(int, int) = nullptr;
    void (*scanDelay)(int) = nullptr; // < 0: "#AS" answers only on releaseScan
    void (*releaseScan)() = nullptr;
    int (*waitScansDone)(int) = nullptr;
};

} // namespace

TEST_F(KitTest, BindsTheFourEntryPoints) {
    ASSERT_TRUE(sdk->loaded());
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(nullptr, sdk->initialise);
    EXPECT_NE(nullptr, sdk->sendCommand);
    EXPECT_NE(nullptr, sdk->readReply);
    EXPECT_NE(nullptr, sdk->release);
    {
        // Building the session initialises the kit once with the version shown; leaving the scope
        // destroys it, and the kit counts the release.
        TelvanoScanSession session(&connection);
        EXPECT_EQ(1, inits());
        EXPECT_EQ(0x20220104, initVersion());
    }
    EXPECT_EQ(1, releases()) << "destruction releases the kit";
}

TEST_F(KitTest, VersionAndCommands) {
    TelvanoScanSession session(&connection);
    // The version is Telvano followed by the kit's #GV answer. After reset("1.2") the answer is
    // too short and the version is empty.
    EXPECT_EQ("Telvano 1.2.3", session.version());
    reset("1.2");
    EXPECT_EQ("", session.version()) << "a reply of fewer than 5 bytes";

    char reply[16] = {};
    int available = 0;
    // Any command the kit does not know gets OK, so 2 bytes are copied and 2 are reported
    // available.
    EXPECT_EQ(2, session.wsCommand("#XX", 3, reply, sizeof reply, &available));
    EXPECT_STREQ("OK", reply);
    EXPECT_EQ(2, available);
    // The kit's send error 7 comes back negated from sendModuleCommand.
    sendError(7);
    EXPECT_EQ(-7, session.sendModuleCommand("#XX", reply, sizeof reply));
    EXPECT_EQ(-1, session.wsCommand(nullptr, 3, reply, sizeof reply));
    EXPECT_EQ(-1, session.wsCommand("#XX", 3, nullptr, 16));
}

TEST_F(KitTest, AcquireRunsTheScanWhileThePrinterPassesTheCard) {
    io->answers = {{"Rscan", "E 120 860 3"}};
    // The module's "#AS" waits until the printer has moved the card, which
    // happens only while it runs on its worker.
    io->onCommand = [this](const std::string& command) {
        if (command.compare(0, 5, "Sscan") == 0)
            cardPassed();
    };
    TelvanoScanSession session(&connection);
    ASSERT_TRUE(session.acquire());
    const std::string kit = log();
    // The kit log must show the settings, then the scan, then the four image reads, in that order.
    EXPECT_NE(std::string::npos, kit.find("#SC W540,H860,D600,B32,L4|#AS|#GB0|#GB1|#GB2|#GB3|"))
        << kit;
    auto at = [&](const std::string& c) {
        return std::find(io->commands.begin(), io->commands.end(), c) - io->commands.begin();
    };
    // The printer is told to take the card with Sic before Sscan tells it to pass the card with
    // the Rscan values.
    EXPECT_LT(at("Sic"), at("Sscan;120;860;3"));
    const auto& images = session.images();
    // #GB2 yields 0 bytes in the kit, so that key is left out. The others are 16, 32 and 64 bytes,
    // and image 3 starts with 3 * 16 + 0 = 0x30.
    ASSERT_EQ(3u, images.size()) << "image 2 is empty";
    EXPECT_EQ(16u, images.at(0).size());
    EXPECT_EQ(32u, images.at(1).size());
    EXPECT_EQ(64u, images.at(3).size());
    EXPECT_EQ(0x30, images.at(3)[0]);
}

// announceImage makes #GB0 report a size, while the kit still hands over only 16 bytes. Up to
// kMaxImageBytes the image is taken and cut to 16 bytes; above it, image 0 is dropped but image 3
// is still read.
TEST_F(KitTest, AcquireRefusesAnImageAboveTheCap) {
    io->onCommand = [this](const std::string& command) {
        if (command.compare(0, 5, "Sscan") == 0)
            cardPassed();
    };
    // The module announces the size of image 0; it then hands over its 16 bytes.
    struct Case {
        int announced;
        bool taken;
    } const cases[] = {{TelvanoScanSession::kMaxImageBytes, true},
                       {TelvanoScanSession::kMaxImageBytes + 1, false},
                       {INT32_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        // The announcement is static kit state, so each case starts from a reset.
        reset("1.2.3");
        announceImage(0, c.announced);
        TelvanoScanSession session(&connection);
        ASSERT_TRUE(session.acquire()) << "the other images are still taken";
        const auto& images = session.images();
        EXPECT_EQ(c.taken, images.count(0) == 1);
        if (c.taken) {
            EXPECT_EQ(16u, images.at(0).size()) << "cut to what the module gave";
        }
        ASSERT_EQ(1u, images.count(3));
        EXPECT_EQ(64u, images.at(3).size());
    }
}

TEST_F(KitTest, AcquireFailures) {
    io->onCommand = [this](const std::string& command) {
        if (command.compare(0, 5, "Sscan") == 0)
            cardPassed();
    };
    TelvanoScanSession session(&connection);

    // Each step fails at a different stage: an empty Sic answer, an empty Sscan answer, and a kit
    // send error on the #SC settings, after which no image is held.
    io->answers = {{"Sic", ""}};
    EXPECT_FALSE(session.acquire()) << "the printer does not take the card";

    io->answers = {{"Sscan", ""}};
    EXPECT_FALSE(session.acquire()) << "the printer does not pass the card";

    io->answers.clear();
    sendError(3);
    EXPECT_FALSE(session.acquire()) << "the module refuses the settings";
    EXPECT_TRUE(session.images().empty());

    io->acceptSessions = false;
    io->commands.clear();
    // Without a session, acquire fails before it sends Sic.
    EXPECT_FALSE(session.acquire());
    EXPECT_EQ(io->commands.end(), std::find(io->commands.begin(), io->commands.end(), "Sic"));
}

TEST_F(KitTest, FirmwareUpdateWaitsForThePrinterToRestart) {
    TelvanoScanSession session(&connection);
    // On Srs the printer's next 3 reads fail, as if it restarted. The update then succeeds, the
    // #FW command carries the path, and the kit is initialised a second time after one release.
    io->onCommand = [this](const std::string& command) {
        if (command == "Srs")
            io->downReads = 3;
    };
    EXPECT_TRUE(session.firmwareUpdate("/images/scanner.fw"));
    EXPECT_NE(std::string::npos, std::string(log()).find("#FW/images/scanner.fw|")) << log();
    EXPECT_EQ(2, inits()) << "the kit is initialised again after the update";
    EXPECT_EQ(1, releases());

    // A printer that never restarts: the wait ends at its bound.
    io->onCommand = nullptr;
    // The update fails only after the fake clock has moved at least kFirmwareWaitMs.
    const int64_t start = clock.now();
    EXPECT_FALSE(session.firmwareUpdate("/images/scanner.fw"));
    EXPECT_GE(clock.now() - start, TelvanoScanSession::kFirmwareWaitMs);

    // A printer that never comes back.
    io->onCommand = [this](const std::string& command) {
        if (command == "Srs")
            io->downReads = 1000000;
    };
    // With a million failing reads the printer stays down and the update fails.
    EXPECT_FALSE(session.firmwareUpdate("/images/scanner.fw"));
    // downReads is cleared so the last check can reach the printer again.
    io->downReads = 0;

    io->acceptSessions = false;
    EXPECT_FALSE(session.firmwareUpdate("/images/scanner.fw")) << "no session";
}

TEST_F(KitTest, AcquireWaitsForTheScanOnlyUntilItsBound) {
    io->onCommand = [this](const std::string& command) {
        if (command.compare(0, 5, "Sscan") == 0)
            cardPassed();
    };
    struct Case {
        const char* name;
        int scanDelayMs; // < 0: held until released
        int64_t boundMs;
        bool gone; // the held scan answers only after the session is destroyed
    } const cases[] = {
        {"answers in time", 100, 5000, false},
        {"answers late, the session scans again", -1, 250, false},
        {"answers after the session is gone", -1, 250, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset("1.2.3");
        auto session = std::make_unique<TelvanoScanSession>(&connection);
        // The first acquire takes 3 images without delay. The bound and the kit's #AS delay are
        // then set for the second acquire.
        ASSERT_TRUE(session->acquire());
        const std::map<int, std::vector<unsigned char>> before = session->images();
        ASSERT_EQ(3u, before.size());
        // setAcquireWait sets how long acquire waits for #AS, while scanDelay applies only to the
        // #AS calls that follow.
        session->setAcquireWait(c.boundMs);
        scanDelay(c.scanDelayMs);

        if (c.scanDelayMs >= 0) {
            // The bound is wider than the module's answer.
            EXPECT_TRUE(session->acquire());
            EXPECT_EQ(before, session->images());
            // The delayed #AS was ended by its reply read before acquire returned, so no scan is
            // still running.
            EXPECT_TRUE(waitScansDone(0));
            continue;
        }

        {
            // Closed before the held scan is released: its worker logs then.
            LogCapture log;
            // The bound is checked against the real steady clock.
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(session->acquire());
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            EXPECT_GE(waited.count(), c.boundMs);
            // waitScansDone(0) checks without waiting: the held #AS is still blocked in the kit
            // after acquire has given up.
            EXPECT_FALSE(waitScansDone(0)) << "acquire returned while the module still scans";
            // Exactly one error line must name the command and the bound.
            EXPECT_EQ(1u, log.count("scan fail: wsCommand(\"#AS\") did not return within " +
                                        std::to_string(c.boundMs) + " ms",
                                    qorcore::PrioError))
                << log.dump();
        }
        EXPECT_EQ(before, session->images()) << "the images of the last scan are kept";
        const std::string kit = log();
        // kit.size() - 4 is where a final "#AS|" entry starts, so after the timeout no #GB was
        // sent.
        EXPECT_EQ(kit.size() - 4, kit.rfind("#AS|")) << "no image asked for: " << kit;

        if (c.gone) {
            // Destroying the session releases the kit even though #AS is still blocked. Releasing
            // the scan afterwards lets that call finish, and its reply read ends the kit's count.
            session.reset();
            EXPECT_EQ(1, releases());
            releaseScan();
            EXPECT_TRUE(waitScansDone(10000)) << "the late answer reaches the left worker";
        } else {
            // The held scan is released and drained and the delay cleared; the same session must
            // then scan again and get the same images.
            releaseScan();
            ASSERT_TRUE(waitScansDone(10000));
            scanDelay(0);
            EXPECT_TRUE(session->acquire()) << "a late answer does not spoil the next scan";
            EXPECT_EQ(before, session->images());
            session.reset();
        }
    }
}
