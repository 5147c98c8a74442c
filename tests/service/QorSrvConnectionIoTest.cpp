/*
 * Drives a QorSrvConnectionIo against the fixture's service, whose fallback answers every
 * connection from a per-method table and records each request's method, params and exact text.
 * Tests set answers with setAnswer, call the transport, then check its return values and what
 * reached the service through methods, countOf, lastParams and lastRequest. The table and the
 * records are shared with the service thread, so every access holds _mutex. The default status
 * answer, four zero words with session 0, describes a free printer, so writes pass unless a test
 * changes it.
 */
#include "ServiceFixture.h"

#include "fakes/FakeClock.h"
#include "io/Base64.h"
#include "io/QorHwStatus.h"
#include "io/QorSrvConnectionIo.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>

using qorvan::QorSrvConnectionIo;
using qorvan_test::Answer;

namespace {

// Four 8-digit hex status words, all zero; tests append ":<session>" to build a status answer.
const std::string kZeroWords(32, '0');

/// A supervising service for one printer: answers each method from a
/// settable table and records the methods and params it received.
class SrvTransportTest : public qorvan_test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // Any connection not covered by a pushed script reaches answer(), so the table decides
        // every reply.
        service->setFallback([this](const std::string& request) { return answer(request); });
        // Transport methods read a status first when theirs is not fresh (see the method order
        // checked at the end of CommandTravelsAsSendCommandWithBase64OfTheFrame), so a valid
        // default is needed for those calls to get through.
        setAnswer("CMD.GetStatus", Answer::resultString(kZeroWords + ":0"));
    }

    void setAnswer(const std::string& method, const Answer& answer) {
        // The table is read by answer() on the service thread, so writes from the test thread lock
        // too.
        std::lock_guard<std::mutex> lock(_mutex);
        _answers[method] = answer;
    }

    /// Methods in the order received.
    std::vector<std::string> methods() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _methods;
    }
    // Counts over a copy taken under the lock, so the loop itself runs unlocked.
    int countOf(const std::string& method) {
        int n = 0;
        for (const auto& m : methods())
            n += m == method ? 1 : 0;
        return n;
    }
    /// The params of the last request of that method.
    Poco::JSON::Object::Ptr lastParams(const std::string& method) {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _params.find(method);
        // Null when the method was never received, which is why callers assert before
        // dereferencing.
        return it == _params.end() ? nullptr : it->second;
    }
    /// The request text of the last request of that method.
    std::string lastRequest(const std::string& method) {
        std::lock_guard<std::mutex> lock(_mutex);
        // operator[] inserts an empty entry for a method never received, so that case returns "".
        return _texts[method];
    }

    QorSrvConnectionIo io{"qorvan://Card Printer"};

private:
    // Parses the request, records method, params and text, then returns the table's answer. A
    // request that does not parse, or has no "method", is not recorded and gets the
    // method-not-found error, as does a method missing from the table.
    Answer answer(const std::string& request) {
        std::lock_guard<std::mutex> lock(_mutex);
        try {
            Poco::JSON::Parser parser;
            auto object = parser.parse(request).extract<Poco::JSON::Object::Ptr>();
            const std::string method = object->getValue<std::string>("method");
            _methods.push_back(method);
            _params[method] = object->getObject("params");
            _texts[method] = request;
            auto it = _answers.find(method);
            if (it != _answers.end())
                return it->second;
        } catch (const Poco::Exception&) {
        }
        // This error reply carries no "id" or "jsonrpc" member, unlike the answers built by
        // Answer::result.
        return Answer::reply(R"({"error":{"code":-32601,"message":"Method not found"}})");
    }

    std::mutex _mutex;
    std::map<std::string, Answer> _answers;
    std::vector<std::string> _methods;
    std::map<std::string, Poco::JSON::Object::Ptr> _params;
    std::map<std::string, std::string> _texts;
};

TEST_F(SrvTransportTest, DeviceNameComesFromTheUri) {
    EXPECT_EQ(io.deviceName(), "Card Printer");
    EXPECT_EQ(io.displayName(), L"Card Printer");
    EXPECT_EQ(io.uri(), "qorvan://Card Printer");
    EXPECT_TRUE(io.isSupervised());
    EXPECT_TRUE(io.open());
    EXPECT_TRUE(io.isOpen());
    io.close();
    // The test expects close() to leave the transport reported as open.
    EXPECT_TRUE(io.isOpen());
    // The capture of the fixture's base began before the transport was built.
    EXPECT_TRUE(log.contains("new QorSrvConnectionIo(qorvan://Card Printer) name=Card Printer"))
        << log.dump();
    // The byte 0xE9 shows up as the wide character 0xE9, so the name's bytes are expected to map
    // one to one into displayName.
    QorSrvConnectionIo latin("qorvan://Caf\xe9");
    EXPECT_EQ(latin.displayName(), std::wstring(L"Caf") + wchar_t(0xe9));
    EXPECT_TRUE(log.contains("new QorSrvConnectionIo(qorvan://Caf\xe9) name=Caf\xe9"))
        << log.dump();
    // A URI too short to contain a name after the scheme is expected to give an empty device name.
    QorSrvConnectionIo shortUri("qorvan:/");
    EXPECT_EQ(shortUri.deviceName(), "");
}

TEST_F(SrvTransportTest, CommandTravelsAsSendCommandWithBase64OfTheFrame) {
    setAnswer("CMD.SendCommand", Answer::resultString("V9.1.2"));
    char reply[64];
    // The return value is the reply's length: "V9.1.2" has 6 characters.
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 7000), 6);
    EXPECT_STREQ(reply, "V9.1.2");
    // The exact text pins the id "1", session 0 before any reservation, the time-out passed
    // through unchanged, and the command as a "base64:"-prefixed frame.
    EXPECT_EQ(lastRequest("CMD.SendCommand"),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"CMD.SendCommand\",\"params\":{"
              "\"command\":\"base64:G1Jmdg0=\",\"device\":\"Card Printer\",\"session\":0,"
              "\"timeout\":7000}}");
    // The status was not fresh, so it was read first; no 0x00 byte follows.
    EXPECT_EQ(methods(), (std::vector<std::string>{"CMD.GetStatus", "CMD.SendCommand"}));
    // sendCommand hands its own reply to the caller, so nothing stays pending for a later read.
    EXPECT_EQ(io.pendingReply(), "");
}

TEST_F(SrvTransportTest, GetStatusRequestNamesOnlyTheDevice) {
    EXPECT_TRUE(io.readStatus(5000));
    // Unlike SendCommand, the status request carries neither session nor time-out.
    EXPECT_EQ(lastRequest("CMD.GetStatus"),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"CMD.GetStatus\","
              "\"params\":{\"device\":\"Card Printer\"}}");
    EXPECT_TRUE(log.contains("readStatus: refreshing status")) << log.dump();
}

TEST_F(SrvTransportTest, StatusTextGivesWordsAndSession) {
    // Worked split: 00000200 gives cfg 0x200, 00000001 gives inf 0x1, C0000000 gives def, 80000000
    // gives err, and ":17" gives session 17.
    setAnswer("CMD.GetStatus", Answer::resultString("0000020000000001C000000080000000:17"));
    ASSERT_TRUE(io.readStatus(5000));
    EXPECT_EQ(io.status().sessionId, 17);
    EXPECT_EQ(io.status().cfg, 0x200u);
    EXPECT_EQ(io.status().inf, 0x1u);
    EXPECT_EQ(io.status().def, 0xC0000000u);
    EXPECT_EQ(io.status().err, 0x80000000u);
    EXPECT_TRUE(io.isStatusFresh());
}

TEST_F(SrvTransportTest, StatusFailuresGiveFalse) {
    // An error object, a word string too short to split, an empty string, text that is not JSON
    // and a null result must each make readStatus return false.
    const Answer failures[] = {
        Answer::reply(R"({"error":{"code":-32000}})"),
        Answer::resultString("short:1"),
        Answer::resultString(""),
        Answer::reply("garbage"),
        Answer::result("null"),
    };
    for (const Answer& failure : failures) {
        setAnswer("CMD.GetStatus", failure);
        EXPECT_FALSE(io.readStatus(5000)) << failure.text;
    }
}

TEST_F(SrvTransportTest, ReadHandsOutThePendingReplyWithinTheBuffer) {
    setAnswer("CMD.SendCommand", Answer::resultString("0123456789ABCDEF"));
    // write returns the byte count it was given and keeps the service's reply as pending.
    ASSERT_EQ(io.write("\x1bRfv\r", 5, 5000), 5);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The full length is reported; the copy is cut and stays terminated.
    EXPECT_EQ(io.read(buffer, sizeof buffer, 5000), 16);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(io.pendingReply(), "");
    // With nothing pending, read returns 0 and still writes an empty string.
    EXPECT_EQ(io.read(buffer, sizeof buffer, 5000), 0);
    EXPECT_STREQ(buffer, "");
    // A null buffer is rejected with -1.
    EXPECT_EQ(io.read(nullptr, 8, 5000), -1);
}

TEST_F(SrvTransportTest, ReplyLongerThanTheExchangeBufferStaysTerminated) {
    const std::string longReply(3000, 'r');
    setAnswer("CMD.SendCommand", Answer::resultString(longReply));
    char reply[2048];
    const int n = io.sendCommand("Rlong", reply, sizeof reply, 5000);
    ASSERT_GT(n, 0);
    EXPECT_LT(n, 1024); // the exchange's own buffer bounds the copy
    EXPECT_EQ(std::strlen(reply), static_cast<std::size_t>(n));
    EXPECT_EQ(std::string(reply), longReply.substr(0, static_cast<std::size_t>(n)));
    char small[4];
    // Unlike read, sendCommand returns the copied length: 3 characters fit beside the terminator
    // in 4 bytes.
    EXPECT_EQ(io.sendCommand("Rlong", small, sizeof small, 5000), 3);
    EXPECT_STREQ(small, "rrr");
}

TEST_F(SrvTransportTest, TwoWritesWithoutReadKeepBothReplies) {
    setAnswer("CMD.SendCommand", Answer::resultString("OK"));
    ASSERT_EQ(io.write("\x1b"
                       "A\r",
                       3, 5000),
              3);
    setAnswer("CMD.SendCommand", Answer::resultString("DONE"));
    ASSERT_EQ(io.write("\x1b"
                       "B\r",
                       3, 5000),
              3);
    char buffer[32];
    // Pending replies of successive writes are joined: "OK" plus "DONE" is 6 characters, available
    // even with a zero time-out.
    EXPECT_EQ(io.read(buffer, sizeof buffer, 0), 6);
    EXPECT_STREQ(buffer, "OKDONE");
}

TEST_F(SrvTransportTest, FailedSendCommandGivesMinusOneAndKeepsNothing) {
    setAnswer("CMD.SendCommand", Answer::reply(R"({"error":{"code":-32001,"message":"timeout"}})"));
    // An error reply makes write return -1 and leaves no pending reply.
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), -1);
    EXPECT_EQ(io.pendingReply(), "");
    // A silent service holds the connection open without replying.
    setAnswer("CMD.SendCommand", Answer::silent());
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 300), -1); // bounded by the command's time-out
    EXPECT_TRUE(log.contains(" n=-3")) << log.dump();
}

// Traces the session check: reserve stores the granted session, and each write compares it with
// the session in the last status, refusing with -10 and without a SendCommand when they differ.
TEST_F(SrvTransportTest, ReserveSetsTheSessionThatTheNextWriteIsCheckedAgainst) {
    setAnswer("CMD.Reserve", Answer::resultString("17"));
    setAnswer("CMD.SendCommand", Answer::resultString("OK"));
    EXPECT_EQ(io.reserve(17, false), 17);
    EXPECT_EQ(io.sessionId(), 17);
    auto params = lastParams("CMD.Reserve");
    ASSERT_TRUE(params);
    // The session asked for travels as "session" beside "device".
    EXPECT_EQ(params->getValue<int>("session"), 17);
    EXPECT_EQ(params->getValue<std::string>("device"), "Card Printer");
    EXPECT_EQ(lastRequest("CMD.Reserve"),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"CMD.Reserve\","
              "\"params\":{\"device\":\"Card Printer\",\"session\":17}}");

    // The printer still reports no session: the write is refused unsent.
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), -10);
    EXPECT_EQ(countOf("CMD.SendCommand"), 0);

    // Once the printer reports session 17 the write goes out with it.
    setAnswer("CMD.GetStatus", Answer::resultString(kZeroWords + ":17"));
    ASSERT_TRUE(io.readStatus(5000));
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), 5);
    // The session held travels with the command.
    EXPECT_EQ(lastParams("CMD.SendCommand")->getValue<int>("session"), 17);

    // Another client's session refuses it again.
    setAnswer("CMD.GetStatus", Answer::resultString(kZeroWords + ":5"));
    ASSERT_TRUE(io.readStatus(5000));
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), -10);
    // Still 1: the refused write added no SendCommand.
    EXPECT_EQ(countOf("CMD.SendCommand"), 1);
}

// Worked trace: the status first read shows session 0 and stays fresh under the frozen clock. If
// write trusted it after reserving 17, it would be refused with -10; passing with 5, and status()
// showing 17, proves a new status was read.
TEST_F(SrvTransportTest, WriteRightAfterAReservationIsCheckedAgainstANewStatus) {
    // The clock stands still, so a status once read stays fresh.
    qorvan::test::FakeClock clock;
    ASSERT_TRUE(io.readStatus(5000)); // the printer is free
    setAnswer("CMD.Reserve", Answer::resultString("17"));
    setAnswer("CMD.GetStatus", Answer::resultString(kZeroWords + ":17"));
    setAnswer("CMD.SendCommand", Answer::resultString("OK"));
    ASSERT_EQ(io.reserve(17, false), 17);
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), 5);
    EXPECT_EQ(io.status().sessionId, 17);

    // The same after a release: the old status showed session 17.
    ASSERT_TRUE(io.isStatusFresh());
    setAnswer("CMD.Release", Answer::resultString("OK"));
    setAnswer("CMD.GetStatus", Answer::resultString(kZeroWords + ":0"));
    // After release the held session is 0 while the cached status still shows 17, so again only a
    // new status lets the write pass.
    ASSERT_TRUE(io.release(false));
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), 5);
    EXPECT_EQ(countOf("CMD.SendCommand"), 2);
}

TEST_F(SrvTransportTest, ServiceRefusalOfACommandIsAFailure) {
    // The service checks the session too; its refusal is a failed call.
    setAnswer("CMD.SendCommand", Answer::reply(R"({"error":{"code":-10,"message":"reserved"}})"));
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), -1);
}

TEST_F(SrvTransportTest, ReserveWithoutADecimalGrantFails) {
    // A grant counts only as plain decimal text from 1 to 65535; letters, an empty string,
    // trailing or leading characters, hex, a sign alone, a comma, an error reply, null, an object,
    // 0, 65536 and negative numbers must each give -1.
    const Answer refusals[] = {
        Answer::resultString("abc"),
        Answer::resultString(""),
        Answer::resultString("17x"),
        Answer::resultString(" 17"),
        Answer::resultString("0x11"),
        Answer::resultString("99999999999"),
        Answer::resultString("-"),
        Answer::resultString("1,000"),
        Answer::reply(R"({"error":-11})"),
        Answer::result("null"),
        Answer::result(R"({"session":17})"),
        // Not a session number: none, out of 16 bits, or one of our own codes.
        Answer::resultString("0"),
        Answer::resultString("65536"),
        Answer::resultString("-10"),
        Answer::resultString("-11"),
        Answer::resultString("-1"),
        Answer::result("-11"),
    };
    for (const Answer& refusal : refusals) {
        setAnswer("CMD.Reserve", refusal);
        EXPECT_EQ(io.reserve(17, false), -1) << refusal.text;
        // No reservation succeeded yet, so the held session stays 0 after each refusal.
        EXPECT_EQ(io.sessionId(), 0);
    }
    EXPECT_TRUE(log.contains("invalid session number \"abc\"")) << log.dump();
    EXPECT_TRUE(log.contains("invalid session number \"-11\"")) << log.dump();
    EXPECT_TRUE(log.contains("invalid session number \"65536\"")) << log.dump();
    // The edges of the 16-bit range are sessions.
    setAnswer("CMD.Reserve", Answer::resultString("65535"));
    EXPECT_EQ(io.reserve(17, false), 65535);
    setAnswer("CMD.Reserve", Answer::resultString("1"));
    EXPECT_EQ(io.reserve(17, false), 1);
    // A number given as a JSON number is taken in its text form.
    setAnswer("CMD.Reserve", Answer::result("23"));
    // The grant, not the requested session, is returned: 0 was sent and 23 came back.
    EXPECT_EQ(io.reserve(0, false), 23);
    EXPECT_EQ(lastParams("CMD.Reserve")->getValue<int>("session"), 0);
}

TEST_F(SrvTransportTest, ReleaseNeedsExactlyOk) {
    setAnswer("CMD.Reserve", Answer::resultString("17"));
    ASSERT_EQ(io.reserve(17, false), 17);

    setAnswer("CMD.Release", Answer::resultString("ok"));
    // Only the exact text "OK" counts; a refused release keeps session 17 held.
    EXPECT_FALSE(io.release(false));
    EXPECT_EQ(io.sessionId(), 17);
    setAnswer("CMD.Release", Answer::reply(R"({"error":{"code":-5}})"));
    EXPECT_FALSE(io.release(false));
    EXPECT_EQ(io.sessionId(), 17);
    // The release request carries the held session, 17.
    EXPECT_EQ(lastRequest("CMD.Release"),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"CMD.Release\","
              "\"params\":{\"device\":\"Card Printer\",\"session\":17}}");

    setAnswer("CMD.Release", Answer::resultString("OK"));
    EXPECT_TRUE(io.release(false));
    // A plain release never falls back to ResetCom.
    EXPECT_EQ(countOf("CMD.ResetCom"), 0);
}

TEST_F(SrvTransportTest, ForcedReleaseIsResetCom) {
    setAnswer("CMD.ResetCom", Answer::resultString("OK"));
    // A forced release sends ResetCom instead of Release, with session 0 here since nothing was
    // reserved.
    EXPECT_TRUE(io.release(true));
    EXPECT_EQ(countOf("CMD.Release"), 0);
    EXPECT_EQ(lastParams("CMD.ResetCom")->getValue<int>("session"), 0);
}

TEST_F(SrvTransportTest, WritesPassAgainstTheFreePrinterAfterARelease) {
    setAnswer("CMD.Reserve", Answer::resultString("17"));
    setAnswer("CMD.GetStatus", Answer::resultString(kZeroWords + ":17"));
    setAnswer("CMD.SendCommand", Answer::resultString("OK"));
    ASSERT_EQ(io.reserve(17, false), 17);
    setAnswer("CMD.Release", Answer::resultString("OK"));
    ASSERT_TRUE(io.release(false));
    // A successful release clears the held session to 0.
    EXPECT_EQ(io.sessionId(), 0);
    setAnswer("CMD.GetStatus", Answer::resultString(kZeroWords + ":0"));
    ASSERT_TRUE(io.readStatus(5000));
    // Held session 0 matches the status session 0, so the write is sent.
    EXPECT_EQ(io.write("\x1bRfv\r", 5, 5000), 5);
}

// One state answer: the "MAJOR,MINOR" text, whether getState should succeed, and the numbers it
// should yield.
struct StateCase {
    const char* answer;
    bool ok;
    int major;
    int minor;
};

TEST_F(SrvTransportTest, StateComesByName) {
    // Exactly two comma-separated names succeed; an unknown minor name still succeeds with minor
    // 0, and any other count of parts fails with both outputs 0.
    const StateCase cases[] = {
        {"READY,PRINTER_READY", true, 1, 6},        {"ERROR,ERR_COVER_OPEN", true, 3, 76},
        {"WARNING,DEF_COVER_OPEN", true, 2, 56},    {"OFF,PRINTER_OFFLINE", true, 0, 1},
        {"ready,printer ready", true, 1, 6}, // names compare as the tables compare them
        {"READY,NO_SUCH_STATE", true, 1, 0},        {"READY", false, 0, 0},
        {"READY,PRINTER_READY,EXTRA", false, 0, 0}, {"", false, 0, 0},
    };
    for (const StateCase& c : cases) {
        setAnswer("SUPERVISION.GetState", Answer::resultString(c.answer));
        int major = -1;
        int minor = -1;
        EXPECT_EQ(io.getState(major, minor, 5000), c.ok) << c.answer;
        EXPECT_EQ(major, c.major) << c.answer;
        EXPECT_EQ(minor, c.minor) << c.answer;
    }
    EXPECT_EQ(lastRequest("SUPERVISION.GetState"),
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"SUPERVISION.GetState\","
              "\"params\":{\"device\":\"Card Printer\"}}");

    setAnswer("SUPERVISION.GetState", Answer::reply(R"({"error":3})"));
    int major = -1;
    int minor = -1;
    EXPECT_FALSE(io.getState(major, minor, 5000));
    // getState sets both outputs to 0 even when it fails, replacing the -1 they held.
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

TEST_F(SrvTransportTest, NoServiceFailsEveryOperation) {
    // With the service gone, every call fails: -1 for counts and grants, false otherwise.
    stopService();
    char reply[16];
    int major = -1;
    int minor = -1;
    EXPECT_EQ(io.sendCommand("Rfv", reply, sizeof reply, 1000), -1);
    EXPECT_FALSE(io.readStatus(1000));
    EXPECT_EQ(io.reserve(9, false), -1);
    EXPECT_FALSE(io.release(false));
    EXPECT_FALSE(io.getState(major, minor, 1000));
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

} // namespace
