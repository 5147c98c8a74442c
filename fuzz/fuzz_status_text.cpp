// The status texts of the older printers ("Rpst": hexadecimal words,
// "Rsid": the session number), read with and without the conversion from
// the older bit layout. Input: the hexadecimal text, a newline, the session.
#include "FuzzSupport.h"

#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"

#include <cstring>

namespace {

bool sameWords(const qorvan::QorHwStatus& a, const qorvan::QorHwStatus& b) {
    return a.cfg == b.cfg && a.inf == b.inf && a.def == b.def && a.err == b.err &&
           std::memcmp(a.ext, b.ext, sizeof a.ext) == 0 && a.extCount == b.extCount &&
           a.sessionId == b.sessionId;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    std::string hex;
    std::string session;
    fuzz::split(data, size, '\n', hex, session);

    for (const bool legacy : {false, true}) {
        QorHwStatus status;
        const bool taken = status.setText(hex, session, legacy);
        if (taken != (hex.size() >= 32))
            fuzz::fail("the text was judged by something other than its length");
        if (status.extCount < 0 || status.extCount > HardwareStatus::ExtCount)
            fuzz::fail("extension count out of range");
        if (hex.find('\0') == std::string::npos && session.find('\0') == std::string::npos) {
            // The C form reads the same texts the same way.
            QorHwStatus viaC;
            if (viaC.setText(hex.c_str(), session.c_str(), legacy) != taken ||
                !sameWords(status, viaC))
                fuzz::fail("the C form disagrees with the string form");
        }
        QorDeviceState state;
        state.evaluate(status);
    }
    return 0;
}
