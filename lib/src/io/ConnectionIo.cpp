/*
 * Gives the transport interface its default behaviour: it keeps the URI and the two flags, answers
 * not supervised and port type 0, and builds a waiting reservation out of the transport's single
 * reserve attempt.
 */
#include "io/ConnectionIo.h"

#include "io/Clock.h"

namespace qorvan {

namespace {
// -11: the printer is reserved by another session.
constexpr int kReservedElsewhere = -11;
constexpr int kRetryPeriodMs = 250;
} // namespace

ConnectionIo::ConnectionIo(const std::string& uri) : _uri(uri) {}

ConnectionIo::~ConnectionIo() = default;

const std::string& ConnectionIo::uri() const {
    return _uri;
}

bool ConnectionIo::isSupervised() const {
    return false;
}

int ConnectionIo::portType() const {
    return 0;
}

// A forced call gets a budget of 0, so it ends after one attempt. The sleep comes only before a
// retry, since result is 0 until the first attempt; with timeout 1000 and a reserve that answers
// at once, attempts fall near 0, 250, 500, 750 and 1000 ms.
int ConnectionIo::reserveWait(uint16_t session, int timeout, bool force) {
    const int64_t budget = force ? 0 : timeout;
    const int64_t start = nowMs();
    int result = 0;
    for (;;) {
        if (result != 0)
            sleepMs(kRetryPeriodMs);
        result = reserve(session, force);
        if (result != kReservedElsewhere || nowMs() - start >= budget)
            break;
    }
    return result;
}

bool ConnectionIo::sessionsEnabled() const {
    return _sessionsEnabled;
}

void ConnectionIo::setSessionsEnabled(bool enabled) {
    _sessionsEnabled = enabled;
}

bool ConnectionIo::legacyStatus() const {
    return _legacyStatus;
}

void ConnectionIo::setLegacyStatus(bool legacy) {
    _legacyStatus = legacy;
}

} // namespace qorvan
