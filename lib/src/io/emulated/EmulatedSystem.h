#pragma once

#include <Poco/JSON/Object.h>

#include <memory>
#include <optional>
#include <string>

namespace qorvan {
namespace emulated {

/// The emulated system: a JSON file, named by the environment variable
/// QORVAN_SYSTEM, that stands for the operating system's spooler, registry
/// and USB devices in tests and the demo. Its format is documented in the
/// README ("The emulated system").
///
/// This reader is shared by the library and the tool; it never throws.
class EmulatedSystem {
public:
    enum class RegistryView { Bits64, Bits32 };

    /// The file named by QORVAN_SYSTEM, or null when the variable is unset or empty.
    static std::optional<std::string> configuredPath();

    /// Reads and parses the file. On failure returns null and sets error;
    /// unreadable, when given, tells a file that could not be opened or read
    /// apart from one whose text is not a usable document.
    /// Loads of unchanged text share one parse (the object is never changed).
    static std::shared_ptr<EmulatedSystem> load(const std::string& path, std::string* error,
                                                bool* unreadable = nullptr);

    /// The file named by QORVAN_SYSTEM, loaded now (null when unset or unreadable).
    static std::shared_ptr<EmulatedSystem> fromEnvironment(std::string* error);

    const std::string& path() const { return _path; }

    /// The whole document (a deep copy: callers may change it freely).
    Poco::JSON::Object::Ptr document() const;

    /// The whole document without a copy, for reading only: it may be shared
    /// with other threads, so it must not be changed, nor anything got from it.
    const Poco::JSON::Object& root() const;

    /// A registry value as text: strings as they are, numbers in decimal.
    /// Key paths are compared without regard to case, as in the registry.
    std::optional<std::string> registryString(RegistryView view, const std::string& key,
                                              const std::string& value) const;

    /// Writes the document to the file atomically and durably (a temporary
    /// file synced and renamed over it, then the directory synced). Returns
    /// false and sets error on failure.
    static bool saveDocument(const std::string& path, const Poco::JSON::Object::Ptr& document,
                             std::string* error);

    /// saveDocument, after which loads of the new text share document as
    /// their parse (no parse of what was just written): neither document nor
    /// anything in it may be changed afterwards.
    static bool saveSharedDocument(const std::string& path, const Poco::JSON::Object::Ptr& document,
                                   std::string* error);

private:
    EmulatedSystem(std::string path, Poco::JSON::Object::Ptr document);

    static std::string textOf(const Poco::JSON::Object::Ptr& document);
    static bool saveText(const std::string& path, const std::string& data, std::string* error);

    std::string _path;
    Poco::JSON::Object::Ptr _document;
};

} // namespace emulated
} // namespace qorvan
