/*
 * Turns found devices into the flat record array given to C callers: makeDeviceArray rejects an
 * empty list or a count whose byte size would overflow, allocates through deviceArrayAllocator,
 * and fills each slot with fillDeviceRecord, which zeroes the record before copyText copies its
 * texts.
 */
#include "c/DeviceRecords.h"

#include "io/Device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace qorvan {

void* (*deviceArrayAllocator)(std::size_t size) = std::malloc;

namespace {

template <typename Char, std::size_t N, typename Text>
void copyText(Char (&field)[N], const Text& text) {
    std::fill(field, field + N, Char(0));
    // Copying at most N - 1 units keeps the last unit of the zero-filled field as the terminator:
    // a 300-character name in the 256-unit name field keeps 255 characters.
    const std::size_t count = std::min<std::size_t>(text.size(), N - 1);
    std::copy(text.begin(), text.begin() + count, field);
}

} // namespace

void fillDeviceRecord(qorvan_device_t& record, const Device& device) {
    std::memset(&record, 0, sizeof record);
    copyText(record.id, device.id());
    copyText(record.name, device.name());
    copyText(record.address, device.address());
    record.brand = device.brand();
    record.model = device.model();
    record.managed = device.managed();
    record.portType = device.portType();
}

qorvan_device_t* makeDeviceArray(const std::vector<std::shared_ptr<Device>>& devices) {
    if (devices.empty() ||
        devices.size() > std::numeric_limits<std::size_t>::max() / sizeof(qorvan_device_t))
        return nullptr;
    auto* records = static_cast<qorvan_device_t*>(
        deviceArrayAllocator(devices.size() * sizeof(qorvan_device_t)));
    if (!records)
        return nullptr;
    for (std::size_t i = 0; i < devices.size(); ++i)
        fillDeviceRecord(records[i], *devices[i]);
    return records;
}

} // namespace qorvan
