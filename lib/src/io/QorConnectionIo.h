#pragma once

#include "io/ConnectionIo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace qorvan {

class QorHwStatus;

/// The command exchange shared by every transport to the maker's printers.
/// A command is framed as ESC + command + CR and followed by one 0x00 byte;
/// writes go out in pieces of at most 4096 bytes; after 50 ms the reply is
/// polled every 10 ms until text arrives or the time-out passes. The status
/// block behind each reply keeps status() current.
///
/// A concrete transport supplies internalRead, internalWrite, open, isOpen,
/// close and displayName; it may override any other operation. A transport
/// whose replies carry the status block calls setReplyStatus from its
/// internalRead. Not thread-safe: one thread uses one transport at a time.
class QorConnectionIo : public ConnectionIo {
public:
    /// Size of the buffer that receives every raw read of the exchange.
    static constexpr int kReplyBufferSize = 1024;
    /// Largest piece handed to internalWrite.
    static constexpr int kWritePieceSize = 4096;
    /// The library's default time-out, used where a time-out is 0 or less.
    static constexpr int kDefaultTimeout = 30000;
    /// Gap between the end of a write and the first read of the reply.
    static constexpr int kReplyDelayMs = 50;
    /// Sleep between two polls while no reply has arrived.
    static constexpr int kPollSleepMs = 10;
    /// Age below which a status counts as fresh.
    static constexpr int kStatusFreshMs = 250;
    /// Period of the reservation retries.
    static constexpr int kReserveRetryMs = 250;

    explicit QorConnectionIo(const std::string& uri);
    ~QorConnectionIo() override;

    /// The brand; runs the identification ("Rtp") first while unknown.
    int brand() override;
    /// The model; runs the identification ("Rtp") first while unknown.
    int model() override;
    int read(char* buffer, int maxSize, int timeout) override;
    int write(const char* data, int size, int timeout) override;
    int sendCommand(const char* command, int length, char* reply, int replyMaxSize,
                    int timeout) override;
    int sendCommand(const char* command, char* reply, int replyMaxSize, int timeout) override;
    int reserve(uint16_t session, bool force) override;
    bool release(bool force) override;

    /// True when a status was taken less than 250 ms ago.
    virtual bool isStatusFresh() const;
    /// The last status read from the printer.
    virtual QorHwStatus& status();
    /// nowMs() at the last status update, 0 for never.
    virtual int64_t& statusTime();
    /// Takes the status block behind the reply text in buffer (size bytes):
    /// 0 on success or when no block follows (statusInReplies turns false),
    /// -1 for a missing buffer or a rejected block.
    virtual int setReplyStatus(const char* buffer, int size);
    /// Takes a status given as hexadecimal words and a session number text.
    virtual bool setTextStatus(const std::string& hexStatus, const std::string& session);
    /// Refreshes status() with one raw read; false when nothing arrived or
    /// the status block that came was rejected.
    virtual bool readStatus(int timeout);
    /// True while the printer's replies carry a status block.
    virtual bool statusInReplies() const;
    virtual void setStatusInReplies(bool inReplies);
    /// Reads the status and evaluates the printer's major and minor state.
    virtual bool getState(int& major, int& minor, int timeout);
    /// True when sessions are disabled or this connection holds one.
    virtual bool hasSession() const;
    /// The session held on the printer, 0 for none.
    virtual int sessionId() const;
    /// Raw read of one reply; -1 here.
    virtual int internalRead(char* buffer, int size, int timeout);
    /// Raw write of at most 4096 bytes; -1 here.
    virtual int internalWrite(const char* data, int size, int timeout);

    /// Told after each piece that write has handed on: the bytes of that
    /// write sent so far and its size. Empty (nothing told) by default.
    using WriteObserver = std::function<void(int written, int size)>;
    virtual void setWriteObserver(WriteObserver observer) { _writeObserver = std::move(observer); }

protected:
    /// Asks the printer for its model ("Rtp") and sets model and brand.
    void identify();
    /// Writes the frame ESC + command + CR as write would write it whole,
    /// without a copy of the command. A transport that overrides write
    /// overrides this too.
    virtual int writeFrame(const char* command, int length, int timeout);

    int32_t _brand = 0;
    int32_t _model = 0;
    char _replyBuffer[kReplyBufferSize] = {};
    std::unique_ptr<QorHwStatus> _status;
    int64_t _statusTime = 0;
    bool _statusInReplies = true;
    /// Set when setReplyStatus rejects a block (readStatus clears it first).
    bool _statusRejected = false;
    int32_t _sessionId = 0;
    WriteObserver _writeObserver;

private:
    int writeStream(const char* body, int bodySize, bool framed, int timeout);
};

} // namespace qorvan
