#pragma once

#include "scan/ScanSession.h"

#include <memory>

namespace qorvan {

class TelvanoSdk;

/// A scan session for a printer reached directly: the module is driven
/// through its development kit while the printer moves the card with its own
/// commands. Without a bound kit every module command answers -1.
class TelvanoScanSession : public ScanSession {
public:
    /// The kit's version argument of the initialise call.
    static constexpr int32_t kSdkVersion = 0x20220104;
    /// How long a module firmware update waits for the printer's restart.
    static constexpr int64_t kFirmwareWaitMs = 240000;
    static constexpr int64_t kFirmwarePollMs = 250;
    /// How long acquire waits for the module's "#AS" after the printer has
    /// passed the card.
    static constexpr int64_t kAcquireWaitMs = 60000;
    /// Largest image taken from the module.
    static constexpr int kMaxImageBytes = 64 * 1024 * 1024;

    /// sdk: the kit to use; the configured one when null.
    explicit TelvanoScanSession(QorConnection* connection,
                                std::shared_ptr<TelvanoSdk> sdk = nullptr);
    ~TelvanoScanSession() override;

    /// "Telvano " + the module's "#GV" reply; empty when it answers fewer
    /// than 5 bytes.
    std::string version() override;
    bool firmwareUpdate(const std::string& path) override;
    using ScanSession::sendModuleCommand;
    int sendModuleCommand(const char* command, int length, char* reply, int replySize) override;
    bool acquire() override;

    /// One module exchange: -1 without the kit's send or read entry point or
    /// for a null command or reply; the negated kit error when the send
    /// fails; else the reply length (available size in outSize, may be null).
    int wsCommand(const char* command, int length, char* reply, int replySize,
                  int* outSize = nullptr);
    static int wsCommand(TelvanoSdk* sdk, const char* command, int length, char* reply,
                         int replySize, int* outSize);

    const std::shared_ptr<TelvanoSdk>& sdk() const { return _sdk; }

    /// Changes how long acquire waits for the module's "#AS".
    void setAcquireWait(int64_t boundMs);

private:
    void initialise();

    std::shared_ptr<TelvanoSdk> _sdk;
    int64_t _acquireWaitMs = kAcquireWaitMs;
};

} // namespace qorvan
