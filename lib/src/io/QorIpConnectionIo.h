#pragma once

#include "io/QorConnectionIo.h"

#include <cstdint>
#include <string>

namespace qorvan {

/// The TCP transport to a printer's raw port ("socket://HOST[:PORT]", port
/// 9100 by default). Every exchange uses a fresh connection: the first
/// write connects (bounded by the connect time-out), the read half-closes
/// the sending side, reads until the printer closes, and closes the socket.
/// Host names are looked up once, at construction (IPv4). Time-outs of 0 or
/// less mean 30000 ms; a reply is bounded by its time-out as a whole.
class QorIpConnectionIo : public QorConnectionIo {
public:
    static constexpr uint16_t kDefaultPort = 9100;
    static constexpr int kConnectTimeoutMs = 5000;

    explicit QorIpConnectionIo(const std::string& uri);
    ~QorIpConnectionIo() override;

    /// The URI, widened character by character.
    std::wstring displayName() const override;
    /// 1 (network).
    int portType() const override;
    /// Marks the transport open; connecting waits for the first write.
    bool open() override;
    bool isOpen() const override;
    /// Closes the socket if one is open and clears the open mark.
    void close() override;
    /// Half-closes, reads until the printer closes the connection and
    /// closes the socket. The result is the byte count minus one, or -1.
    int internalRead(char* buffer, int size, int timeout) override;
    /// Connects if needed and sends the bytes with one send call.
    int internalWrite(const char* data, int size, int timeout) override;

    /// Host part of the URI, as written.
    const std::string& host() const { return _host; }
    /// Dotted IPv4 address that connects use (the host when it did not
    /// resolve).
    const std::string& address() const { return _address; }
    uint16_t port() const { return _port; }
    /// Bound of one connect attempt; kConnectTimeoutMs unless changed.
    void setConnectTimeout(int ms) { _connectTimeoutMs = ms; }

private:
    /// Connects the socket; true when a socket is open afterwards.
    bool _open();
    /// The log prefix "TAG: _uri=URI: ".
    std::string _prefix(const char* tag) const;

    std::string _host;
    std::string _address;
    uint16_t _port = kDefaultPort;
    int _socket = -1;
    bool _opened = false;
    int _connectTimeoutMs = kConnectTimeoutMs;
    /// Send time-out set on the current socket; saves a system call per
    /// piece of a long write. 0 for none set yet.
    int _sendTimeout = 0;
};

} // namespace qorvan
