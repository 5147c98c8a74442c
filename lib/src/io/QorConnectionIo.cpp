#include "io/QorConnectionIo.h"

#include "core/LogStream.h"
#include "io/Clock.h"
#include "io/ModelCatalogue.h"
#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"

#include <Poco/Format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <random>

namespace qorvan {

namespace {

constexpr int kReservedHere = -10;
constexpr int kReservedElsewhere = -11;
constexpr int kSessionsDisabledResult = 9;
constexpr int kSessionReplySize = 48;
constexpr int kIdentifyReplySize = 128;
// The second field of "Psid" is fixed by the command language.
constexpr int kPsidSecondField = 45;

} // namespace

// Every record: "operation: _uri=URI: message".
#define QOR_IO_LOG(stream, op) stream << op << ": _uri=" << _uri << ": "

QorConnectionIo::QorConnectionIo(const std::string& uri)
    : ConnectionIo(uri), _status(new QorHwStatus) {}

QorConnectionIo::~QorConnectionIo() = default;

int QorConnectionIo::brand() {
    if (_brand == 0)
        identify();
    return _brand;
}

int QorConnectionIo::model() {
    if (_model == 0)
        identify();
    return _model;
}

void QorConnectionIo::identify() {
    char reply[kIdentifyReplySize];
    if (sendCommand("Rtp", reply, sizeof reply, kDefaultTimeout) <= 0)
        return;
    int32_t model = modelFromName(reply, std::string());
    if (model == 0)
        model = modelFromName(std::string("Qorvan ") + reply, std::string());
    if (model != 0)
        _model = model;
    int32_t brand = brandFromName(brandNameOfModel(_model));
    if (brand != 0)
        _brand = brand;
}

int QorConnectionIo::read(char* buffer, int maxSize, int timeout) {
    const int64_t start = nowMs();
    const int effective = timeout > 0 ? timeout : kDefaultTimeout;
    QOR_IO_LOG(QOR_LOG_TRACE, "read") << "maxSize=" << maxSize << ", timeout=" << effective;
    if (!buffer || maxSize <= 0) {
        QOR_IO_LOG(QOR_LOG_ERROR, "read") << "bad arguments: buffer=NULL or maxSize <= 0";
        return -1;
    }
    int n = 0;
    for (;;) {
        // A raw read that delivers nothing must not leave an earlier reply
        // looking like a new one.
        std::memset(buffer, 0, static_cast<size_t>(maxSize));
        n = internalRead(buffer, maxSize, effective);
        bool stop = false;
        if (n < 0 || buffer[0] != 0) {
            stop = true;
        } else if (nowMs() - start > effective) {
            QOR_IO_LOG(QOR_LOG_ERROR, "read") << "read timeout, timeout=" << effective;
            stop = true;
        }
        sleepMs(kPollSleepMs);
        if (stop)
            break;
    }
    QOR_IO_LOG(QOR_LOG_TRACE, "read") << "n=" << n;
    return n;
}

int QorConnectionIo::write(const char* data, int size, int timeout) {
    if (!data || size < 0) {
        QOR_IO_LOG(QOR_LOG_ERROR, "write") << "bad arguments: data=NULL or size < 0";
        return -1;
    }
    return writeStream(data, size, false, timeout);
}

int QorConnectionIo::writeFrame(const char* command, int length, int timeout) {
    return writeStream(command, length, true, timeout);
}

int QorConnectionIo::writeStream(const char* body, int bodySize, bool framed, int timeout) {
    if (_sessionsEnabled) {
        if (!isStatusFresh() && !readStatus(kDefaultTimeout))
            return -1;
        if (_status->sessionId != _sessionId)
            return kReservedHere;
    }
    const int size = framed ? bodySize + 2 : bodySize;
    QOR_IO_LOG(QOR_LOG_TRACE, "write") << "size=" << size << ", timeout=" << timeout;
    qorcore::Log& log = qorcore::Log::get(qorcore::kLibLogName);
    if (log.admits(qorcore::PrioTrace)) {
        std::string data;
        if (framed)
            data += '\x1B';
        data.append(body, static_cast<size_t>(bodySize));
        if (framed)
            data += '\r';
        log.dump(qorcore::PrioTrace, __FILE__, __LINE__, "write: data=", data.data(), data.size());
    }

    // A frame (ESC, body, CR) is sent without being copied whole: only its
    // first and last pieces are put together in a piece-sized buffer, the
    // others go straight from the body. The pieces are those of the frame
    // as one block.
    char staged[kWritePieceSize];
    int written = 0;
    while (written < size) {
        const int piece = std::min(size - written, kWritePieceSize);
        const char* from;
        if (!framed) {
            from = body + written;
        } else if (written > 0 && written + piece < size) {
            from = body + written - 1;
        } else {
            for (int i = 0; i < piece; ++i) {
                const int at = written + i;
                staged[i] = at == 0 ? '\x1B' : at == size - 1 ? '\r' : body[at - 1];
            }
            from = staged;
        }
        const int n = internalWrite(from, piece, timeout);
        if (n <= 0) {
            written = -1;
            break;
        }
        written += n;
        if (_writeObserver)
            _writeObserver(written, size);
    }
    const char zero = 0;
    const int result = internalWrite(&zero, 1, timeout) == 1 ? written : -1;
    QOR_IO_LOG(QOR_LOG_TRACE, "write") << "n=" << result;
    return result;
}

int QorConnectionIo::sendCommand(const char* command, int length, char* reply, int replyMaxSize,
                                 int timeout) {
    if (!reply || replyMaxSize <= 0) {
        QOR_IO_LOG(QOR_LOG_ERROR, "sendCommand")
            << "bad arguments: reply=NULL or replyMaxSize <= 0";
        return -1;
    }
    // A null command is no command: it is never sent as an empty frame.
    if (!command || length < 0) {
        QOR_IO_LOG(QOR_LOG_ERROR, "sendCommand")
            << "bad arguments: command=NULL or commandLength < 0";
        return -1;
    }
    // A frame must fit the int counts of write.
    if (length > std::numeric_limits<int>::max() - 2) {
        QOR_IO_LOG(QOR_LOG_ERROR, "sendCommand")
            << "error allocating " << static_cast<long long>(length) + 3 << " bytes";
        return -1;
    }
    const int frameSize = length + 2;
    std::memset(reply, 0, static_cast<size_t>(replyMaxSize));
    int n = writeFrame(command ? command : "", length, timeout);
    if (n != frameSize)
        return n < 0 ? n : -1;
    sleepMs(kReplyDelayMs);

    n = read(_replyBuffer, kReplyBufferSize, timeout);
    if (n >= 0) {
        // The raw read may fill the whole buffer without a NUL: the text
        // ends at the first NUL or at the end of the buffer, and is cut to
        // what fits in the caller's buffer with its terminator.
        const size_t textLength = strnlen(_replyBuffer, kReplyBufferSize);
        const size_t copied = std::min(textLength, static_cast<size_t>(replyMaxSize) - 1);
        std::memcpy(reply, _replyBuffer, copied);
        reply[copied] = 0;
        n = static_cast<int>(copied);
    }
    return n;
}

int QorConnectionIo::sendCommand(const char* command, char* reply, int replyMaxSize, int timeout) {
    const size_t length = command ? std::strlen(command) : 0;
    return sendCommand(command, static_cast<int>(length), reply, replyMaxSize, timeout);
}

int QorConnectionIo::reserve(uint16_t session, bool force) {
    if (!_sessionsEnabled)
        return kSessionsDisabledResult;
    if (!readStatus(kDefaultTimeout))
        return -1;
    if (session == 0) {
        std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
            std::random_device()() ^ static_cast<unsigned>(nowMs())));
        std::uniform_int_distribution<int> pick(0, 32767);
        session = static_cast<uint16_t>(pick(generator) + 10);
    }
    if (_status->isFree() || force) {
        const std::string command =
            Poco::format("Psid;%d;%d", static_cast<int>(session), kPsidSecondField);
        const int32_t previous = _sessionId;
        // The write guard compares with the printer's session: take it over
        // for this one command.
        _sessionId = _status->sessionId;
        char reply[kSessionReplySize];
        const int n = sendCommand(command.c_str(), reply, sizeof reply, kDefaultTimeout);
        if (n > 0 && std::strcmp(reply, "OK") == 0) {
            readStatus(kDefaultTimeout);
            _sessionId = _status->sessionId;
            if (_sessionId != 0)
                return _sessionId;
        }
        // Not obtained: this connection holds what it held before.
        _sessionId = previous;
    }
    return kReservedElsewhere;
}

bool QorConnectionIo::release(bool force) {
    if (!_sessionsEnabled)
        return true;
    if (!force && _sessionId == 0)
        return false;
    bool result = false;
    if (!readStatus(kDefaultTimeout)) {
        result = false;
    } else if (_status->isFree()) {
        result = true;
    } else if (!force && _status->sessionId != _sessionId) {
        result = false;
    } else {
        const bool sessionsWere = _sessionsEnabled;
        if (force)
            _sessionsEnabled = false;
        const std::string command = Poco::format("Psid;%d;%d", 0, kPsidSecondField);
        char reply[kSessionReplySize];
        const int n = sendCommand(command.c_str(), reply, sizeof reply, kDefaultTimeout);
        if (n > 0 && std::strcmp(reply, "OK") == 0) {
            result = true;
            readStatus(kDefaultTimeout);
        }
        _sessionsEnabled = sessionsWere;
    }
    _sessionId = 0;
    return result;
}

bool QorConnectionIo::isStatusFresh() const {
    return _statusTime != 0 && nowMs() - _statusTime < kStatusFreshMs;
}

QorHwStatus& QorConnectionIo::status() {
    return *_status;
}

int64_t& QorConnectionIo::statusTime() {
    return _statusTime;
}

int QorConnectionIo::setReplyStatus(const char* buffer, int size) {
    if (!buffer || size <= 0)
        return -1;
    const size_t len = strnlen(buffer, static_cast<size_t>(size));
    if (len + 1 >= static_cast<size_t>(size)) {
        _statusInReplies = false;
        return 0;
    }
    // The NUL and the two bytes after it are not part of the block.
    const size_t offset = len + 3;
    const size_t count =
        static_cast<size_t>(size) > offset ? static_cast<size_t>(size) - offset : 0;
    if (!_status->setData(reinterpret_cast<const unsigned char*>(buffer) + offset,
                          static_cast<int>(count))) {
        _statusRejected = true;
        return -1;
    }
    _statusTime = nowMs();
    _statusInReplies = true;
    return 0;
}

bool QorConnectionIo::setTextStatus(const std::string& hexStatus, const std::string& session) {
    // A rejected text refreshed nothing: renewing the time would let the
    // words at hand pass for fresh ones at the next look.
    if (!_status->setText(hexStatus, session, _legacyStatus))
        return false;
    _statusTime = nowMs();
    return true;
}

bool QorConnectionIo::readStatus(int timeout) {
    QOR_IO_LOG(QOR_LOG_DEBUG, "readStatus") << "refreshing status";
    // A reply whose status block was rejected refreshed nothing: the words
    // at hand are older ones (or none at all) and must not pass for news.
    _statusRejected = false;
    const int n = internalRead(_replyBuffer, kReplyBufferSize, timeout);
    if (n == 0)
        QOR_IO_LOG(QOR_LOG_ERROR, "readStatus") << "no status in the reply";
    if (n <= 0)
        return false;
    if (_statusRejected) {
        QOR_IO_LOG(QOR_LOG_ERROR, "readStatus") << "malformed status block";
        return false;
    }
    return true;
}

bool QorConnectionIo::statusInReplies() const {
    return _statusInReplies;
}

void QorConnectionIo::setStatusInReplies(bool inReplies) {
    _statusInReplies = inReplies;
}

bool QorConnectionIo::getState(int& major, int& minor, int timeout) {
    QorDeviceState state;
    if (readStatus(timeout)) {
        _status->setConnectivity(HardwareStatus::ConnectivityOffline, false);
        _status->setConnectivity(HardwareStatus::ConnectivityStatusRead, true);
        _status->setConnectivity(HardwareStatus::ConnectivityStatusDisabled, !_statusInReplies);
    } else {
        _status->setConnectivity(HardwareStatus::ConnectivityOffline, true);
    }
    major = state.evaluate(*_status);
    minor = state.minor();
    return true;
}

bool QorConnectionIo::hasSession() const {
    return !_sessionsEnabled || _sessionId > 0;
}

int QorConnectionIo::sessionId() const {
    return _sessionId;
}

int QorConnectionIo::internalRead(char*, int, int) {
    return -1;
}

int QorConnectionIo::internalWrite(const char*, int, int) {
    return -1;
}

} // namespace qorvan
