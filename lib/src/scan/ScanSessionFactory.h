#pragma once

#include <memory>

namespace qorvan {

class QorConnection;
class ScanSession;

/// A scan session for a connection whose printer has a scanner module:
/// through the print service for a supervised printer, else through the
/// module's kit. None for no connection, a connection that is not of the
/// text command language, a status that cannot be read or a printer without
/// a scanner.
std::unique_ptr<ScanSession> createScanSession(QorConnection* connection);

} // namespace qorvan
