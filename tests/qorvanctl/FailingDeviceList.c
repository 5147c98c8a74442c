/* Loaded into a qorvanctl run with LD_PRELOAD: stands in for the library's
 * printer listing and fails it, as the library does when it cannot build
 * the array. Everything else comes from the library. */
#include "qorvan/qorvan.h"

#include <stddef.h>

QORVAN_API int qorvan_get_devices(qorvan_device_t** devices, ...) {
    if (devices)
        *devices = NULL;
    return -1;
}
