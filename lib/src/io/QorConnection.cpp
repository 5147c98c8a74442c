/*
 * Links a printer of the text command language to the library's Connection interface. Most queries
 * and settings go to an InfoQueries or ConfigCommands helper built over this connection for each
 * call. Status and state are read through the QorConnectionIo transport, whose status record they
 * share. A firmware download builds one "Df" command, sends it under a session while an optional
 * observer follows the written bytes, then polls the status until the printer has updated and
 * answers again.
 */
#include "io/QorConnection.h"

#include "core/LogStream.h"
#include "io/Clock.h"
#include "io/ConfigCommands.h"
#include "io/FileBytes.h"
#include "io/InfoQueries.h"
#include "io/QorConnectionIo.h"
#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"
#include "io/SessionLocker.h"

#include <Poco/Format.h>

#include <climits>
#include <cstring>
#include <exception>
#include <utility>

namespace qorvan {

namespace {

/// Bit of the information word while the printer applies a firmware image.
constexpr uint32_t kInfUpdatingFirmware = 0x02;
constexpr int kStatusReplySize = 64;
constexpr int kSessionReplySize = 8;
constexpr int kDownloadReplySize = 16;
constexpr int kNoSession = -11;

/// Keeps a write observer on a transport for one scope: it refers to
/// locals of the download and must never outlive them.
class ScopedWriteObserver {
public:
    ScopedWriteObserver() = default;
    ~ScopedWriteObserver() { reset(); }
    ScopedWriteObserver(const ScopedWriteObserver&) = delete;
    ScopedWriteObserver& operator=(const ScopedWriteObserver&) = delete;

    // Clears any earlier observer first, so this object has at most one installed; the destructor
    // clears it too, so early returns in _download never leave a lambda over dead locals on the
    // transport.
    void set(QorConnectionIo* io, QorConnectionIo::WriteObserver observer) {
        reset();
        io->setWriteObserver(std::move(observer));
        _io = io;
    }

    void reset() {
        if (_io)
            _io->setWriteObserver(nullptr);
        _io = nullptr;
    }

private:
    QorConnectionIo* _io = nullptr;
};

} // namespace

QorConnection::QorConnection(QorConnectionIo* io) : Connection(io) {}

QorConnection::~QorConnection() = default;

int QorConnection::kind() const {
    return 1;
}

// The cast relies on io() being the QorConnectionIo handed to the constructor.
QorConnectionIo* QorConnection::qorIo() const {
    return static_cast<QorConnectionIo*>(io());
}

// Neither value is checked: the bound ends the wait loop and the poll period is slept after every
// round.
void QorConnection::setFirmwareWait(int64_t boundMs, int64_t pollMs) {
    _firmwareWaitMs = boundMs;
    _firmwarePollMs = pollMs;
}

// The helpers are temporaries, so nothing they hold survives from one call to the next.
bool QorConnection::getInfos(PrinterInfos& infos, bool force) {
    return InfoQueries(*this).getInfos(&infos, force);
}

bool QorConnection::getRibbonInfos(RibbonInfos& infos, bool force) {
    return InfoQueries(*this).getRibbonInfos(&infos, force);
}

bool QorConnection::getCleaningInfos(CleaningInfos& infos, bool force) {
    return InfoQueries(*this).getCleaningInfos(&infos, force);
}

bool QorConnection::getErrorManagement(int& value) {
    return ConfigCommands(*this).getErrorManagement(&value);
}

bool QorConnection::setErrorManagement(int value) {
    return ConfigCommands(*this).setErrorManagement(value);
}

bool QorConnection::runScs() {
    return ConfigCommands(*this).runScs();
}

bool QorConnection::reset(bool mode, int timeoutSeconds, bool* timedOut) {
    return ConfigCommands(*this).reset(mode, timeoutSeconds, timedOut);
}

bool QorConnection::setCardInsertionMode(int mode) {
    return ConfigCommands(*this).setCardInsertionMode(mode);
}

bool QorConnection::getCardInsertionMode(int& mode) {
    return ConfigCommands(*this).getCardInsertionMode(&mode);
}

bool QorConnection::setCardExitMode(int mode, bool rejection) {
    return ConfigCommands(*this).setCardExitMode(mode, rejection);
}

bool QorConnection::getCardExitMode(int& mode, bool rejection) {
    return ConfigCommands(*this).getCardExitMode(&mode, rejection);
}

bool QorConnection::moveCard(int movement) {
    return ConfigCommands(*this).moveCard(movement);
}

int QorConnection::readMagnetic(MagneticTracks& tracks) {
    return ConfigCommands(*this).readMagnetic(tracks);
}

int QorConnection::writeMagnetic(const MagneticTracks& tracks) {
    return ConfigCommands(*this).writeMagnetic(tracks);
}

bool QorConnection::fetchInfos(PrinterInfos& infos) {
    return InfoQueries(*this).fetchInfos(infos);
}

int QorConnection::fetchRibbonInfos(RibbonInfos& infos) {
    return InfoQueries(*this).fetchRibbonInfos(infos);
}

bool QorConnection::fetchCleaningInfos(CleaningInfos& infos) {
    return InfoQueries(*this).fetchCleaningInfos(infos);
}

int QorConnection::setMagneticFormat(const MagneticTracks& tracks) {
    return ConfigCommands(*this).setMagneticFormat(tracks);
}

bool QorConnection::getStatus(QorHwStatus* status, bool force) {
    QorConnectionIo* transport = qorIo();
    // isStatusFresh counts a status under 250 ms old, so without force a recent status is reused
    // and nothing is sent.
    if (force || !transport->isStatusFresh()) {
        if (transport->statusInReplies()) {
            // One raw read; a transport whose replies carry the block refreshes the record from
            // its internalRead through setReplyStatus.
            if (!transport->readStatus(kTimeoutMs))
                return false;
        } else {
            // Printers without status blocks give their words as text.
            char words[kStatusReplySize] = {};
            char session[kSessionReplySize] = {};
            // Only a negative result fails here; a reply of no text still goes on to
            // setTextStatus.
            if (sendCommand("Rpst", words, sizeof words, kTimeoutMs) < 0)
                return false;
            if (sendCommand("Rsid", session, sizeof session, kTimeoutMs) < 0)
                return false;
            // Words that do not parse are no status: keep the record as it was.
            if (!transport->setTextStatus(words, session)) {
                QOR_LOG_ERROR << "getStatus: invalid status text \"" << words << "\"";
                return false;
            }
        }
    }
    // A null record, or one whose type() is not 1, gets nothing copied, yet the refresh above
    // still counts as success.
    if (!status || status->type() != 1)
        return true;
    status->copyStatusFrom(transport->status());
    return true;
}

bool QorConnection::getState(int& major, int& minor) {
    QorConnectionIo* transport = qorIo();
    // The print service names the state of the printers it supervises,
    // whatever their kind.
    if (!transport->legacyStatus() || transport->isSupervised())
        return transport->getState(major, minor, kTimeoutMs);
    // Printers of the old kind have no status block to read: their words
    // come from "Rpst" and "Rsid", so a printer that answers is not offline.
    QorHwStatus& status = transport->status();
    // The forced read decides connectivity: an answer clears Offline and StatusDisabled and marks
    // the status read, no answer marks it Offline.
    if (getStatus(nullptr, true)) {
        status.setConnectivity(HardwareStatus::ConnectivityOffline |
                                   HardwareStatus::ConnectivityStatusDisabled,
                               false);
        status.setConnectivity(HardwareStatus::ConnectivityStatusRead);
    } else {
        status.setConnectivity(HardwareStatus::ConnectivityOffline);
    }
    // The state is evaluated even when the read failed, so an unanswering printer yields an
    // offline state and the call still returns true.
    QorDeviceState state;
    major = state.evaluate(status);
    minor = state.minor();
    return true;
}

std::string QorConnection::firmwareCommand(const char* data, std::size_t size) {
    // "%?d" takes any integer type, here size_t. For the 3 bytes "abc" the prefix is "Df;3;" and
    // the command becomes "Df;3;abc;" followed by one checksum byte.
    const std::string prefix = Poco::format("Df;%?d;", size);
    std::string command;
    // Prefix, image, ";" and checksum are exactly this size, so the appends never reallocate.
    command.reserve(prefix.size() + size + 2);
    command += prefix;
    command.append(data, size);
    appendChecksum(command, 0);
    return command;
}

void QorConnection::appendChecksum(std::string& command, std::size_t from) {
    // The XOR covers bytes from `from` to the current end, before the ";" is appended, so the
    // separator is not part of it; the checksum byte may take any value, ";" and NUL included.
    unsigned char sum = 0;
    for (std::size_t i = from; i < command.size(); ++i)
        sum ^= static_cast<unsigned char>(command[i]);
    command += ';';
    command += static_cast<char>(sum);
}

int QorConnection::updateFirmware(const std::string& path) {
    // The image is read behind room for the "Df;<size>;" prefix, so that the
    // command is built in place and the image is in memory once.
    std::string command;
    if (!readFileBytes(path, command, kPrefixRoom, 2))
        return -1;
    const std::string prefix = Poco::format("Df;%?d;", command.size() - kPrefixRoom);
    // The prefix is placed against the image's first byte. For a 1000-byte image, "Df;1000;" is 8
    // bytes and start is 24; the longest 64-bit size gives 24 bytes, so start cannot underflow.
    const std::size_t start = kPrefixRoom - prefix.size();
    command.replace(start, prefix.size(), prefix);
    // Starting at start keeps the unused filler ahead of the prefix out of the checksum, and
    // _download skips it when sending.
    appendChecksum(command, start);
    return _download(command, start);
}

int QorConnection::updateFirmware(const char* data, std::size_t size) {
    // Null data is accepted only for an empty image, and "" then gives append a valid pointer.
    if (!data && size != 0)
        return -1;
    std::string command;
    try {
        command = firmwareCommand(data ? data : "", size);
    } catch (const std::exception&) {
        QOR_LOG_ERROR << "updateFirmware: can't alloc " << static_cast<unsigned long>(size + 32)
                      << " bytes";
        return -1;
    }
    return _download(command, 0);
}

int QorConnection::_download(std::string& command, std::size_t start) {
    const std::size_t length = command.size() - start;
    // ESC and CR add two bytes to the frame, whose size must fit an int.
    if (length > static_cast<std::size_t>(INT_MAX - 2)) {
        QOR_LOG_ERROR << "updateFirmware: image too large: " << static_cast<unsigned long>(length)
                      << " bytes";
        return -1;
    }
    SessionLocker locker(*this, SessionLocker::kSession, SessionLocker::kTimeoutMs);
    if (!locker.hasSession())
        return kNoSession;

    // The observer follows the writes of the framed command (ESC and CR
    // around it); a reply means it went out whole.
    const int frameSize = static_cast<int>(length) + 2;
    // -1 lets the first report of 0 through; afterwards a count equal to the last one is not
    // reported again.
    int reported = -1;
    auto tellSent = [this, frameSize, &reported](int written) {
        if (written != reported)
            _firmwareObserver(FirmwareSending, written, frameSize);
        reported = written;
    };
    ScopedWriteObserver observing;
    if (_firmwareObserver) {
        tellSent(0);
        // writeStream reports cumulative counts against the whole frame, so a 10000-byte frame
        // gives 4096, 8192, 10000; writes of any other size are ignored.
        observing.set(qorIo(), [&tellSent, frameSize](int written, int size) {
            if (size == frameSize)
                tellSent(written);
        });
    }
    char reply[kDownloadReplySize];
    const int n = sendCommand(command.data() + start, static_cast<int>(length), reply, sizeof reply,
                              kTimeoutMs);
    // Cleared before the final report, so no later write reaches the lambda.
    observing.reset();
    if (_firmwareObserver && n > 0)
        tellSent(frameSize);
    // The caller's string is emptied as well, since it is taken by reference.
    std::string().swap(command); // the image is not needed for the wait
    if (n == 0) {
        // No answer at all is no acceptance: never report it as success.
        QOR_LOG_ERROR << "updateFirmware: no reply to the download";
        return -1;
    }
    // Anything but exactly "OK" is returned as is, negative exchange errors included.
    if (n != 2 || std::strcmp(reply, "OK") != 0)
        return n;

    // Follow the printer: update begins, update runs, printer restarts,
    // printer answers again.
    QorHwStatus status;
    const int64_t begin = nowMs();
    int phase = 0;
    if (_firmwareObserver)
        _firmwareObserver(FirmwareAccepted, 0, _firmwareWaitMs);
    // Each round can move the phase on by one step: 0 waits for the updating bit (or a failed
    // read), 1 for the bit to clear (or a failed read), 2 for any successful read.
    while (nowMs() - begin < _firmwareWaitMs) {
        if (phase == 0) {
            // Without force, a status under 250 ms old is reused, so a poll period below that can
            // see the same status twice.
            if (!getStatus(&status, false) || (status.inf & kInfUpdatingFirmware))
                phase = 1;
        } else if (phase == 1) {
            if (!getStatus(&status, false) || !(status.inf & kInfUpdatingFirmware))
                phase = 2;
        } else if (getStatus(nullptr, false)) {
            phase = 3;
        }
        if (_firmwareObserver)
            _firmwareObserver(FirmwareAccepted + phase, nowMs() - begin, _firmwareWaitMs);
        // The poll period is slept even in the round that reaches phase 3.
        sleepMs(_firmwarePollMs);
        if (phase == 3)
            break;
    }
    // A printer that keeps answering but never shows the updating bit stays in phase 0 and ends
    // here with -1.
    if (phase != 3) {
        QOR_LOG_ERROR << "updateFirmware: the printer did not come back within "
                      << static_cast<long long>(_firmwareWaitMs) << " ms (phase " << phase << ")";
        return -1;
    }
    return 0;
}

void QorConnection::setFirmwareObserver(FirmwareObserver observer) {
    _firmwareObserver = std::move(observer);
}

} // namespace qorvan
