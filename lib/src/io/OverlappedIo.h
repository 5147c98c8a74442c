#pragma once

#include "io/system/DeviceIo.h"

#include <cstdint>
#include <string>

namespace qorvan {

/// An open device path or socket; kInvalidIoHandle when the open failed.
using IoHandle = int;
constexpr IoHandle kInvalidIoHandle = -1;

/// The record of one transfer. Each helper clears it before use and fills
/// it: the byte count of a transfer that succeeded, the error number (errno
/// values) of one that failed.
struct IoCompletion {
    int32_t transferred = 0;
    int error = 0;
};

/// Result codes of the transfer helpers (0 or more is a byte count).
enum IoResultCode : int32_t {
    kIoFailed = -1,           ///< the request failed at once
    kIoCompletionFailed = -2, ///< the device was ready but the transfer failed
    kIoTimedOut = -3,         ///< the time-out passed
    kIoWaitFailed = -4,       ///< the wait itself failed
};

/// The library's default time-out of a transfer, in milliseconds.
constexpr int32_t kDefaultIoTimeoutMs = 30000;

/// How long an open keeps retrying a busy socket before it gives up.
constexpr int32_t kDefaultBusyBudgetMs = 30000;

/// The pause between two attempts on a busy socket.
constexpr int32_t kBusyRetryMs = 50;

/// The time-out a helper applies: below 1 means kDefaultIoTimeoutMs.
int32_t effectiveIoTimeout(int32_t timeoutMs);

/// Opens a device path, file or local stream socket for one transfer. A
/// socket whose listener is busy is retried (with the line "open: PATH: pipe
/// is busy error, wait for pipe ready" per attempt) until it frees, the
/// socket goes away or busyBudgetMs has passed; any other failure logs the
/// "can't connect to the device" line. Returns a handle that the caller
/// releases with closeOverlappedIo, or kInvalidIoHandle (errno is set).
IoHandle openForOverlappedIo(const std::string& path, IoAccess access,
                             int32_t busyBudgetMs = kDefaultBusyBudgetMs);

/// Reads up to size bytes within the time-out.
int32_t overlappedRead(IoHandle handle, IoCompletion* completion, void* buffer, uint32_t size,
                       int32_t timeoutMs);

/// Writes size bytes within the time-out.
int32_t overlappedWrite(IoHandle handle, IoCompletion* completion, const void* data, uint32_t size,
                        int32_t timeoutMs);

/// Issues a device control request that takes no input and fills up to
/// outSize bytes of out.
int32_t overlappedIoctl(IoHandle handle, IoCompletion* completion, unsigned long request, void* out,
                        uint32_t outSize, int32_t timeoutMs);

/// Releases a handle of openForOverlappedIo (kInvalidIoHandle is ignored).
void closeOverlappedIo(IoHandle handle);

} // namespace qorvan
