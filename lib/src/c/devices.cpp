/*
 * Lists the maker's printers for C callers. qorvan_get_devices reads the zero-ended model filter
 * from its variable arguments, asks getDevices, and hands back a malloc'ed array built by
 * makeDeviceArray; qorvan_free_devices releases that array with std::free.
 */
#include "qorvan/qorvan.h"

#include "c/DeviceRecords.h"
#include "c/Guarded.h"
#include "core/LogStream.h"
#include "io/Devices.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

extern "C" QORVAN_API int qorvan_get_devices(qorvan_device_t** devices, ...) {
    QOR_LOG_DEBUG << "qorvan_get_devices(devices=" << static_cast<const void*>(devices) << ")";
    if (!devices)
        return -1;

    std::vector<int32_t> models;
    va_list args;
    va_start(args, devices);
    // Each variadic argument is read as int32_t up to the first 0: qorvan_get_devices(&d, 21, 0)
    // filters to model 21, qorvan_get_devices(&d, 0) lists every printer.
    for (int32_t model = va_arg(args, int32_t); model != 0; model = va_arg(args, int32_t))
        models.push_back(model);
    va_end(args);

    *devices = nullptr;
    return qorvan::guarded("qorvan_get_devices", -1, [&] {
        const std::vector<std::shared_ptr<qorvan::Device>> found = qorvan::getDevices(models);
        if (found.empty())
            return 0;
        qorvan_device_t* records = qorvan::makeDeviceArray(found);
        if (!records) {
            QOR_LOG_ERROR << "qorvan_get_devices: can't alloc "
                          << static_cast<unsigned long>(found.size()) << " device records";
            return -1;
        }
        *devices = records;
        return static_cast<int>(found.size());
    });
}

extern "C" QORVAN_API void qorvan_free_devices(qorvan_device_t* devices) {
    if (devices)
        std::free(devices);
}
