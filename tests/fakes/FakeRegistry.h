#pragma once

#include "io/system/Registry.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// An in-memory registry tree. Key paths are compared without case; subkeys
/// are enumerated in the order they were added. Values are raw bytes.
class FakeRegistry : public sys::Registry {
public:
    FakeRegistry();

    /// Creates the key and its missing parents.
    void addKey(const std::u16string& path);
    /// A REG_SZ value (the key is created).
    void setText(const std::u16string& path, const std::u16string& name,
                 const std::u16string& text);
    void setRaw(const std::u16string& path, const std::u16string& name, sys::ValueType type,
                const std::vector<uint8_t>& data);

    std::unique_ptr<sys::RegistryKey> openLocalMachine(const std::u16string& path,
                                                       sys::RegistryView view) override;

    /// The key at a path of this tree; null when absent.
    std::unique_ptr<sys::RegistryKey> openKey(const std::u16string& path);

    /// Number of keys opened so far.
    int opened() const { return _opened; }

    struct Node {
        std::u16string name;
        std::vector<std::shared_ptr<Node>> children;
        std::map<std::u16string, std::pair<sys::ValueType, std::vector<uint8_t>>> values;
        std::shared_ptr<Node> child(const std::u16string& name) const;
    };

private:
    std::shared_ptr<Node> find(const std::u16string& path, bool create);

    std::shared_ptr<Node> _root;
    int _opened = 0;
};

} // namespace test
} // namespace qorvan
