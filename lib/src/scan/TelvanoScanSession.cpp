/*
 * Drives the scanner module through its run-time bound kit while the printer connection moves the
 * card. Every module exchange goes through the static wsCommand, which sends first and then reads
 * into the caller's buffer. firmwareUpdate and acquire hold the printer's session lock for their
 * whole run. acquire runs the module's "#AS" exchange on a worker thread while the printer passes
 * the card, then fetches each image with "#GB".
 */
#include "scan/TelvanoScanSession.h"

#include "core/LogStream.h"
#include "io/Clock.h"
#include "io/QorConnection.h"
#include "io/SessionLocker.h"
#include "scan/TelvanoSdk.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace qorvan {

namespace {

/// What the "#AS" worker shares with acquire; kept alive by both, so a
/// worker left running after the bound never touches freed memory.
struct AsWorker {
    std::mutex mutex;
    std::condition_variable changed;
    // started lets acquire hold back the card until the worker runs; done and result are written
    // together under the mutex.
    bool started = false;
    bool done = false;
    int result = -1;
};

} // namespace

TelvanoScanSession::TelvanoScanSession(QorConnection* connection, std::shared_ptr<TelvanoSdk> sdk)
    : ScanSession(connection), _sdk(sdk ? std::move(sdk) : TelvanoSdk::current()) {
    initialise();
}

TelvanoScanSession::~TelvanoScanSession() {
    if (_sdk && _sdk->release)
        _sdk->release();
}

void TelvanoScanSession::setAcquireWait(int64_t boundMs) {
    _acquireWaitMs = boundMs;
}

void TelvanoScanSession::initialise() {
    if (_sdk && _sdk->initialise)
        _sdk->initialise(0, 0, 0, kSdkVersion, 0);
}

int TelvanoScanSession::wsCommand(TelvanoSdk* sdk, const char* command, int length, char* reply,
                                  int replySize, int* outSize) {
    if (!sdk || !sdk->sendCommand || !sdk->readReply || !command || !reply || length < 0)
        return -1;
    // The reply is read even when the send fails, and the outcome is decided only afterwards; size
    // goes in as the buffer size and comes back as the size the kit reports.
    const int status = sdk->sendCommand(reinterpret_cast<const unsigned char*>(command), length);
    int size = replySize;
    const int n = sdk->readReply(reinterpret_cast<unsigned char*>(reply), &size);
    QOR_LOG_DEBUG << "wsCommand(cmd=" << std::string(command, static_cast<std::size_t>(length))
                  << ")";
    if (status != 0) {
        QOR_LOG_DEBUG << " => " << -status;
        return -status;
    }
    if (n > 0) {
        if (outSize)
            *outSize = size;
        QOR_LOG_DUMP(qorcore::PrioTrace, " => reply=", reply, n < replySize ? n : replySize);
    }
    return n;
}

int TelvanoScanSession::wsCommand(const char* command, int length, char* reply, int replySize,
                                  int* outSize) {
    return wsCommand(_sdk.get(), command, length, reply, replySize, outSize);
}

int TelvanoScanSession::sendModuleCommand(const char* command, int length, char* reply,
                                          int replySize) {
    return wsCommand(command, length, reply, replySize);
}

std::string TelvanoScanSession::version() {
    char reply[65] = {};
    // One byte less than the buffer is offered, so reply[64] stays NUL, and strnlen stops at 64
    // even for a full reply.
    const int n = wsCommand("#GV", 3, reply, 64);
    if (n < 5)
        return std::string();
    return "Telvano " + std::string(reply, strnlen(reply, 64));
}

bool TelvanoScanSession::firmwareUpdate(const std::string& path) {
    if (!_connection)
        return false;
    SessionLocker locker(*_connection, SessionLocker::kSession, SessionLocker::kTimeoutMs);
    if (!locker.hasSession())
        return false;
    std::string command = "#FW" + path;
    // A path of 2000 bytes yields "#FW" followed by its first 1020 bytes.
    if (command.size() > 1023)
        command.resize(1023);
    char reply[65] = {};
    if (wsCommand(command.data(), static_cast<int>(command.size()), reply, 64) < 0)
        return false;
    if (_connection->sendCommand("Srs", reply, 64, 30000) < 0)
        return false;

    // The printer restarts with its module: wait until it stops answering,
    // then until it answers again.
    const int64_t start = nowMs();
    bool stopped = false;
    // Polls every 250 ms for at most 240 s; a printer that never stops answering, or never answers
    // again, ends the update with false.
    for (;;) {
        const bool answers = _connection->getStatus(nullptr, false);
        if (!stopped && !answers)
            stopped = true;
        else if (stopped && answers)
            break;
        if (nowMs() - start >= kFirmwareWaitMs)
            return false;
        sleepMs(kFirmwarePollMs);
    }
    // The kit is released and initialised again after the restart, and a readable version is the
    // test of success.
    if (_sdk && _sdk->release)
        _sdk->release();
    initialise();
    return !version().empty();
}

bool TelvanoScanSession::acquire() {
    if (!_connection)
        return false;
    SessionLocker locker(*_connection, SessionLocker::kSession, SessionLocker::kTimeoutMs);
    if (!locker.hasSession())
        return false;
    char reply[33] = {};
    if (_connection->sendCommand("Sic", reply, 32, 30000) < 1)
        return false;

    char command[128];
    // operator[] inserts a missing setting as 0, which then also appears in optionsText; with
    // 1000, 600 and 300 the command is "#SC W1000,H600,D300,B32,L4".
    std::snprintf(command, sizeof command, "#SC W%d,H%d,D%d,B32,L4", _settings[Width],
                  _settings[Height], _settings[Dpi]);
    if (wsCommand(command, static_cast<int>(std::strlen(command)), reply, 32) < 1)
        return false;

    auto worker = std::make_shared<AsWorker>();
    std::shared_ptr<TelvanoSdk> sdk = _sdk;
    std::thread thread([worker, sdk] {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->started = true;
        }
        worker->changed.notify_all();
        char asReply[33] = {};
        const int result = wsCommand(sdk.get(), "#AS", 3, asReply, 32, nullptr);
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->result = result;
            worker->done = true;
        }
        worker->changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(worker->mutex);
        // Waiting for started ensures the worker thread is running and about to send "#AS" before
        // the printer is told to pass the card.
        worker->changed.wait(lock, [&] { return worker->started; });
    }

    char printerReply[33] = {};
    // This result is checked only after the worker ends, so the worker is waited for even when the
    // printer command fails.
    const int moved = _connection->sendCommand(scanCommand().c_str(), printerReply, 32, 30000);

    bool done;
    {
        std::unique_lock<std::mutex> lock(worker->mutex);
        done = worker->changed.wait_for(lock, std::chrono::milliseconds(_acquireWaitMs),
                                        [&] { return worker->done; });
    }
    if (!done) {
        // A module that never answers must not hold the caller for ever; the
        // worker keeps only what it shares.
        thread.detach();
        QOR_LOG_ERROR << "scan fail: wsCommand(\"#AS\") did not return within "
                      << static_cast<long long>(_acquireWaitMs) << " ms";
        return false;
    }
    thread.join();
    const int asResult = worker->result;
    if (asResult < 1 || moved < 1) {
        QOR_LOG_ERROR << "scan fail: wsCommand(\"#AS\") => " << asResult << " " << moved;
        return false;
    }

    for (int key = Top; key <= BottomIr; ++key) {
        char get[16];
        std::snprintf(get, sizeof get, "#GB%d", key);
        int available = 0;
        // outSize reports how many image bytes the module holds for this key, for example after
        // "#GB2" for TopIr.
        const int n = wsCommand(get, static_cast<int>(std::strlen(get)), reply, 32, &available);
        // An image skipped here, or refused for its size, keeps whatever the session held for that
        // key.
        if (n <= 0 || available <= 0)
            continue;
        if (available > kMaxImageBytes) {
            QOR_LOG_ERROR << "scan: image " << key << " of " << available << " bytes refused";
            continue;
        }
        std::vector<unsigned char>& image = _images[key];
        image.assign(static_cast<std::size_t>(available), 0);
        int size = available;
        // Getting here needs a positive wsCommand result, which needs a bound readReply, so _sdk
        // is non-null; this second read fetches the image bytes.
        const int got = _sdk->readReply(image.data(), &size);
        // A shorter read trims the buffer: with 1000 bytes available and 800 read, 800 bytes are
        // kept.
        if (got >= 0 && got < available)
            image.resize(static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace qorvan
