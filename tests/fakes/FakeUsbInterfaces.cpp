/*
 * Presents FakeUsbInterfaces' vector as an interface set through FakeSet. FakeSet reads its
 * owner's fields live, so interfaces added after the set was made are seen. setFails and
 * classKeyMissing make the two entry points return null; otherwise the class key is classKey's
 * root.
 */
#include "fakes/FakeUsbInterfaces.h"

#include "io/CodeUnits.h"

namespace qorvan {
namespace test {

namespace {

class FakeSet : public sys::UsbInterfaceSet {
public:
    explicit FakeSet(FakeUsbInterfaces& owner) : _owner(owner) {}

    bool exists(uint32_t index) override { return index < _owner.interfaces_.size(); }

    bool devicePath(uint32_t index, std::u16string& path) override {
        // The index is recorded before the bounds check and before detailFails, so failed lookups
        // still appear in visited.
        _owner.visited.push_back(index);
        const auto& item = _owner.interfaces_.at(index);
        if (item.detailFails)
            return false;
        path = item.devicePath;
        return true;
    }

    bool serviceName(uint32_t index, std::vector<uint8_t>& data) override {
        const auto& item = _owner.interfaces_.at(index);
        if (!item.service)
            return false;
        data = utf16Bytes(*item.service, true);
        // resize pads with zeros or truncates the encoded bytes to exactly serviceBytes.
        if (item.serviceBytes)
            data.resize(item.serviceBytes, 0);
        return true;
    }

private:
    FakeUsbInterfaces& _owner;
};

} // namespace

std::unique_ptr<sys::UsbInterfaceSet> FakeUsbInterfaces::interfaces(const sys::InterfaceClass&) {
    if (setFails)
        return nullptr;
    return std::make_unique<FakeSet>(*this);
}

std::unique_ptr<sys::RegistryKey> FakeUsbInterfaces::openClassKey(const sys::InterfaceClass&) {
    if (classKeyMissing)
        return nullptr;
    return classKey.openKey(u"");
}

} // namespace test
} // namespace qorvan
