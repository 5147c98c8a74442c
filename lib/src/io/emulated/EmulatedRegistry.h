#pragma once

#include "io/emulated/EmulatedSystem.h"
#include "io/system/Registry.h"

#include <Poco/JSON/Object.h>

#include <memory>

namespace qorvan {
namespace emulated {

/// The registry of the emulated system: its "registry" section, one object
/// per view ("64", "32") mapping full key paths to their values. Texts are
/// REG_SZ values, integers REG_DWORD values. A key's subkeys are the next
/// path components of the longer key paths that begin with it.
class EmulatedRegistry : public sys::Registry {
public:
    /// system may be null: the registry is then empty.
    explicit EmulatedRegistry(std::shared_ptr<EmulatedSystem> system);

    std::unique_ptr<sys::RegistryKey> openLocalMachine(const std::u16string& path,
                                                       sys::RegistryView view) override;

private:
    Poco::JSON::Object::Ptr _views[2];
};

} // namespace emulated
} // namespace qorvan
