#pragma once

#include <cstdint>

namespace qorvan {

class Connection;
class QorConnectionIo;

/// Holds the printer for the library's own exchanges that need it to
/// themselves. Reserves the session on construction unless the transport
/// already has one (sessions disabled, or held by the caller), and releases
/// it on destruction only when this guard made the reservation.
class SessionLocker {
public:
    /// The session number and time-out the library's guarded operations use.
    static constexpr uint16_t kSession = 9;
    static constexpr int kTimeoutMs = 5000;

    SessionLocker(Connection& connection, uint16_t session, int timeout);
    virtual ~SessionLocker();

    /// True when the printer may be talked to: the transport has a session.
    bool hasSession() const;
    /// True when this guard made the reservation (and will release it).
    bool acquired() const { return _acquired; }

    SessionLocker(const SessionLocker&) = delete;
    SessionLocker& operator=(const SessionLocker&) = delete;

private:
    QorConnectionIo* _io;
    bool _acquired = false;
};

} // namespace qorvan
