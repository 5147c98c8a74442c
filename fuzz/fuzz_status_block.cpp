// The binary status block behind every printer reply: parsed into the
// status record, then evaluated into the printer's state as the library does
// after each exchange.
#include "FuzzSupport.h"

#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"
#include "io/StateNames.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    if (size > 1 << 20)
        return 0;
    QorHwStatus status;
    const QorHwStatus before = status;
    const bool taken = status.setData(data, static_cast<int>(size));
    // A block that is refused at its start leaves the record as it was.
    if ((size < 20 || data[0] != 0x10) &&
        (taken || status.cfg != before.cfg || status.sessionId != before.sessionId))
        fuzz::fail("a refused block changed the record");
    if (status.extCount < 0 || status.extCount > HardwareStatus::ExtCount)
        fuzz::fail("extension count out of range");

    QorDeviceState state;
    const int32_t major = state.evaluate(status);
    const int32_t minor = state.minor();
    if (!minorStateName(minor).empty() && majorOfMinor(minor) != major)
        fuzz::fail("major state does not belong to the minor state");
    (void)majorStateName(major);
    (void)status.isReady();
    (void)status.hasWarning();
    (void)status.hasError();
    return 0;
}
