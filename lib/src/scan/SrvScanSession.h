#pragma once

#include "scan/ScanSession.h"

#include <string>

namespace qorvan {

class QorService;

/// A scan session through the print service: every operation is one
/// "SCAN." request for the printer the service knows by the connection's
/// name.
class SrvScanSession : public ScanSession {
public:
    static constexpr int kTimeoutMs = 30000;
    static constexpr int kFirmwareTimeoutMs = 180000;
    static constexpr int kAcquireTimeoutMs = 60000;

    /// service: the client to use; the process-wide one when null.
    explicit SrvScanSession(QorConnection* connection, QorService* service = nullptr);
    ~SrvScanSession() override;

    std::string version() override;
    bool firmwareUpdate(const std::string& path) override;
    using ScanSession::sendModuleCommand;
    /// The module's reply goes to reply, NUL-terminated and cut to
    /// replySize - 1 bytes; the result is the bytes copied. A result "code"
    /// below 1 is returned as it is; -1 for any failure or malformed result.
    int sendModuleCommand(const char* command, int length, char* reply, int replySize) override;
    /// Asks for the four images; false when the request fails or its result
    /// is malformed (then no image changes).
    bool acquire() override;

    /// The printer name sent to the service.
    const std::string& deviceName() const { return _device; }

private:
    QorService& _service;
    std::string _device;
};

} // namespace qorvan
