#include "PrinterHandle.h"

#include <Poco/String.h>
#include <Poco/UnicodeConverter.h>

#include <cstring>

namespace {

std::string utf8Name(const char16_t* name) {
    std::size_t length = 0;
    while (length < 256 && name[length])
        ++length;
    Poco::UTF16String units;
    for (std::size_t i = 0; i < length; ++i)
        units.push_back(static_cast<Poco::UTF16Char>(name[i]));
    std::string text;
    Poco::UnicodeConverter::convert(units, text);
    return text;
}

} // namespace

PrinterHandle::~PrinterHandle() {
    if (_handle)
        qorvan_close(_handle);
}

PrinterHandle::Result PrinterHandle::open(const std::string& printer, bool supervised) {
    qorvan_device_t* devices = nullptr;
    const int count = qorvan_get_devices(&devices, 0);
    std::u16string name;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        if (utf8Name(devices[i].name) == printer) {
            name.assign(devices[i].name);
            found = true;
        }
    }
    for (int i = 0; i < count && !found; ++i) {
        const std::string id(devices[i].id, strnlen(devices[i].id, sizeof devices[i].id));
        if (!id.empty() && Poco::icompare(id, printer) == 0) {
            name.assign(devices[i].name);
            found = true;
        }
    }
    qorvan_free_devices(devices);
    if (!found)
        return NotFound;
    _name = utf8Name(name.c_str());
    _handle = qorvan_open(name.c_str(), supervised);
    return _handle ? Opened : OpenFailed;
}
