/*
 * Drives a USB-attached printer by opening its device path anew for each transfer. The constructor
 * splits the URI and resolves the device path once. internalWrite and internalRead each open that
 * path, make one overlapped transfer bounded by the caller's time-out and close it again.
 * readStatus first probes the port with an ioctl, then runs the inherited status exchange. Between
 * calls the only state is the open flag and the names and path taken at construction.
 */
#include "io/QorUsbConnectionIo.h"

#include "core/LogStream.h"
#include "io/OverlappedIo.h"
#include "io/UsbPath.h"

#include <linux/lp.h>
#include <regex>

namespace qorvan {

namespace {

const std::regex& uriPattern() {
    static const std::regex pattern("usb://(.*)/(.*)", std::regex::ECMAScript);
    return pattern;
}

} // namespace

QorUsbConnectionIo::QorUsbConnectionIo(const std::string& uri)
    : QorUsbConnectionIo(uri,
                         [](const std::string& portName, const std::string& driverName,
                            std::string& path) { return getUsbPath(portName, driverName, path); }) {
}

QorUsbConnectionIo::QorUsbConnectionIo(const std::string& uri, const PathLookup& lookup)
    : QorConnectionIo(uri) {
    std::smatch match;
    // regex_match needs the whole URI to fit the pattern; otherwise the port, driver and device
    // path all stay empty.
    if (std::regex_match(uri, match, uriPattern())) {
        _portName = match[1].str();
        _driverName = match[2].str();
        std::string path;
        // Only a lookup answer of 1 sets the path; any other answer leaves it empty.
        if (lookup && lookup(_portName, _driverName, path) == 1)
            _devicePath = path;
    }
    QOR_LOGF(qorcore::PrioDebug, "new QorUsbConnectionIo(%s) path=%s", uri, _devicePath);
}

QorUsbConnectionIo::~QorUsbConnectionIo() = default;

std::wstring QorUsbConnectionIo::displayName() const {
    std::wstring name;
    // Each byte is widened through unsigned char, so bytes above 0x7F become code points 0x80 to
    // 0xFF rather than negative values.
    for (unsigned char c : _portName)
        name += static_cast<wchar_t>(c);
    return name;
}

int QorUsbConnectionIo::portType() const {
    return 2;
}

bool QorUsbConnectionIo::open() {
    _opened = true;
    return true;
}

bool QorUsbConnectionIo::isOpen() const {
    return _opened;
}

void QorUsbConnectionIo::close() {
    _opened = false;
}

int QorUsbConnectionIo::internalWrite(const char* data, int size, int timeout) {
    // Null data is accepted with a size of 0. A negative size is refused before the device is
    // touched.
    if (size < 0 || (!data && size > 0)) {
        QOR_LOG_ERROR << "internalWrite: [" << _portName << "] bad arguments: size=" << size;
        return -1;
    }
    int n = -1;
    const IoHandle handle = openForOverlappedIo(_devicePath, IoAccess::Write);
    if (handle == kInvalidIoHandle) {
        // A device path that cannot be opened marks the transport closed, and n stays -1.
        close();
    } else {
        IoCompletion completion;
        n = overlappedWrite(handle, &completion, data, static_cast<uint32_t>(size), timeout);
        if (n < 0) {
            QOR_LOG_ERROR << "internalWrite: [" << _portName
                          << "] write error, GetLastError()=" << completion.error << " n=" << n;
            close();
        }
        // The handle is closed after a successful write and after a failed one alike.
        closeOverlappedIo(handle);
    }
    QOR_LOG_TRACE << "internalWrite: [" << _portName << "] n=" << n;
    QOR_LOG_DUMP(qorcore::PrioTrace, "internalWrite: data=", data, static_cast<std::size_t>(size));
    return n;
}

int QorUsbConnectionIo::internalRead(char* buffer, int size, int timeout) {
    if (size < 0 || (!buffer && size > 0)) {
        QOR_LOG_ERROR << "internalRead: [" << _portName << "] bad arguments: size=" << size;
        return -1;
    }
    int n = -1;
    const IoHandle handle = openForOverlappedIo(_devicePath, IoAccess::Read);
    if (handle == kInvalidIoHandle) {
        close();
    } else {
        IoCompletion completion;
        n = overlappedRead(handle, &completion, buffer, static_cast<uint32_t>(size), timeout);
        if (n < 0) {
            QOR_LOG_ERROR << "internalRead: [" << _portName
                          << "] read error, GetLastError()=" << completion.error << " n=" << n;
            close();
        } else {
            QOR_LOG_DUMP(qorcore::PrioTrace, "internalRead: data=", buffer,
                         static_cast<std::size_t>(n));
            // Only a successful read passes its n received bytes to setReplyStatus.
            setReplyStatus(buffer, n);
        }
        closeOverlappedIo(handle);
    }
    QOR_LOG_TRACE << "internalRead: [" << _portName << "] n=" << n;
    return n;
}

bool QorUsbConnectionIo::readStatus(int timeout) {
    const IoHandle handle = openForOverlappedIo(_devicePath, IoAccess::Read);
    if (handle == kInvalidIoHandle)
        return false;
    // The port status only shows that the device answers; its value is not used.
    int portStatus = 0;
    IoCompletion completion;
    // The ioctl uses the fixed probe time-out, not the caller's. Any result of 0 or less fails the
    // status read, and the open mark is left as it was, unlike after a failed transfer.
    const int n = overlappedIoctl(handle, &completion, LPGETSTATUS, &portStatus, sizeof(portStatus),
                                  kProbeTimeoutMs);
    closeOverlappedIo(handle);
    if (n <= 0)
        return false;
    return QorConnectionIo::readStatus(timeout);
}

} // namespace qorvan
