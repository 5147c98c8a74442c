/*
 * Wraps the DeviceIo instance of DeviceIo::current() in handle-based open, read, write, control
 * and close helpers. Each transfer helper clears the caller's completion record and puts the
 * default time-out in place of values below 1. It then makes one call and copies the result into
 * the record and errno through finish. Opening retries a busy listener within a time budget.
 */
#include "io/OverlappedIo.h"

#include "core/LogStream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qorvan {

namespace {

// Clears the record, then stores the outcome; errno carries the error number
// too, as the operating system's last error would.
int32_t finish(IoCompletion* completion, int result, int error) {
    // A negative result is a failure, so transferred stays 0 and error gets the code; a
    // non-negative result is a byte count with error 0.
    if (completion) {
        completion->transferred = result > 0 ? result : 0;
        completion->error = result < 0 ? error : 0;
    }
    // errno is left untouched on success.
    if (result < 0)
        errno = error;
    return result;
}

void clear(IoCompletion* completion) {
    if (completion)
        *completion = IoCompletion{};
}

} // namespace

int32_t effectiveIoTimeout(int32_t timeoutMs) {
    // Example: 0 or -5 becomes 30000; 1 stays 1.
    return timeoutMs < 1 ? kDefaultIoTimeoutMs : timeoutMs;
}

IoHandle openForOverlappedIo(const std::string& path, IoAccess access, int32_t busyBudgetMs) {
    using Clock = std::chrono::steady_clock;
    const auto io = DeviceIo::current();
    const auto start = Clock::now();
    for (;;) {
        int error = 0;
        const int handle = io->open(path, access, error);
        if (handle >= 0)
            return handle;
        // Only EAGAIN or EWOULDBLOCK counts as busy; any other error ends the open at once with
        // errno set.
        if (error != EAGAIN && error != EWOULDBLOCK) {
            QOR_LOG_ERROR << "open: " << path << ": can't connect to the device, path=" << path
                          << ", GetLastError()=" << error;
            errno = error;
            return kInvalidIoHandle;
        }
        QOR_LOG_ERROR << "open: " << path << ": pipe is busy error, wait for pipe ready";
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Each wait is capped both by kBusyRetryMs and by the budget left. Example: with a budget
        // of 30000 and 29980 ms spent, the wait lasts at most 20 ms. Once nothing is left, or the
        // wait for a listener fails, the open gives up with EAGAIN.
        const auto left = static_cast<long long>(busyBudgetMs) - spent;
        if (left <= 0 ||
            !io->waitForListener(path, static_cast<int>(std::min<long long>(left, kBusyRetryMs)))) {
            errno = EAGAIN;
            return kInvalidIoHandle;
        }
    }
}

int32_t overlappedRead(IoHandle handle, IoCompletion* completion, void* buffer, uint32_t size,
                       int32_t timeoutMs) {
    clear(completion);
    int error = 0;
    const int result =
        DeviceIo::current()->read(handle, buffer, size, effectiveIoTimeout(timeoutMs), error);
    return finish(completion, result, error);
}

int32_t overlappedWrite(IoHandle handle, IoCompletion* completion, const void* data, uint32_t size,
                        int32_t timeoutMs) {
    clear(completion);
    int error = 0;
    const int result =
        DeviceIo::current()->write(handle, data, size, effectiveIoTimeout(timeoutMs), error);
    return finish(completion, result, error);
}

int32_t overlappedIoctl(IoHandle handle, IoCompletion* completion, unsigned long request, void* out,
                        uint32_t outSize, int32_t timeoutMs) {
    clear(completion);
    int error = 0;
    const int result = DeviceIo::current()->control(handle, request, out, outSize,
                                                    effectiveIoTimeout(timeoutMs), error);
    return finish(completion, result, error);
}

void closeOverlappedIo(IoHandle handle) {
    if (handle != kInvalidIoHandle)
        DeviceIo::current()->close(handle);
}

} // namespace qorvan
