/* Narvo / Qorvan printer device library: the flat C interface.
 *
 * An application lists the maker's printers with qorvan_get_devices, opens
 * one by the name of its record with qorvan_open, exchanges commands with
 * qorvan_command, reads its status words with qorvan_status, sends a
 * firmware image with qorvan_firmware_update and closes it with qorvan_close.
 * Failures are results: -1 (or a null handle) for a rejected argument or an
 * unusable handle, the exchange's own negative codes otherwise. */
#ifndef QORVAN_QORVAN_H
#define QORVAN_QORVAN_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(_WIN32)
#if defined(QORVAN_BUILDING)
#define QORVAN_API __declspec(dllexport)
#else
#define QORVAN_API __declspec(dllimport)
#endif
#else
#define QORVAN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes besides byte counts. */
#define QORVAN_ERROR (-1)             /* general failure, rejected argument */
#define QORVAN_ERROR_RESERVED (-10)   /* the printer is held by another session */
#define QORVAN_ERROR_NO_SESSION (-11) /* the printer could not be reserved */

/* Port types of a device record. */
#define QORVAN_PORT_UNKNOWN 0
#define QORVAN_PORT_NETWORK 1
#define QORVAN_PORT_USB 2
#define QORVAN_PORT_LOCAL 3

/* Bit of qorvan_status_t.cfg set when the printer has an LCD panel. */
#define QORVAN_CFG_LCD 0x00000200u

/* One printer known to the system. Text fields are cut to their capacity
 * less one character, always NUL-terminated and zero-filled behind. */
typedef struct qorvan_device {
    char id[128];       /* printer identifier (40 hexadecimal digits) */
    char16_t name[256]; /* printer (queue) name, the name qorvan_open takes */
    char address[512];  /* printer address; for a spooler printer its port */
    int32_t brand;      /* brand identifier, 0 when unknown */
    int32_t model;      /* model identifier */
    bool managed;       /* the printer's managed flag */
    int32_t portType;   /* QORVAN_PORT_* */
} qorvan_device_t;

/* The printer's status words, copied from the library's status record. */
typedef struct qorvan_status {
    uint32_t cfg;       /* configuration bits (QORVAN_CFG_LCD, ...) */
    uint32_t inf;       /* information bits */
    uint32_t def;       /* defect and warning bits */
    uint32_t err;       /* error bits */
    uint32_t ext[4];    /* extension words, in order */
    uint16_t sessionId; /* session held on the printer, 0 = none */
} qorvan_status_t;

/* An open printer; opaque to the application. */
typedef struct qorvan_context* qorvan_handle_t;

/* Lists the maker's printers. The model identifiers that follow devices,
 * ended by 0, filter the list (none: every printer). Stores a malloc'ed
 * array in *devices (null when there is no printer) and returns the number
 * of records, or -1 when devices is null or the array cannot be allocated. */
QORVAN_API int qorvan_get_devices(qorvan_device_t** devices, ...);

/* Releases an array of qorvan_get_devices; null is allowed. */
QORVAN_API void qorvan_free_devices(qorvan_device_t* devices);

/* Opens the printer of exactly that name (UTF-16, NUL-terminated); with
 * supervised, through the print service. Null when the printer is unknown,
 * of an unsupported model, or the name is null. The channel is opened on
 * first use. */
QORVAN_API qorvan_handle_t qorvan_open(const char16_t* name, bool supervised);

/* Closes a handle of qorvan_open; null is allowed. */
QORVAN_API void qorvan_close(qorvan_handle_t handle);

/* Sends one command (commandLength bytes, no framing) and copies the reply
 * text, NUL-terminated, into reply. Returns the reply length (0 when the
 * printer did not answer in time), -1 for a bad argument or a channel that
 * cannot be opened, -10 when another session holds the printer, or another
 * negative transport code. */
QORVAN_API int qorvan_command(qorvan_handle_t handle, const char* command, uint32_t commandLength,
                              char* reply, uint32_t replySize);

/* Fills *status with the printer's status words (read anew when the last
 * copy is older than 250 ms). 0, or -1 with *status unchanged. */
QORVAN_API int qorvan_status(qorvan_handle_t handle, qorvan_status_t* status);

/* Downloads the firmware image file at path and waits until the printer has
 * restarted (up to 240 s). 0 on success; -1 when the file cannot be read or
 * the printer does not come back; -11 when the printer cannot be reserved;
 * otherwise the failed download's result (a refusal text's length or a
 * negative transport code). */
QORVAN_API int qorvan_firmware_update(qorvan_handle_t handle, const char* path);

/* Sets the library log level: 0 trace, 1 debug, 2 information, 3 warning,
 * 4 error, anything else fatal only. */
QORVAN_API void qorvan_log_set_level(uint32_t level);

/* Sends the library log to the file at path (rotated at 30 MB), or to the
 * console when path is null. */
QORVAN_API void qorvan_log_set_path(const char* path);

#ifdef __cplusplus
}
#endif

#endif
