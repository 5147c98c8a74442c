/*
 * Each operation first appends a Call under the mutex and zeroes the error out-parameter. It then
 * defers to its handler when one is set, or else returns a default. Tests read the log back
 * through calls(), which returns a copy taken under the lock.
 */
#include "fakes/FakeDeviceIo.h"

#include <cstring>

namespace qorvan {
namespace fakes {

void FakeDeviceIo::record(Call call) {
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(std::move(call));
}

std::vector<FakeDeviceIo::Call> FakeDeviceIo::calls() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
}

std::vector<FakeDeviceIo::Call> FakeDeviceIo::calls(const std::string& operation) const {
    std::vector<Call> result;
    // Filters the copy from calls(), so the mutex is not held while comparing, and calls recorded
    // meanwhile do not disturb the loop.
    for (const auto& call : calls()) {
        if (call.operation == operation)
            result.push_back(call);
    }
    return result;
}

int FakeDeviceIo::open(const std::string& path, IoAccess access, int& error) {
    record({"open", path, -1, 0, 0, 0});
    // error is reset before the handler runs, so a handler that leaves it alone reports success.
    error = 0;
    return onOpen ? onOpen(path, access, error) : 100;
}

bool FakeDeviceIo::waitForListener(const std::string& path, int timeoutMs) {
    record({"wait", path, -1, 0, timeoutMs, 0});
    return onWaitForListener ? onWaitForListener(path, timeoutMs) : true;
}

int FakeDeviceIo::read(int handle, void* buffer, std::size_t size, int timeoutMs, int& error) {
    record({"read", "", handle, size, timeoutMs, 0});
    error = 0;
    return onRead ? onRead(handle, buffer, size, timeoutMs, error) : static_cast<int>(size);
}

int FakeDeviceIo::write(int handle, const void* data, std::size_t size, int timeoutMs, int& error) {
    record({"write", "", handle, size, timeoutMs, 0});
    error = 0;
    return onWrite ? onWrite(handle, data, size, timeoutMs, error) : static_cast<int>(size);
}

int FakeDeviceIo::control(int handle, unsigned long request, void* out, std::size_t outSize,
                          int timeoutMs, int& error) {
    // The request code goes in request and outSize in size, so tests can tell control requests
    // apart.
    record({"control", "", handle, outSize, timeoutMs, request});
    error = 0;
    if (onControl)
        return onControl(handle, request, out, outSize, timeoutMs, error);
    // With no handler, a non-null output buffer is zero-filled, and outSize is returned either
    // way.
    if (out)
        std::memset(out, 0, outSize);
    return static_cast<int>(outSize);
}

void FakeDeviceIo::close(int handle) {
    record({"close", "", handle, 0, 0, 0});
}

} // namespace fakes
} // namespace qorvan
