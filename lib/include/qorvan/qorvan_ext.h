/* Narvo / Qorvan printer device library: extensions of the flat C interface.
 *
 * What qorvan.h lacks for tools that show a printer to people: the printer's
 * condition as a named major and minor state, its information records
 * (printer, ribbon, cleaning) and a firmware download that reports its
 * progress. The same rules hold as in qorvan.h: failures are results, -1 for
 * a rejected argument or an unusable handle; one handle is used by one
 * thread at a time. */
#ifndef QORVAN_QORVAN_EXT_H
#define QORVAN_QORVAN_EXT_H

#include "qorvan/qorvan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Major states. */
#define QORVAN_MAJOR_OFF 0
#define QORVAN_MAJOR_READY 1
#define QORVAN_MAJOR_WARNING 2
#define QORVAN_MAJOR_ERROR 3

/* The printer's condition: the major state and the minor state, by value
 * and by name (e.g. "READY" and "PRINTER_READY", "OFF" and
 * "PRINTER_OFFLINE"). Names are NUL-terminated. */
typedef struct qorvan_state {
    int32_t major;      /* QORVAN_MAJOR_* */
    int32_t minor;      /* minor state value (0 to 115) */
    char majorName[16]; /* "OFF", "READY", "WARNING" or "ERROR" */
    char minorName[64]; /* e.g. "DEF_COVER_OPEN" */
} qorvan_state_t;

/* Reads the printer's status anew and evaluates its state into *state. A
 * printer that cannot be reached is a state too: OFF, PRINTER_OFFLINE.
 * 0; -1 when the handle or state is null, or when the print service gives
 * no state for a supervised printer (*state unchanged). */
QORVAN_API int qorvan_get_state(qorvan_handle_t handle, qorvan_state_t* state);

/* Information records. */
#define QORVAN_INFO_PRINTER 1  /* model, versions, serial numbers, options */
#define QORVAN_INFO_RIBBON 2   /* the ribbon in the printer */
#define QORVAN_INFO_CLEANING 3 /* card counters and cleaning history */

/* Reads one information record and stores it as a JSON object text (UTF-8,
 * NUL-terminated, allocated with malloc) in *json; the caller releases it
 * with qorvan_free_text. The members are the record's fields under their
 * names: numbers, true/false, texts (e.g. {"model":21,"firmwareVersion":
 * "2126",...}). Without force, a printer that the print service supervises
 * is not asked: its last cached record is read. A printer that does not
 * answer gives its last cached record (the ribbon record only when the
 * printer could be reserved). A record that was never cached reads as a
 * record of zeros and empty texts, with the result 0: so does every record
 * of a supervised printer read without force before anything was cached,
 * and the printer and cleaning records of a printer that does not answer.
 * 0, or -1 for a bad argument or kind or when the record cannot be read
 * (*json set to null when json is not null). */
QORVAN_API int qorvan_get_info_json(qorvan_handle_t handle, int32_t kind, bool force, char** json);

/* Releases a text of this interface; null is allowed. */
QORVAN_API void qorvan_free_text(char* text);

/* Stages of a firmware download, in order. */
#define QORVAN_FW_SENDING 0    /* done/total: bytes of the download sent */
#define QORVAN_FW_ACCEPTED 1   /* the printer took the image; waiting for it to begin */
#define QORVAN_FW_UPDATING 2   /* the printer applies the image */
#define QORVAN_FW_RESTARTING 3 /* the printer restarts */
#define QORVAN_FW_DONE 4       /* the printer answers again */

/* Told while a firmware download runs, on the caller's thread: during
 * QORVAN_FW_SENDING with the bytes sent so far and the size of the whole
 * download command (once at 0, then after every piece of at most 4096
 * bytes; a channel that sends in one request reports 0 and then the
 * total); afterwards about four times a second with the stage, the
 * milliseconds waited and the bound of the wait (240000). */
typedef void (*qorvan_progress_fn)(void* user, int32_t stage, int64_t done, int64_t total);

/* qorvan_firmware_update with a progress callback (may be null; user is
 * passed through). Same results: 0 on success, -1 when the file cannot be
 * read, the path or handle is null, or the printer does not come back;
 * -11 when the printer cannot be reserved; else the failed download's
 * result. */
QORVAN_API int qorvan_firmware_update_progress(qorvan_handle_t handle, const char* path,
                                               qorvan_progress_fn progress, void* user);

/* The catalogue names of a model and of a brand (e.g. "Narvo100",
 * "Narvo"), copied NUL-terminated into name (cut to size - 1 characters).
 * The name's length (0 for an unknown identifier, name set to ""), or -1
 * when name is null or size is 0. */
QORVAN_API int qorvan_model_name(int32_t model, char* name, uint32_t size);
QORVAN_API int qorvan_brand_name(int32_t brand, char* name, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
