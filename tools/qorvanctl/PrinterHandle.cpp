/*
 * Finds a listed printer by its name or identifier, opens it with the UTF-16 name the library
 * listed, and closes it when the handle is destroyed.
 */
#include "PrinterHandle.h"

#include "c/Utf16Text.h"

#include <Poco/String.h>

#include <cstring>

namespace {

/// The device's name up to its terminator, within the record's field.
std::u16string unitsOf(const qorvan_device_t& device) {
    const std::size_t capacity = sizeof device.name / sizeof device.name[0];
    std::size_t length = 0;
    // Stops at the first zero unit or at the field's end, so a name without a terminator stays
    // within the record.
    while (length < capacity && device.name[length])
        ++length;
    return std::u16string(device.name, length);
}

} // namespace

std::string PrinterHandle::nameOf(const qorvan_device_t& device) {
    return qorvan::utf8FromUtf16(unitsOf(device));
}

PrinterHandle::~PrinterHandle() {
    if (_handle)
        qorvan_close(_handle);
}

PrinterHandle::Result PrinterHandle::open(const std::string& printer, bool supervised) {
    qorvan_device_t* devices = nullptr;
    const int count = qorvan_get_devices(&devices, 0);
    if (count < 0)
        return ListFailed;
    std::u16string name;
    bool found = false;
    // Every device is tried by exact UTF-8 name first; identifiers are compared only when no name
    // matched.
    for (int i = 0; i < count && !found; ++i) {
        if (nameOf(devices[i]) == printer) {
            name = unitsOf(devices[i]);
            found = true;
        }
    }
    for (int i = 0; i < count && !found; ++i) {
        const std::string id(devices[i].id, strnlen(devices[i].id, sizeof devices[i].id));
        // Empty identifiers are skipped, so an empty argument cannot match one.
        if (!id.empty() && Poco::icompare(id, printer) == 0) {
            name = unitsOf(devices[i]);
            found = true;
        }
    }
    // The matching UTF-16 name was copied, so the list can be freed before opening.
    qorvan_free_devices(devices);
    if (!found)
        return NotFound;
    _name = qorvan::utf8FromUtf16(name);
    // _name is set even when the open fails, so error messages can show it.
    _handle = qorvan_open(name.c_str(), supervised);
    return _handle ? Opened : OpenFailed;
}
