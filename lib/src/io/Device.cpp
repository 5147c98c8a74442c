/*
 * Plain storage for one printer's spooler data through virtual setters; the narrowed name and the
 * brand are derived on every call, so a later setModel changes brand() too.
 */
#include "io/Device.h"

#include "io/CodeUnits.h"
#include "io/ModelCatalogue.h"

namespace qorvan {

Device::~Device() = default;

void Device::setId(const std::string& id) {
    _id = id;
}

void Device::setName(const std::u16string& name) {
    _name = name;
}

void Device::setDriverName(const std::u16string& driverName) {
    _driverName = driverName;
}

void Device::setModel(int32_t model) {
    _model = model;
}

void Device::setManaged(bool managed) {
    _managed = managed;
}

void Device::setPortType(int32_t portType) {
    _portType = portType;
}

void Device::setAddress(const std::string& address) {
    _address = address;
}

std::string Device::narrowName() const {
    return narrowCodeUnits(_name);
}

int32_t Device::brand() const {
    return brandOfModel(_model);
}

} // namespace qorvan
