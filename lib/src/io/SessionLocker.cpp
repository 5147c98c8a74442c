/*
 * Ties a session reservation to a scope: the constructor reserves through the connection's
 * transport, and the destructor releases only what it reserved.
 */
#include "io/SessionLocker.h"

#include "io/Connection.h"
#include "io/QorConnectionIo.h"

namespace qorvan {

SessionLocker::SessionLocker(Connection& connection, uint16_t session, int timeout)
    : _io(dynamic_cast<QorConnectionIo*>(connection.io())) {
    // A transport that is not a QorConnectionIo, or one that already holds a session, is left
    // untouched.
    if (!_io || _io->hasSession())
        return;
    _io->reserveWait(session, timeout, false);
    _acquired = _io->hasSession();
}

SessionLocker::~SessionLocker() {
    if (_acquired)
        _io->release(false);
}

bool SessionLocker::hasSession() const {
    return _io && _io->hasSession();
}

} // namespace qorvan
