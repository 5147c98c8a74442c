/*
 * Implements the core handle functions. qorvan_open builds a Context that the returned handle owns
 * until qorvan_close deletes it. qorvan_command opens the channel on first use with ensureOpen and
 * then sends with the context's timeout. qorvan_firmware_update passes the path to the
 * connection's download.
 */
#include "qorvan/qorvan.h"

#include "c/Guarded.h"
#include "core/LogStream.h"
#include "io/Connection.h"
#include "io/Context.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

qorvan::Context* contextOf(qorvan_handle_t handle) {
    return reinterpret_cast<qorvan::Context*>(handle);
}

} // namespace

extern "C" QORVAN_API qorvan_handle_t qorvan_open(const char16_t* name, bool supervised) {
    QOR_LOG_DEBUG << "qorvan_open(name=" << name << ", supervised=" << supervised << ")";
    if (!name)
        return nullptr;
    // The unique_ptr deletes the context when open fails or throws; release hands ownership to the
    // caller only after a successful open.
    return qorvan::guarded("qorvan_open", qorvan_handle_t(nullptr), [&]() -> qorvan_handle_t {
        auto context = std::make_unique<qorvan::Context>();
        if (!context->open(std::u16string(name), supervised))
            return nullptr;
        // The handle is the Context pointer itself, which contextOf casts back in every other
        // function.
        return reinterpret_cast<qorvan_handle_t>(context.release());
    });
}

extern "C" QORVAN_API void qorvan_close(qorvan_handle_t handle) {
    QOR_LOG_DEBUG << "qorvan_close(ctx=" << static_cast<const void*>(handle) << ")";
    // Deleting a null pointer does nothing, which is what allows a null handle here.
    delete contextOf(handle);
}

extern "C" QORVAN_API int qorvan_command(qorvan_handle_t handle, const char* command,
                                         uint32_t commandLength, char* reply, uint32_t replySize) {
    if (!handle || !command || commandLength == 0 || !reply || replySize == 0)
        return -1;
    // The exchange counts in int; longer buffers than that are not usable.
    if (commandLength > INT32_MAX - 2 || replySize > INT32_MAX)
        return -1;
    return qorvan::guarded("qorvan_command", -1, [&] {
        qorvan::Context* context = contextOf(handle);
        if (!qorvan::ensureOpen(context))
            return -1;
        return context->connection()->sendCommand(command, static_cast<int>(commandLength), reply,
                                                  static_cast<int>(replySize), context->timeout());
    });
}

extern "C" QORVAN_API int qorvan_firmware_update(qorvan_handle_t handle, const char* path) {
    QOR_LOG_DEBUG << "qorvan_firmware_update(ctx=" << static_cast<const void*>(handle)
                  << ", path=" << (path ? path : "(null)") << ")";
    if (!handle || !path)
        return -1;
    return qorvan::guarded("qorvan_firmware_update", -1, [&] {
        return contextOf(handle)->connection()->updateFirmware(std::string(path));
    });
}
