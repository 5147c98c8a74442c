#pragma once

#include "io/Connection.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qorvan {

class QorConnectionIo;

/// The connection to a printer of the maker's text command language.
class QorConnection : public Connection {
public:
    /// How long the firmware download waits for the printer to come back,
    /// and how often it looks.
    static constexpr int64_t kFirmwareWaitMs = 240000;
    static constexpr int64_t kFirmwarePollMs = 250;
    /// Time-out of the status and download exchanges.
    static constexpr int kTimeoutMs = 30000;

    /// Takes ownership of io; throws std::invalid_argument when it is null.
    explicit QorConnection(QorConnectionIo* io);
    ~QorConnection() override;

    /// 1: commands and replies are text.
    int kind() const override;
    bool getInfos(PrinterInfos& infos, bool force) override;
    bool getRibbonInfos(RibbonInfos& infos, bool force) override;
    bool getCleaningInfos(CleaningInfos& infos, bool force) override;
    /// Reads the status anew when forced or no longer fresh: from the status
    /// block of the replies, or with "Rpst" and "Rsid" for printers whose
    /// replies carry none. Copies it into status unless that is null.
    bool getStatus(QorHwStatus* status, bool force) override;
    bool getState(int& major, int& minor) override;
    bool getErrorManagement(int& value) override;
    bool setErrorManagement(int value) override;
    bool runScs() override;
    bool reset(bool mode, int timeoutSeconds, bool* timedOut) override;
    bool setCardInsertionMode(int mode) override;
    bool getCardInsertionMode(int& mode) override;
    bool setCardExitMode(int mode, bool rejection) override;
    bool getCardExitMode(int& mode, bool rejection) override;
    bool moveCard(int movement) override;
    int readMagnetic(MagneticTracks& tracks) override;
    int writeMagnetic(const MagneticTracks& tracks) override;
    /// Reads the image file (as Connection does, but into the command
    /// itself) and downloads it as below.
    int updateFirmware(const std::string& path) override;
    /// Reserves the printer, downloads the image in one "Df" command and
    /// follows the printer's status until it has restarted. 0 on success,
    /// -1 when the printer does not come back in time, -11 when it cannot
    /// be reserved, else the failed exchange's result.
    int updateFirmware(const char* data, std::size_t size) override;
    virtual bool fetchInfos(PrinterInfos& infos);
    /// 0, -2 no reply, -3 the printer answered "ERR", -11 no session.
    virtual int fetchRibbonInfos(RibbonInfos& infos);
    virtual bool fetchCleaningInfos(CleaningInfos& infos);
    virtual int setMagneticFormat(const MagneticTracks& tracks);

    /// The transport with the command exchange.
    QorConnectionIo* qorIo() const;

    /// Changes the bound and poll period of the firmware download's wait.
    void setFirmwareWait(int64_t boundMs, int64_t pollMs);

    /// What a firmware download is doing: sending the command, then the
    /// phases of the wait (accepted, update running, restarting, back).
    enum FirmwareStage {
        FirmwareSending = 0,
        FirmwareAccepted = 1,
        FirmwareUpdating = 2,
        FirmwareRestarting = 3,
        FirmwareDone = 4,
    };
    /// Told while a firmware download runs: while sending, the bytes of the
    /// framed command written so far and its size; then once per round of
    /// the wait, the stage with the milliseconds waited and the bound.
    using FirmwareObserver = std::function<void(int stage, int64_t done, int64_t total)>;
    /// Sets the firmware observer; an empty one (the default) is not told.
    void setFirmwareObserver(FirmwareObserver observer);

    /// The download command for an image: "Df;" size ";" image ";" and the
    /// exclusive-or of the prefix and image bytes. Throws std::bad_alloc.
    static std::string firmwareCommand(const char* data, std::size_t size);

private:
    /// Room kept before a file's bytes for the "Df;<size>;" prefix.
    static constexpr std::size_t kPrefixRoom = 32;

    /// Appends ";" and the exclusive-or of the bytes from from on.
    static void appendChecksum(std::string& command, std::size_t from);
    /// Reserves the printer, sends the command (from start on; the string
    /// is released once sent) and waits for the printer to come back.
    int _download(std::string& command, std::size_t start);

    int64_t _firmwareWaitMs = kFirmwareWaitMs;
    int64_t _firmwarePollMs = kFirmwarePollMs;
    FirmwareObserver _firmwareObserver;
};

} // namespace qorvan
