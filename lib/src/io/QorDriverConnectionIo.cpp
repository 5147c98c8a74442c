#include "io/QorDriverConnectionIo.h"

#include "core/Log.h"
#include "core/LogStream.h"
#include "io/CodeUnits.h"
#include "io/Device.h"
#include "io/Devices.h"
#include "io/QorHwStatus.h"
#include "io/QorIpConnectionIo.h"
#include "io/QorSrvConnectionIo.h"
#include "io/QorUsbConnectionIo.h"
#include "io/WindowsDevice.h"
#include "io/system/Registry.h"
#include "io/system/Spooler.h"
#include "io/system/System.h"

#include <Poco/Format.h>
#include <Poco/String.h>

#include <new>
#include <utility>

namespace qorvan {

namespace {

/// The raw port of a printer that keeps no port number of its own.
constexpr const char* kDefaultTcpPort = "9100";

/// The model whose printers have no sessions and give their status as text
/// in the old bit layout.
constexpr int kLegacyModel = 1;

/// Values of a TCP/IP port key are read into buffers of this many bytes.
constexpr std::size_t kRegistryValueBytes = 260;

// Widens byte by byte, with no UTF-8 decoding. The cast through unsigned char prevents sign
// extension, so byte 0xE9 becomes U+00E9 rather than U+FFE9.
std::u16string widen(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (const char c : text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

/// A text value of an open port key: absent when the key lacks it or its
/// text does not fit the port monitor's buffer.
bool readPortValue(sys::RegistryKey& key, const char16_t* name, std::string& text) {
    sys::ValueType type = sys::ValueType::None;
    std::vector<uint8_t> data;
    if (!key.queryValue(name, type, data))
        return false;
    std::string value;
    // DWORD data is four little-endian bytes. For example, bytes 8C 23 00 00 give 0x238C = 9100,
    // which becomes the text "9100".
    if (type == sys::ValueType::Dword && data.size() >= 4) {
        const uint32_t number =
            static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
            (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
        value = std::to_string(number);
    } else {
        value = narrowCodeUnits(sys::textOfValue(data));
    }
    // The +1 counts a terminator, so a value of 259 characters fits and one of 260 is treated as
    // absent.
    if (value.size() + 1 > kRegistryValueBytes)
        return false;
    text = value;
    return true;
}

} // namespace

QorDriverConnectionIo::QorDriverConnectionIo(std::shared_ptr<Device> device, bool supervised)
    : QorConnectionIo(std::string()), _device(std::move(device)) {
    // A supervised printer goes through the service whatever its device type; the URI comes from
    // the device name.
    if (supervised) {
        _internalIo = std::make_unique<QorSrvConnectionIo>("qorvan://" + _device->narrowName());
    } else if (_device->type() != 1) {
        QOR_LOGF(qorcore::PrioError, "new QorDriverConnectionIo(%s, %b): error _internalIo=NULL",
                 _device->narrowName(), supervised);
    } else {
        const std::string port = static_cast<const WindowsDevice&>(*_device).portName();
        // This is a case-sensitive prefix test: "USB001" matches, "usb001" does not. The driver
        // name becomes the URI path.
        if (port.rfind("USB", 0) == 0) {
            _internalIo = std::make_unique<QorUsbConnectionIo>(
                "usb://" + port + "/" + narrowCodeUnits(_device->driverName()));
        } else {
            std::vector<sys::PortRecord> ports;
            if (_getPortsInfos(ports)) {
                for (const sys::PortRecord& entry : ports) {
                    // An entry is skipped unless its name equals the port exactly and its monitor
                    // is present and equals TCPMON.DLL ignoring case. The first match makes the
                    // TCP transport.
                    if (narrowCodeUnits(entry.name) != port || !entry.monitor ||
                        Poco::icompare(narrowCodeUnits(*entry.monitor), "TCPMON.DLL") != 0)
                        continue;
                    _internalIo = std::make_unique<QorIpConnectionIo>(_tcpUri(port));
                    break;
                }
            }
        }
        if (!_internalIo) {
            QOR_LOGF(qorcore::PrioError, "new QorDriverConnectionIo(%s): device not supported",
                     _device->narrowName());
            QOR_LOGF(qorcore::PrioDebug, "windowsDevice->portName() = %s", port);
        }
    }
    // These setters do nothing when no transport was chosen, so an unsupported legacy printer
    // keeps the base defaults.
    if (_device->model() == kLegacyModel) {
        setSessionsEnabled(false);
        setStatusInReplies(false);
        setLegacyStatus(true);
    }
}

QorDriverConnectionIo::~QorDriverConnectionIo() = default;

// Uses the two-call pattern. A first call with size 0 learns the needed byte count and accepts
// either success or an insufficient-buffer answer. A second call with that size fills the list. A
// missing spooler counts as service unavailable.
bool QorDriverConnectionIo::_getPortsInfos(std::vector<sys::PortRecord>& ports) {
    const std::shared_ptr<sys::Spooler> spooler = sys::System::current().spooler;
    std::size_t needed = 0;
    std::vector<sys::PortRecord> none;
    const uint32_t first =
        spooler ? spooler->enumPorts(0, needed, none) : sys::kErrorServiceUnavailable;
    // A needed size of 0 is a failure even if the first call succeeded.
    if ((first != sys::kErrorSuccess && first != sys::kErrorInsufficientBuffer) || needed == 0) {
        QOR_LOG_ERROR << "_getPortsInfos: can't enumerate ports [1]";
        return false;
    }
    // A size beyond any sane port list is an allocation that cannot be made.
    const auto cantAlloc = [needed] {
        QOR_LOG_ERROR << Poco::format("_getPortsInfos: can't alloc %?d bytes", needed);
    };
    // A size above kMaxListingBytes is refused without trying the allocation, and is logged the
    // same way as a failed one.
    if (needed > kMaxListingBytes) {
        cantAlloc();
        return false;
    }
    try {
        // The list is emptied before each attempt and after each failure, so a caller never sees a
        // partial list.
        ports.clear();
        if (spooler->enumPorts(needed, needed, ports) != sys::kErrorSuccess) {
            QOR_LOG_ERROR << "_getPortsInfos: can't enumerate ports [2]";
            ports.clear();
            return false;
        }
    } catch (const std::bad_alloc&) {
        cantAlloc();
        ports.clear();
        return false;
    }
    return true;
}

std::string QorDriverConnectionIo::_tcpUri(const std::string& port) {
    // The address is the port's "IPAddress", or its "HostName" when there is
    // no address; a port number other than the raw port's default is kept.
    std::string host;
    std::string portNumber;
    const std::shared_ptr<sys::Registry> registry = sys::System::current().registry;
    std::unique_ptr<sys::RegistryKey> key =
        registry ? registry->openLocalMachine(sys::kTcpPortsKey + u"\\" + widen(port),
                                              sys::RegistryView::Bits64)
                 : nullptr;
    if (key) {
        // An IPAddress that is missing, too long or empty falls back to HostName. If both are
        // absent, host stays empty.
        if (!readPortValue(*key, u"IPAddress", host) || host.empty()) {
            host.clear();
            readPortValue(*key, u"HostName", host);
        }
        readPortValue(*key, u"PortNumber", portNumber);
    }
    std::string uri = "socket://" + host;
    if (!portNumber.empty() && portNumber != "0" && portNumber != kDefaultTcpPort)
        uri += ":" + portNumber;
    return uri;
}

const std::string& QorDriverConnectionIo::uri() const {
    // Without a transport this is the base URI, which was given an empty string in the
    // constructor.
    return _internalIo ? _internalIo->uri() : _uri;
}

std::wstring QorDriverConnectionIo::displayName() const {
    const std::u16string& name = _device->name();
    // Copies code unit by code unit, so a character outside the BMP stays as two surrogate units
    // even where wchar_t is 32 bits.
    return std::wstring(name.begin(), name.end());
}

int QorDriverConnectionIo::brand() {
    return _device->brand();
}

int QorDriverConnectionIo::model() {
    return _device->model();
}

int QorDriverConnectionIo::portType() const {
    return _device->portType();
}

bool QorDriverConnectionIo::isSupervised() const {
    // The supervised flag belongs to the transport; the constructor argument is not stored.
    return _internalIo && _internalIo->isSupervised();
}

bool QorDriverConnectionIo::open() {
    // open fails when no transport was chosen, so an unsupported port can never be opened.
    return _internalIo && _internalIo->open();
}

bool QorDriverConnectionIo::isOpen() const {
    return _internalIo && _internalIo->isOpen();
}

void QorDriverConnectionIo::close() {
    if (_internalIo)
        _internalIo->close();
}

int QorDriverConnectionIo::read(char* buffer, int maxSize, int timeout) {
    return _internalIo ? _internalIo->read(buffer, maxSize, timeout) : -1;
}

int QorDriverConnectionIo::write(const char* data, int size, int timeout) {
    return _internalIo ? _internalIo->write(data, size, timeout) : -1;
}

int QorDriverConnectionIo::sendCommand(const char* command, int length, char* reply,
                                       int replyMaxSize, int timeout) {
    return _internalIo ? _internalIo->sendCommand(command, length, reply, replyMaxSize, timeout)
                       : -1;
}

int QorDriverConnectionIo::sendCommand(const char* command, char* reply, int replyMaxSize,
                                       int timeout) {
    return _internalIo ? _internalIo->sendCommand(command, reply, replyMaxSize, timeout) : -1;
}

int QorDriverConnectionIo::reserve(uint16_t session, bool force) {
    return _internalIo ? _internalIo->reserve(session, force) : -1;
}

bool QorDriverConnectionIo::release(bool force) {
    return _internalIo && _internalIo->release(force);
}

bool QorDriverConnectionIo::sessionsEnabled() const {
    return _internalIo && _internalIo->sessionsEnabled();
}

void QorDriverConnectionIo::setSessionsEnabled(bool enabled) {
    if (_internalIo)
        _internalIo->setSessionsEnabled(enabled);
}

bool QorDriverConnectionIo::legacyStatus() const {
    return _internalIo && _internalIo->legacyStatus();
}

void QorDriverConnectionIo::setLegacyStatus(bool legacy) {
    if (_internalIo)
        _internalIo->setLegacyStatus(legacy);
}

bool QorDriverConnectionIo::isStatusFresh() const {
    return _internalIo && _internalIo->isStatusFresh();
}

QorHwStatus& QorDriverConnectionIo::status() {
    // Without a transport this falls back to the base class's record, which nothing here fills in.
    return _internalIo ? _internalIo->status() : QorConnectionIo::status();
}

int64_t& QorDriverConnectionIo::statusTime() {
    // The base class's time is used under the same rule as status(), so status and time always
    // come from the same object.
    return _internalIo ? _internalIo->statusTime() : QorConnectionIo::statusTime();
}

int QorDriverConnectionIo::setReplyStatus(const char* buffer, int size) {
    return _internalIo ? _internalIo->setReplyStatus(buffer, size) : -1;
}

bool QorDriverConnectionIo::setTextStatus(const std::string& hexStatus,
                                          const std::string& session) {
    return _internalIo && _internalIo->setTextStatus(hexStatus, session);
}

bool QorDriverConnectionIo::readStatus(int timeout) {
    return _internalIo && _internalIo->readStatus(timeout);
}

bool QorDriverConnectionIo::statusInReplies() const {
    return _internalIo && _internalIo->statusInReplies();
}

void QorDriverConnectionIo::setStatusInReplies(bool inReplies) {
    if (_internalIo)
        _internalIo->setStatusInReplies(inReplies);
}

bool QorDriverConnectionIo::getState(int& major, int& minor, int timeout) {
    return _internalIo && _internalIo->getState(major, minor, timeout);
}

bool QorDriverConnectionIo::hasSession() const {
    return _internalIo && _internalIo->hasSession();
}

int QorDriverConnectionIo::sessionId() const {
    // 0 without a transport, which equals QorHwStatus::SessionNone.
    return _internalIo ? _internalIo->sessionId() : 0;
}

void QorDriverConnectionIo::setWriteObserver(WriteObserver observer) {
    if (_internalIo)
        _internalIo->setWriteObserver(std::move(observer));
}

} // namespace qorvan
