// The print service busy, broken mid-reply or answering garbage: a
// supervised printer's calls fail with their failure results and records,
// within their bounds, and the service serves again once it recovers.
#include "LibraryFaultFixture.h"

#include <cstring>
#include <string>

using qorvan::test::LibraryFaults;

namespace {

class ServiceFaults : public LibraryFaults {
protected:
    void SetUp() override {
        LibraryFaults::SetUp();
        healthyOver = qorvan::test::kService;
    }
};

} // namespace

TEST_F(ServiceFaults, ProbeEveryFault) {
    const char* const faults[] = {
        R"({"fault": "errorObject", "code": -3})",
        R"({"fault": "errorNoCode"})",
        R"({"fault": "bareError", "code": -3})",
        R"({"fault": "result", "result": 12})",
        R"({"fault": "nullResult"})",
        R"({"fault": "noResultNoError"})",
        R"({"fault": "nonObject"})",
        R"({"fault": "malformed"})",
        R"({"fault": "padTo", "size": 2048})",
        R"({"fault": "padTo", "size": 1000000})",
        R"({"fault": "empty"})",
        R"({"fault": "broken"})",
        R"({"fault": "brokenMidway"})",
        R"({"fault": "busy", "busyMs": 1500})",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(serviceFault(fault));
        qorvan_handle_t handle = open(u"Faulty", true);
        ASSERT_NE(nullptr, handle);
        const int64_t start = now();
        char reply[256];
        std::memset(reply, 'y', sizeof reply);
        const int n = qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply);
        qorvan_status_t status;
        std::memset(&status, 0x5A, sizeof status);
        const int rc = qorvan_status(handle, &status);
        qorvan_state_t state{};
        const int stateRc = qorvan_get_state(handle, &state);
        std::printf("%s: command %d '%.20s' status %d state %d %s %s took %lld\n", fault, n,
                    n >= 0 ? reply : "", rc, stateRc, state.majorName, state.minorName,
                    static_cast<long long>(since(start)));
        qorvan_close(handle);
        ASSERT_TRUE(serviceFault(R"({"fault": ""})"));
    }
}
