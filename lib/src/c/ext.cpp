/*
 * Implements the extension functions. Each one checks its arguments, casts the handle back to a
 * Context and runs its work in guarded, so any exception becomes -1. The state and info reads call
 * ensureOpen but go on when it fails: an unreachable printer then reports OFF/PRINTER_OFFLINE or
 * its cached record. The firmware download installs the caller's progress callback through
 * ProgressObserver for the duration of one call.
 */
#include "qorvan/qorvan_ext.h"

#include "c/Guarded.h"
#include "c/InfoJson.h"
#include "core/LogStream.h"
#include "io/CleaningInfos.h"
#include "io/Connection.h"
#include "io/Context.h"
#include "io/ModelCatalogue.h"
#include "io/PrinterInfos.h"
#include "io/QorConnection.h"
#include "io/RibbonInfos.h"
#include "io/StateNames.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

qorvan::Context* contextOf(qorvan_handle_t handle) {
    return reinterpret_cast<qorvan::Context*>(handle);
}

/// Copies text NUL-terminated into buffer, cut to size - 1 bytes.
void copyText(const std::string& text, char* buffer, std::size_t size) {
    // size must be at least 1, or size - 1 wraps: nameResult checks this and the other callers
    // pass a fixed sizeof. The memset also zero-fills the rest, so "READY" in 16 bytes writes 5
    // characters and 11 zeros.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    std::memset(buffer + n, 0, size - n);
}

int nameResult(const std::string& text, char* name, uint32_t size) {
    if (!name || size == 0)
        return -1;
    copyText(text, name, size);
    // The result is the length actually copied, not the full name's: "Narvo100" into a 4-byte
    // buffer gives "Nar" and 3.
    return static_cast<int>(std::min<std::size_t>(text.size(), size - 1));
}

/// A malloc'ed copy of text, null when it cannot be allocated.
char* mallocText(const std::string& text) {
    // One extra byte holds the terminator, which the copy takes from c_str().
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

/// Reads one record; false when it cannot be read.
bool readInfo(qorvan::Connection& connection, int32_t kind, bool force, std::string& json) {
    // The caller has already limited kind to 1 through 3, so default is reached only for the
    // cleaning record.
    switch (kind) {
    case QORVAN_INFO_PRINTER: {
        qorvan::PrinterInfos infos;
        if (!connection.getInfos(infos, force))
            return false;
        json = qorvan::infoJson(infos);
        return true;
    }
    case QORVAN_INFO_RIBBON: {
        qorvan::RibbonInfos infos;
        if (!connection.getRibbonInfos(infos, force))
            return false;
        json = qorvan::infoJson(infos);
        return true;
    }
    default: {
        qorvan::CleaningInfos infos;
        if (!connection.getCleaningInfos(infos, force))
            return false;
        json = qorvan::infoJson(infos);
        return true;
    }
    }
}

/// Hands the caller's progress callback to the connection's firmware
/// download for one call, and takes it back on every way out.
class ProgressObserver {
public:
    // The lambda captures progress and user by value, so it still holds them after the constructor
    // returns; a null connection leaves the observer unset.
    ProgressObserver(qorvan::QorConnection* connection, qorvan_progress_fn progress, void* user)
        : _connection(connection) {
        if (_connection)
            _connection->setFirmwareObserver(
                [progress, user](int stage, int64_t done, int64_t total) {
                    progress(user, stage, done, total);
                });
    }
    // Removing the observer stops later downloads on the same connection from calling a callback
    // whose user pointer the caller may have released.
    ~ProgressObserver() {
        if (_connection)
            _connection->setFirmwareObserver(nullptr);
    }
    ProgressObserver(const ProgressObserver&) = delete;
    ProgressObserver& operator=(const ProgressObserver&) = delete;

private:
    qorvan::QorConnection* _connection;
};

} // namespace

extern "C" QORVAN_API int qorvan_get_state(qorvan_handle_t handle, qorvan_state_t* state) {
    QOR_LOG_DEBUG << "qorvan_get_state(ctx=" << static_cast<const void*>(handle)
                  << ", state=" << static_cast<const void*>(state) << ")";
    qorvan::Context* context = contextOf(handle);
    if (!context || !state || !context->connection())
        return -1;
    return qorvan::guarded("qorvan_get_state", -1, [&] {
        // These starting values are what gets reported when ensureOpen fails, with result 0.
        int major = qorvan::MajorOff;
        int minor = qorvan::MinorPrinterOffline;
        // A channel that cannot be opened is a printer that cannot be reached.
        if (qorvan::ensureOpen(context) && !context->connection()->getState(major, minor)) {
            QOR_LOG_ERROR << "qorvan_get_state: the printer's state cannot be read";
            return -1;
        }
        state->major = major;
        state->minor = minor;
        copyText(qorvan::majorStateName(major), state->majorName, sizeof state->majorName);
        copyText(qorvan::minorStateName(minor), state->minorName, sizeof state->minorName);
        return 0;
    });
}

extern "C" QORVAN_API int qorvan_get_info_json(qorvan_handle_t handle, int32_t kind, bool force,
                                               char** json) {
    QOR_LOG_DEBUG << "qorvan_get_info_json(ctx=" << static_cast<const void*>(handle)
                  << ", kind=" << kind << ", force=" << force
                  << ", json=" << static_cast<const void*>(json) << ")";
    // Cleared before the argument checks, so every -1 result leaves *json null whenever json
    // itself is not null.
    if (json)
        *json = nullptr;
    qorvan::Context* context = contextOf(handle);
    if (!context || !json || !context->connection() || kind < QORVAN_INFO_PRINTER ||
        kind > QORVAN_INFO_CLEANING)
        return -1;
    // An unreachable printer still has its cached record: read on regardless.
    return qorvan::guarded("qorvan_get_info_json", -1, [&] {
        // The result is ignored: readInfo can still supply a cached record from a channel that did
        // not open.
        qorvan::ensureOpen(context);
        std::string text;
        if (!readInfo(*context->connection(), kind, force, text))
            return -1;
        *json = mallocText(text);
        if (!*json) {
            QOR_LOG_ERROR << "qorvan_get_info_json: can't alloc "
                          << static_cast<unsigned long>(text.size() + 1) << " bytes";
            return -1;
        }
        return 0;
    });
}

extern "C" QORVAN_API void qorvan_free_text(char* text) {
    std::free(text);
}

extern "C" QORVAN_API int qorvan_firmware_update_progress(qorvan_handle_t handle, const char* path,
                                                          qorvan_progress_fn progress, void* user) {
    QOR_LOG_DEBUG << "qorvan_firmware_update_progress(ctx=" << static_cast<const void*>(handle)
                  << ", path=" << (path ? path : "(null)") << ")";
    qorvan::Context* context = contextOf(handle);
    if (!context || !path || !context->connection())
        return -1;
    // dynamic_cast yields null for a connection of another type; the observer is then not
    // installed and the download runs without progress reports.
    auto* connection = dynamic_cast<qorvan::QorConnection*>(context->connection());
    return qorvan::guarded("qorvan_firmware_update_progress", -1, [&] {
        // As a local of the lambda, the observer is removed both when updateFirmware returns and
        // when it throws, before guarded turns the exception into -1.
        ProgressObserver observing(progress ? connection : nullptr, progress, user);
        return context->connection()->updateFirmware(std::string(path));
    });
}

extern "C" QORVAN_API int qorvan_model_name(int32_t model, char* name, uint32_t size) {
    return qorvan::guarded("qorvan_model_name", -1,
                           [&] { return nameResult(qorvan::modelName(model), name, size); });
}

extern "C" QORVAN_API int qorvan_brand_name(int32_t brand, char* name, uint32_t size) {
    return qorvan::guarded("qorvan_brand_name", -1, [&] {
        // The catalogue names brands through their models.
        std::string text;
        // Models are tried from 1 to ModelCount and the first one of the wanted brand names it;
        // brand 0 or a brand no model carries leaves the text empty, giving "" and 0.
        for (int32_t model = 1; model <= qorvan::ModelCount && text.empty(); ++model) {
            if (brand != 0 && qorvan::brandOfModel(model) == brand)
                text = qorvan::brandNameOfModel(model);
        }
        return nameResult(text, name, size);
    });
}
