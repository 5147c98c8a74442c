#pragma once

#include <cstdint>
#include <string>

namespace qorvan {

/// The transport interface: a byte channel to one printer with the command
/// exchange and the printer's session reservation on top. Time-outs are in
/// milliseconds. Results are byte counts or negative codes (-1 failure,
/// -10 reserved by another session, -11 reservation not obtained).
///
/// The virtual operations keep a fixed order; transports derive from
/// QorConnectionIo, which implements the exchange.
class ConnectionIo {
public:
    /// uri: "socket://HOST[:PORT]", "usb://PORT/DRIVER" or "qorvan://PRINTER".
    explicit ConnectionIo(const std::string& uri);
    virtual ~ConnectionIo();

    /// The URI given at construction.
    virtual const std::string& uri() const;
    /// A readable name of the endpoint.
    virtual std::wstring displayName() const = 0;
    /// Brand identifier of the printer, 0 when unknown.
    virtual int brand() = 0;
    /// Model identifier of the printer, 0 when unknown.
    virtual int model() = 0;
    /// True when the printer is reached through the print service.
    virtual bool isSupervised() const;
    /// 0 unknown, 1 network, 2 USB, 3 local port.
    virtual int portType() const;
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    /// Waits for a reply; the result is its byte count (0 after a time-out)
    /// or a negative code.
    virtual int read(char* buffer, int maxSize, int timeout) = 0;
    /// Writes the data and the closing 0x00 byte; the result is the number
    /// of data bytes written or a negative code.
    virtual int write(const char* data, int size, int timeout) = 0;
    /// One command exchange: frames and writes the command, waits for the
    /// reply and copies its text into reply (always NUL-terminated within
    /// replyMaxSize). The result is the length of the copied text or a
    /// negative code.
    virtual int sendCommand(const char* command, int length, char* reply, int replyMaxSize,
                            int timeout) = 0;
    /// sendCommand with a NUL-terminated command text.
    virtual int sendCommand(const char* command, char* reply, int replyMaxSize, int timeout) = 0;
    /// One reservation attempt; 0 asks for a number of the transport's
    /// choice. The result is the session held, 9 when sessions are disabled,
    /// or a negative code.
    virtual int reserve(uint16_t session, bool force) = 0;
    /// reserve, retried every 250 ms while the printer stays reserved by
    /// another session, for at most timeout ms; a forced one is tried once.
    virtual int reserveWait(uint16_t session, int timeout, bool force);
    /// Gives the session back to the printer.
    virtual bool release(bool force) = 0;
    virtual bool sessionsEnabled() const;
    virtual void setSessionsEnabled(bool enabled);
    virtual bool legacyStatus() const;
    virtual void setLegacyStatus(bool legacy);

    ConnectionIo(const ConnectionIo&) = delete;
    ConnectionIo& operator=(const ConnectionIo&) = delete;

protected:
    std::string _uri;
    bool _sessionsEnabled = true;
    bool _legacyStatus = false;
};

} // namespace qorvan
