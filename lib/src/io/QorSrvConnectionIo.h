#pragma once

#include "io/QorConnectionIo.h"

#include <string>

namespace qorvan {

/// Transport to a printer that the print service supervises. It moves no
/// bytes itself: every operation is one request to the service (see
/// QorService), naming the printer and carrying this connection's session:
///
///     write       "CMD.SendCommand" (the reply is kept for the next read)
///     readStatus  "CMD.GetStatus"
///     reserve     "CMD.Reserve"
///     release     "CMD.Release", or "CMD.ResetCom" when forced
///     getState    "SUPERVISION.GetState"
///
/// The inherited sendCommand frames a command, writes it and reads its
/// reply, so one printer command is one "CMD.SendCommand" request. The
/// transport is always open. Not thread-safe: a write and the read that
/// fetches its reply belong to one exchange.
class QorSrvConnectionIo : public QorConnectionIo {
public:
    /// uri: "qorvan://" + the printer's name.
    explicit QorSrvConnectionIo(const std::string& uri);
    ~QorSrvConnectionIo() override;

    /// The printer's name, as sent to the service.
    const std::string& deviceName() const { return _deviceName; }
    /// The reply kept for the next read.
    const std::string& pendingReply() const { return _pendingReply; }

    /// The device name, widened character by character.
    std::wstring displayName() const override;
    /// True: the print service supervises the printer.
    bool isSupervised() const override;
    /// Nothing to open; true.
    bool open() override;
    /// Always true.
    bool isOpen() const override;
    /// Nothing to close.
    void close() override;
    /// Hands out the pending reply: copies as much as fits with its NUL
    /// (the buffer is always terminated) and returns the reply's full length;
    /// the pending reply is then empty. -1 for a missing buffer.
    int read(char* buffer, int maxSize, int timeout) override;
    /// Sends the framed command as "CMD.SendCommand" (Base64 with the
    /// "base64:" prefix) and keeps the reply. Returns size, -10 when the
    /// printer reports another session than this connection's, else -1.
    int write(const char* data, int size, int timeout) override;
    /// "CMD.Reserve"; the granted session number, or -1. The status taken
    /// before is no longer fresh, so the next write reads it again.
    int reserve(uint16_t session, bool force) override;
    /// "CMD.Release" ("CMD.ResetCom" when forced); true when the service
    /// answers "OK", and this connection then holds no session (and the
    /// status taken before is no longer fresh).
    bool release(bool force) override;
    /// "CMD.GetStatus": status words in hexadecimal ":" session number.
    bool readStatus(int timeout) override;
    /// "SUPERVISION.GetState": the major and minor state by their names;
    /// false with both 0 when the call fails or the answer is malformed.
    bool getState(int& major, int& minor, int timeout) override;

private:
    std::string _deviceName;
    std::string _pendingReply;
};

} // namespace qorvan
