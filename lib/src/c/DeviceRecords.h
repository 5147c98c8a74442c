#pragma once

#include "qorvan/qorvan.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace qorvan {

class Device;

/// Allocates the device array handed to the caller of qorvan_get_devices;
/// std::malloc, replaceable by tests to force an allocation failure.
extern void* (*deviceArrayAllocator)(std::size_t size);

/// Fills one record from a device: texts cut to their capacity less one,
/// NUL-terminated, zero-filled behind.
void fillDeviceRecord(qorvan_device_t& record, const Device& device);

/// A malloc'ed array of one record per device, or null when it cannot be
/// allocated (or there is no device).
qorvan_device_t* makeDeviceArray(const std::vector<std::shared_ptr<Device>>& devices);

} // namespace qorvan
