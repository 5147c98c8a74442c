/*
 * Backs FakeRegistry with a tree of shared Nodes reached by backslash-separated paths. find walks
 * a path part by part, looking up children without case, and creates missing nodes when asked. The
 * setters build keys this way. openKey only looks a key up and wraps its node in a FakeKey that
 * keeps the full path, so opening a subkey goes back through the registry.
 */
#include "fakes/FakeRegistry.h"

#include "io/CodeUnits.h"

namespace qorvan {
namespace test {

namespace {

// Folds only ASCII A to Z, so names differing in the case of other letters stay distinct.
std::u16string lowered(std::u16string text) {
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::vector<std::u16string> parts(const std::u16string& path) {
    std::vector<std::u16string> result;
    std::u16string part;
    for (char16_t c : path) {
        if (c == u'\\') {
            if (!part.empty())
                result.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        result.push_back(part);
    return result;
}

class FakeKey : public sys::RegistryKey {
public:
    FakeKey(FakeRegistry& registry, std::u16string path, std::shared_ptr<FakeRegistry::Node> node)
        : _registry(registry), _path(std::move(path)), _node(std::move(node)) {}

    // index runs over children in insertion order, and an index past the end returns false, which
    // ends enumeration.
    bool subkeyName(uint32_t index, std::u16string& name) override {
        if (index >= _node->children.size())
            return false;
        name = _node->children[index]->name;
        return true;
    }
    // With an empty base path, the result starts with a backslash, which parts ignores.
    std::unique_ptr<sys::RegistryKey> openSubkey(const std::u16string& path) override {
        return _registry.openKey(_path + u"\\" + path);
    }
    bool queryValue(const std::u16string& name, sys::ValueType& type,
                    std::vector<uint8_t>& data) override {
        // Names match without case here, but values is keyed exactly. Names differing only in case
        // are therefore stored twice, and the first in map order wins.
        for (const auto& value : _node->values) {
            if (lowered(value.first) == lowered(name)) {
                type = value.second.first;
                data = value.second.second;
                return true;
            }
        }
        return false;
    }

private:
    FakeRegistry& _registry;
    std::u16string _path;
    std::shared_ptr<FakeRegistry::Node> _node;
};

} // namespace

std::shared_ptr<FakeRegistry::Node> FakeRegistry::Node::child(const std::u16string& name) const {
    for (const auto& node : children)
        if (lowered(node->name) == lowered(name))
            return node;
    return nullptr;
}

FakeRegistry::FakeRegistry() : _root(std::make_shared<Node>()) {}

std::shared_ptr<FakeRegistry::Node> FakeRegistry::find(const std::u16string& path, bool create) {
    auto node = _root;
    for (const auto& part : parts(path)) {
        auto next = node->child(part);
        if (!next) {
            if (!create)
                return nullptr;
            next = std::make_shared<Node>();
            next->name = part;
            node->children.push_back(next);
        }
        node = next;
    }
    return node;
}

void FakeRegistry::addKey(const std::u16string& path) {
    find(path, true);
}

void FakeRegistry::setText(const std::u16string& path, const std::u16string& name,
                           const std::u16string& text) {
    setRaw(path, name, sys::ValueType::Sz, utf16Bytes(text, true));
}

void FakeRegistry::setRaw(const std::u16string& path, const std::u16string& name,
                          sys::ValueType type, const std::vector<uint8_t>& data) {
    find(path, true)->values[name] = {type, data};
}

std::unique_ptr<sys::RegistryKey> FakeRegistry::openKey(const std::u16string& path) {
    auto node = find(path, false);
    if (!node)
        return nullptr;
    // Counts only successful opens, including subkeys opened through a FakeKey.
    ++_opened;
    return std::make_unique<FakeKey>(*this, path, node);
}

// The view is ignored, so every view sees the same tree.
std::unique_ptr<sys::RegistryKey> FakeRegistry::openLocalMachine(const std::u16string& path,
                                                                 sys::RegistryView) {
    return openKey(path);
}

} // namespace test
} // namespace qorvan
