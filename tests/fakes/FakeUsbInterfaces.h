#pragma once

#include "fakes/FakeRegistry.h"
#include "io/system/UsbInterfaces.h"

#include <optional>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// In-memory SetupAPI device interfaces of one class, with the class key as
/// a FakeRegistry tree (its root is the class key).
class FakeUsbInterfaces : public sys::UsbInterfaces {
public:
    struct Interface {
        std::u16string devicePath;
        std::optional<std::u16string> service; ///< absent: no service property
        bool detailFails = false;
        std::size_t serviceBytes = 0; ///< when not 0, the service property's size
    };

    std::vector<Interface> interfaces_;
    FakeRegistry classKey;
    bool classKeyMissing = false;
    bool setFails = false;

    /// Indices whose detail was asked, in order.
    std::vector<uint32_t> visited;

    void add(const std::u16string& devicePath, const std::u16string& service) {
        interfaces_.push_back({devicePath, service});
    }

    std::unique_ptr<sys::UsbInterfaceSet> interfaces(const sys::InterfaceClass&) override;
    std::unique_ptr<sys::RegistryKey> openClassKey(const sys::InterfaceClass&) override;
};

} // namespace test
} // namespace qorvan
