/*
 * Fills a C status record for a handle. The handle is taken as the library context, its connection
 * is opened when needed, and the printer's status words are copied field by field into the
 * caller's record.
 */
#include "qorvan/qorvan.h"

#include "c/Guarded.h"
#include "core/LogStream.h"
#include "io/Connection.h"
#include "io/Context.h"
#include "io/QorHwStatus.h"

extern "C" QORVAN_API int qorvan_status(qorvan_handle_t handle, qorvan_status_t* status) {
    QOR_LOG_DEBUG << "qorvan_status(ctx=" << static_cast<const void*>(handle)
                  << ", status=" << static_cast<const void*>(status) << ")";
    auto* context = reinterpret_cast<qorvan::Context*>(handle);
    // Null arguments or a failed open give -1 before the printer is asked for anything.
    if (!status || !context ||
        !qorvan::guarded("qorvan_status", false, [&] { return qorvan::ensureOpen(context); }))
        return -1;
    qorvan::QorHwStatus words;
    // force is false, so the connection may answer with its stored copy when that is still fresh.
    if (!qorvan::guarded("qorvan_status", false,
                         [&] { return context->connection()->getStatus(&words, false); }))
        return -1;
    // The record is written only on success, so after -1 the caller's record keeps its earlier
    // contents.
    status->cfg = words.cfg;
    status->inf = words.inf;
    status->def = words.def;
    status->err = words.err;
    for (int i = 0; i < 4; ++i)
        status->ext[i] = words.ext[i];
    status->sessionId = words.sessionId;
    return 0;
}
