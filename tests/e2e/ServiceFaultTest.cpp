// The print service busy, broken mid-reply or answering garbage: a
// supervised printer's calls fail with their failure results and records,
// within their bounds, or are served once a busy service accepts again.
#include "LibraryFaultFixture.h"

#include <cstring>
#include <string>

using qorvan::test::LibraryFaults;

namespace {

/// A fault of the print service and the results of the calls under it.
struct ServiceCase {
    const char* what;
    const char* values; // the service's fault settings
    int command;        // result of "Echo;Ready"
    const char* reply;  // its reply text
    int status;         // result of qorvan_status
    int state;          // result of qorvan_get_state
    const char* record; // in the library log
};

class ServiceFaults : public LibraryFaults {
protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = qorvan::test::kService;
    }
};

} // namespace

TEST_F(ServiceFaults, EveryFaultEndsWithItsResult) {
    const char* const failed = "(n=-1)"; // the exchange's own record
    const ServiceCase cases[] = {
        {"error object", R"({"fault": "errorObject", "code": -3})", -1, "", -1, -1, failed},
        {"error without code", R"({"fault": "errorNoCode"})", -1, "", -1, -1, failed},
        {"bare error", R"({"fault": "bareError", "code": -3})", -1, "", -1, -1, failed},
        {"null result", R"({"fault": "nullResult"})", -1, "", -1, -1, "invalid result in response"},
        {"neither result nor error", R"({"fault": "noResultNoError"})", -1, "", -1, -1, failed},
        {"not an object", R"({"fault": "nonObject"})", -1, "", -1, -1, "JSON parse error"},
        {"cut JSON", R"({"fault": "malformed"})", -1, "", -1, -1, "JSON parse error"},
        {"closed without a byte", R"({"fault": "empty"})", -1, "", -1, -1, "request failed"},
        {"closed with the request unread", R"({"fault": "broken"})", -1, "", -1, -1,
         "read error, GetLastError()=104"},
        {"broken mid-reply", R"({"fault": "brokenMidway"})", -1, "", -1, -1, "JSON parse error"},
        // A number where text is expected is taken as its text; "12" is
        // neither status words nor a state, so both fail.
        {"number as result", R"({"fault": "result", "result": 12})", 2, "12", -1, -1,
         "the printer's state cannot be read"},
        // Long responses are read whole, beyond the socket buffer too.
        {"padded response", R"({"fault": "padTo", "size": 2048})", 5, "Ready", 0, 0, "\"padding\""},
        {"response beyond the socket buffer", R"({"fault": "padTo", "size": 1000000})", 5, "Ready",
         0, 0, "\"padding\""},
        // A busy service is waited for (within the call's time-out).
        {"busy for a while", R"({"fault": "busy", "busyMs": 800})", 5, "Ready", 0, 0,
         "pipe is busy error, wait for pipe ready"},
    };
    for (const ServiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(serviceFault(c.values));
        qorvan_handle_t handle = open(u"Faulty", true);
        ASSERT_NE(nullptr, handle);
        char reply[256];
        std::memset(reply, 'y', sizeof reply);
        EXPECT_EQ(c.command, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
        EXPECT_STREQ(c.reply, reply);
        qorvan_status_t status;
        std::memset(&status, 0x5A, sizeof status);
        EXPECT_EQ(c.status, qorvan_status(handle, &status));
        EXPECT_EQ(c.status == 0 ? 0x00400200u : 0x5A5A5A5Au, status.cfg);
        qorvan_state_t state{};
        EXPECT_EQ(c.state, qorvan_get_state(handle, &state));
        if (c.state == 0) {
            EXPECT_STREQ("PRINTER_READY", state.minorName);
        }
        EXPECT_TRUE(log.contains(c.record)) << log.text();
        qorvan_close(handle);
        ASSERT_TRUE(serviceFault(R"({"fault": ""})"));
    }
}
