#include "io/emulated/EmulatedRegistry.h"

#include "io/CodeUnits.h"

#include <Poco/String.h>

#include <set>

namespace qorvan {
namespace emulated {

namespace {

using Poco::JSON::Object;

std::string trimmedPath(std::string path) {
    // Every leading and trailing backslash is removed, while doubled backslashes inside the path
    // are kept.
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    while (!path.empty() && path.front() == '\\')
        path.erase(0, 1);
    return path;
}

class EmulatedKey : public sys::RegistryKey {
public:
    EmulatedKey(Object::Ptr view, std::string path)
        : _view(std::move(view)), _path(std::move(path)) {
        // Subkey names in the order of the document's key paths, each once.
        std::set<std::string> seen;
        // The trailing backslash keeps "Abc\X" from being taken as a child of "Ab". The root uses
        // an empty prefix, so the first component of every path counts.
        const std::string prefix = _path.empty() ? std::string() : _path + "\\";
        for (const auto& entry : *_view) {
            std::string key = trimmedPath(entry.first);
            // A key path must be strictly longer than the prefix and begin with it, ignoring case.
            if (key.size() <= prefix.size() || Poco::icompare(key.substr(0, prefix.size()), prefix))
                continue;
            std::string rest = key.substr(prefix.size());
            std::string name = rest.substr(0, rest.find('\\'));
            if (!name.empty() && seen.insert(Poco::toLower(name)).second)
                _subkeys.push_back(name);
        }
    }

    bool subkeyName(uint32_t index, std::u16string& name) override {
        // An index past the end returns false, which ends the walks of the callers.
        if (index >= _subkeys.size())
            return false;
        name = fromUtf8(_subkeys[index]);
        return true;
    }

    std::unique_ptr<sys::RegistryKey> openSubkey(const std::u16string& path) override {
        std::string sub = trimmedPath(toUtf8(path));
        // An empty subpath opens the key itself.
        std::string full = _path.empty() ? sub : sub.empty() ? _path : _path + "\\" + sub;
        return open(_view, full);
    }

    bool queryValue(const std::u16string& name, sys::ValueType& type,
                    std::vector<uint8_t>& data) override {
        Object::Ptr values = valuesOf(_view, _path);
        if (!values)
            return false;
        const std::string wanted = toUtf8(name);
        for (const auto& entry : *values) {
            // The first entry whose name matches decides the result.
            if (Poco::icompare(entry.first, wanted) != 0)
                continue;
            if (entry.second.isString()) {
                type = sys::ValueType::Sz;
                data = utf16Bytes(fromUtf8(entry.second.extract<std::string>()), true);
                return true;
            }
            if (entry.second.isInteger()) {
                // Integers keep only their low 32 bits, stored little-endian. For example,
                // 0x100000005 becomes 5, which is stored as the bytes 05 00 00 00, and -1 becomes
                // FF FF FF FF.
                auto word = static_cast<uint32_t>(entry.second.convert<Poco::Int64>());
                type = sys::ValueType::Dword;
                data = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                        uint8_t(word >> 24)};
                return true;
            }
            // A name that matches a value that is neither a text nor an integer returns false, and
            // no further entries are searched.
            return false;
        }
        return false;
    }

    // A key exists when it has values or subkeys.
    static std::unique_ptr<sys::RegistryKey> open(const Object::Ptr& view,
                                                  const std::string& path) {
        if (!view)
            return nullptr;
        auto key = std::make_unique<EmulatedKey>(view, path);
        // A path that has neither a values object nor any subkeys does not exist and gives null.
        if (!valuesOf(view, path) && key->_subkeys.empty())
            return nullptr;
        return key;
    }

private:
    static Object::Ptr valuesOf(const Object::Ptr& view, const std::string& path) {
        for (const auto& entry : *view) {
            // Only an entry whose value is an object counts as the key's values.
            if (Poco::icompare(trimmedPath(entry.first), path) == 0 &&
                entry.second.type() == typeid(Object::Ptr))
                return entry.second.extract<Object::Ptr>();
        }
        return nullptr;
    }

    Object::Ptr _view;
    std::string _path;
    std::vector<std::string> _subkeys;
};

} // namespace

EmulatedRegistry::EmulatedRegistry(std::shared_ptr<EmulatedSystem> system) {
    if (!system)
        return;
    try {
        // The views are only read, so they may share the loaded document.
        const Object& document = system->root();
        // When the section is missing, both views stay null and every open fails.
        if (!document.has("registry") || !document.isObject("registry"))
            return;
        auto registry = document.getObject("registry");
        // Index 0 holds the "64" view and index 1 the "32" view, which is the same indexing
        // openLocalMachine uses.
        const char* names[2] = {"64", "32"};
        for (int i = 0; i < 2; ++i)
            if (registry->has(names[i]) && registry->isObject(names[i]))
                _views[i] = registry->getObject(names[i]);
    } catch (const std::exception&) {
    }
}

std::unique_ptr<sys::RegistryKey> EmulatedRegistry::openLocalMachine(const std::u16string& path,
                                                                     sys::RegistryView view) {
    // Any view other than Bits64 reads the "32" object.
    return EmulatedKey::open(_views[view == sys::RegistryView::Bits64 ? 0 : 1],
                             trimmedPath(toUtf8(path)));
}

} // namespace emulated
} // namespace qorvan
