#pragma once

#include "io/QorConnectionIo.h"

#include <memory>
#include <string>
#include <vector>

namespace qorvan {

class Device;

namespace sys {
struct PortRecord;
}

/// The transport of a spooler printer. It picks the real transport once,
/// at construction: the print service when supervised, USB for a port whose
/// name begins with "USB", TCP for a standard TCP/IP port (address from the
/// port's registry key), none otherwise. Every operation goes to that
/// transport; the printer's name, brand, model and port type come from the
/// device record. Without a transport every exchange fails.
class QorDriverConnectionIo : public QorConnectionIo {
public:
    QorDriverConnectionIo(std::shared_ptr<Device> device, bool supervised);
    ~QorDriverConnectionIo() override;

    /// The inner transport's URI; empty without one.
    const std::string& uri() const override;
    /// The printer name.
    std::wstring displayName() const override;
    /// The device's brand and model; the printer is not asked.
    int brand() override;
    int model() override;
    /// The device's port type.
    int portType() const override;
    bool isSupervised() const override;
    bool open() override;
    bool isOpen() const override;
    void close() override;
    int read(char* buffer, int maxSize, int timeout) override;
    int write(const char* data, int size, int timeout) override;
    int sendCommand(const char* command, int length, char* reply, int replyMaxSize,
                    int timeout) override;
    int sendCommand(const char* command, char* reply, int replyMaxSize, int timeout) override;
    int reserve(uint16_t session, bool force) override;
    bool release(bool force) override;
    bool sessionsEnabled() const override;
    void setSessionsEnabled(bool enabled) override;
    bool legacyStatus() const override;
    void setLegacyStatus(bool legacy) override;
    bool isStatusFresh() const override;
    /// The inner transport's status; an empty record of its own without one.
    QorHwStatus& status() override;
    int64_t& statusTime() override;
    int setReplyStatus(const char* buffer, int size) override;
    bool setTextStatus(const std::string& hexStatus, const std::string& session) override;
    bool readStatus(int timeout) override;
    bool statusInReplies() const override;
    void setStatusInReplies(bool inReplies) override;
    bool getState(int& major, int& minor, int timeout) override;
    bool hasSession() const override;
    int sessionId() const override;
    /// Hands the observer to the chosen transport, which does the writes.
    void setWriteObserver(WriteObserver observer) override;

    /// The chosen transport, null when the port is not supported.
    QorConnectionIo* inner() const { return _internalIo.get(); }
    const std::shared_ptr<Device>& device() const { return _device; }

private:
    /// The spooler's port list; false (with an error record) when it cannot
    /// be read.
    bool _getPortsInfos(std::vector<sys::PortRecord>& ports);
    /// The TCP transport's URI for a standard TCP/IP port.
    std::string _tcpUri(const std::string& port);

    std::shared_ptr<Device> _device;
    std::unique_ptr<QorConnectionIo> _internalIo;
};

} // namespace qorvan
