/*
 * C entry points that configure the root log, the one named by the empty string. The level is
 * mapped from the C numbering onto the core priorities, and the path switches that log between
 * file and console output.
 */
#include "qorvan/qorvan.h"

#include "core/Log.h"
#include "core/LogStream.h"

namespace {

int priorityOfLevel(uint32_t level) {
    switch (level) {
    case 0:
        return qorcore::PrioTrace;
    case 1:
        return qorcore::PrioDebug;
    case 2:
        return qorcore::PrioInformation;
    case 3:
        return qorcore::PrioWarning;
    case 4:
        return qorcore::PrioError;
    // Every level above 4, for example 7, maps to fatal, so no value is refused.
    default:
        return qorcore::PrioFatal;
    }
}

} // namespace

extern "C" QORVAN_API void qorvan_log_set_level(uint32_t level) {
    QOR_LOG_DEBUG << "qorvan_log_set_level(level=" << static_cast<int>(level) << ")";
    qorcore::Log::get("").setLevel(priorityOfLevel(level));
}

extern "C" QORVAN_API void qorvan_log_set_path(const char* path) {
    QOR_LOG_DEBUG << "qorvan_log_set_path(path=" << static_cast<const void*>(path) << ")";
    qorcore::Log& root = qorcore::Log::get("");
    if (path) {
        root.setPath(path);
        root.setFileOutput(true);
        root.setConsoleOutput(false);
    } else {
        root.setFileOutput(false);
        root.setConsoleOutput(true);
    }
}
