/*
 * Chooses the scan session for a connection: the service-backed one for a supervised connection,
 * the kit-backed one otherwise.
 */
#include "scan/ScanSessionFactory.h"

#include "io/ConnectionIo.h"
#include "io/QorConnection.h"
#include "io/QorHwStatus.h"
#include "scan/SrvScanSession.h"
#include "scan/TelvanoScanSession.h"

namespace qorvan {

namespace {
constexpr uint32_t kExtScanner = 0x02000000;
}

std::unique_ptr<ScanSession> createScanSession(QorConnection* connection) {
    if (!connection || connection->kind() != 1)
        return nullptr;
    QorHwStatus status;
    // A status that cannot be read and a clear scanner bit in the first extension word both give
    // no session.
    if (!connection->getStatus(&status, false) || !(status.ext[0] & kExtScanner))
        return nullptr;
    if (connection->io()->isSupervised())
        return std::make_unique<SrvScanSession>(connection);
    return std::make_unique<TelvanoScanSession>(connection);
}

} // namespace qorvan
