#include "io/QorSrvConnectionIo.h"

#include "core/LogStream.h"
#include "io/Base64.h"
#include "io/QorHwStatus.h"
#include "io/QorService.h"
#include "io/StateNames.h"

#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cstring>

namespace qorvan {

namespace {

const std::size_t kSchemeLength = 9; // "qorvan://"
const int kServiceTimeout = 30000;

} // namespace

QorSrvConnectionIo::QorSrvConnectionIo(const std::string& uri)
    : QorConnectionIo(uri),
      _deviceName(uri.size() > kSchemeLength ? uri.substr(kSchemeLength) : std::string()) {
    QOR_LOGF(qorcore::PrioDebug, "new QorSrvConnectionIo(%s) name=%s", uri, _deviceName);
}

QorSrvConnectionIo::~QorSrvConnectionIo() = default;

std::wstring QorSrvConnectionIo::displayName() const {
    std::wstring name;
    name.reserve(_deviceName.size());
    for (const char c : _deviceName)
        name += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return name;
}

bool QorSrvConnectionIo::isSupervised() const {
    return true;
}

bool QorSrvConnectionIo::open() {
    return true;
}

bool QorSrvConnectionIo::isOpen() const {
    return true;
}

void QorSrvConnectionIo::close() {}

int QorSrvConnectionIo::read(char* buffer, int maxSize, int /*timeout*/) {
    if (!buffer || maxSize <= 0) {
        QOR_LOG_ERROR << "read: _uri=" << _uri << ": bad arguments: buffer=NULL or maxSize <= 0";
        return -1;
    }
    // The reply has already arrived with the write; a reply longer than the
    // buffer is cut so that the buffer stays terminated.
    const std::size_t length = _pendingReply.size();
    const std::size_t copied = std::min(length, static_cast<std::size_t>(maxSize) - 1);
    std::memcpy(buffer, _pendingReply.data(), copied);
    buffer[copied] = '\0';
    _pendingReply.clear();
    return static_cast<int>(std::min<std::size_t>(length, INT32_MAX));
}

int QorSrvConnectionIo::write(const char* data, int size, int timeout) {
    if (!data || size < 0) {
        QOR_LOG_ERROR << "write: _uri=" << _uri << ": bad arguments: data=NULL or size < 0";
        return -1;
    }
    const std::string command = "base64:" + base64Encode(data, static_cast<std::size_t>(size));
    if (!isStatusFresh())
        readStatus(kServiceTimeout);
    if (status().sessionId != _sessionId)
        return -10;
    std::string reply;
    if (QorService::instance().sendRequest(timeout, reply, "CMD.SendCommand", "ssdd", "device",
                                           _deviceName, "command", command, "timeout", timeout,
                                           "session", _sessionId) != 0)
        return -1;
    _pendingReply += reply;
    return size;
}

int QorSrvConnectionIo::writeFrame(const char* command, int length, int timeout) {
    std::string frame;
    frame.reserve(static_cast<std::size_t>(length) + 2);
    frame += '\x1B';
    frame.append(command, static_cast<std::size_t>(length));
    frame += '\r';
    return write(frame.data(), static_cast<int>(frame.size()), timeout);
}

bool QorSrvConnectionIo::readStatus(int timeout) {
    QOR_LOG_DEBUG << "readStatus: refreshing status";
    std::string result;
    if (QorService::instance().sendRequest(timeout, result, "CMD.GetStatus", "s", "device",
                                           _deviceName) != 0)
        return false;
    const std::size_t colon = result.find(':');
    if (colon == std::string::npos)
        return setTextStatus(result, result);
    return setTextStatus(result.substr(0, colon), result.substr(colon + 1));
}

int QorSrvConnectionIo::reserve(uint16_t session, bool /*force*/) {
    std::string result;
    if (QorService::instance().sendRequest(kServiceTimeout, result, "CMD.Reserve", "sd", "device",
                                           _deviceName, "session", session) != 0)
        return -1;
    int granted = 0;
    // A session is a 16-bit number and 0 means none: only 1 to 65535 in
    // decimal digits is a grant (no sign, no blanks, nothing after them),
    // so that the service's text can never read as one of our result codes.
    const bool valid =
        !result.empty() && result.find_first_not_of("0123456789") == std::string::npos &&
        Poco::NumberParser::tryParse(result, granted) && granted >= 1 && granted <= 0xFFFF;
    if (!valid) {
        QOR_LOG_ERROR << "reserve: _uri=" << _uri << ": invalid session number \"" << result
                      << "\"";
        return -1;
    }
    _sessionId = granted;
    // The status at hand still shows the printer's session from before the
    // grant; taken as fresh, it would refuse the next write.
    _statusTime = 0;
    return granted;
}

bool QorSrvConnectionIo::release(bool force) {
    std::string result;
    const char* method = force ? "CMD.ResetCom" : "CMD.Release";
    if (QorService::instance().sendRequest(kServiceTimeout, result, method, "sd", "device",
                                           _deviceName, "session", _sessionId) != 0 ||
        result != "OK")
        return false;
    // The printer no longer holds this connection's session: writes must
    // not be refused against the free printer, nor checked against the
    // session the status showed before the release.
    _sessionId = 0;
    _statusTime = 0;
    return true;
}

bool QorSrvConnectionIo::getState(int& major, int& minor, int timeout) {
    major = 0;
    minor = 0;
    std::string result;
    if (QorService::instance().sendRequest(timeout, result, "SUPERVISION.GetState", "s", "device",
                                           _deviceName) != 0)
        return false;
    const std::size_t comma = result.find(',');
    if (comma == std::string::npos || result.find(',', comma + 1) != std::string::npos)
        return false;
    major = majorStateFromName(result.substr(0, comma));
    minor = minorStateFromName(result.substr(comma + 1));
    return true;
}

} // namespace qorvan
