/* Narvo / Qorvan printer device library: the flat C interface. */
#ifndef QORVAN_QORVAN_H
#define QORVAN_QORVAN_H

#include <stdint.h>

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
