/*
 * Loads a JSON document that describes an emulated system from a file, answers registry lookups
 * from it, and writes documents back to disk atomically. load reads the raw bytes with system
 * calls and asks a process-wide parse cache, keyed by path, whether that exact text was parsed
 * before; only on a miss does it parse, and it then stores the result. saveSharedDocument writes a
 * document and seeds the same cache with the written text and the caller's object, so the next
 * load of that file returns it without parsing. Parsed objects are shared between threads through
 * shared_ptr, so root() gives out the shared tree while document() returns a deep copy for callers
 * that need to change it.
 */
#include "io/emulated/EmulatedSystem.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvan {
namespace emulated {

namespace {

// Returns null when the object is null, lacks the member, or the member is not an object, so
// registryString can chain lookups without checks: with no "registry" member both lookups give
// null and the value is nullopt.
Poco::JSON::Object::Ptr objectMember(const Poco::JSON::Object::Ptr& object,
                                     const std::string& name) {
    if (!object || !object->has(name) || !object->isObject(name))
        return nullptr;
    return object->getObject(name);
}

// Deep copy through text: the document is small.
Poco::JSON::Object::Ptr copyOf(const Poco::JSON::Object::Ptr& object) {
    std::ostringstream text;
    // Stringifying and parsing again yields a tree that shares no nodes with the original, so
    // changes to the copy cannot reach the cached parse that other threads read.
    object->stringify(text);
    Poco::JSON::Parser parser;
    return parser.parse(text.str()).extract<Poco::JSON::Object::Ptr>();
}

// The last parse of each file, kept with the text it came from. Many threads
// read the same file again and again while it rarely changes (every printer
// value read and every listing loads it); a parse is reused only for the very
// same text, so a change is always seen, however close in time.
struct Parsed {
    // The exact file content this parse came from; comparing it is the only freshness check, with
    // no file times involved.
    std::string text;
    std::shared_ptr<EmulatedSystem> system;
};

// Keeps one immutable Parsed per path behind a mutex; readers copy the shared_ptr under the lock
// and do the costly text comparison outside it.
class ParseCache {
public:
    std::shared_ptr<EmulatedSystem> find(const std::string& path, const std::string& text) {
        std::shared_ptr<const Parsed> entry;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto it = _entries.find(path);
            if (it == _entries.end())
                return nullptr;
            entry = it->second;
        }
        // The entry is const and kept alive by the local shared_ptr, so this comparison needs no
        // lock even if keep replaces the entry meanwhile.
        return entry->text == text ? entry->system : nullptr;
    }

    void keep(const std::string& path, std::string text, std::shared_ptr<EmulatedSystem> system) {
        // The entry is built before the lock is taken, which keeps the locked section to the map
        // update.
        auto entry = std::make_shared<const Parsed>(Parsed{std::move(text), std::move(system)});
        std::lock_guard<std::mutex> lock(_mutex);
        // A process reads few such files; tests make many, so the cache stays small.
        if (_entries.size() >= kMaxFiles && !_entries.count(path))
            _entries.clear();
        // With 8 paths held, a ninth path clears every entry first instead of evicting one; a path
        // that is already held is replaced in place and the others stay.
        _entries[path] = std::move(entry);
    }

private:
    static constexpr std::size_t kMaxFiles = 8;
    std::mutex _mutex;
    std::map<std::string, std::shared_ptr<const Parsed>> _entries;
};

// A function-local static, initialised once on first use even when threads race, and shared by
// every load and save in the process.
ParseCache& parseCache() {
    static ParseCache cache;
    return cache;
}

} // namespace

EmulatedSystem::EmulatedSystem(std::string path, Poco::JSON::Object::Ptr document)
    : _path(std::move(path)), _document(std::move(document)) {}

// An unset variable and an empty one are treated alike and both give nullopt.
std::optional<std::string> EmulatedSystem::configuredPath() {
    const char* path = std::getenv("QORVAN_SYSTEM");
    if (!path || !*path)
        return std::nullopt;
    return std::string(path);
}

std::shared_ptr<EmulatedSystem> EmulatedSystem::load(const std::string& path, std::string* error,
                                                     bool* unreadable) {
    // Reset first, so it stays false on success and on a parse failure, and only the open and read
    // failures below set it.
    if (unreadable)
        *unreadable = false;
    // Read with plain system calls: the file is read again and again (every
    // printer value read loads it), mostly to find the text unchanged.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        if (unreadable)
            *unreadable = true;
        return nullptr;
    }
    std::string content;
    struct stat st {};
    // The size only reserves memory; the loop reads until end of file, so a wrong or zero st_size
    // still yields the whole content.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    bool bad = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than being taken for an error or for
        // end of file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            bad = true;
        // Zero bytes ends the loop at end of file; a negative count ends it after marking the read
        // bad.
        if (n <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (bad) {
        if (error)
            *error = "cannot read " + path;
        if (unreadable)
            *unreadable = true;
        return nullptr;
    }
    // The cache is consulted only after a full read: unchanged text returns the same shared
    // object, while any changed byte misses and is parsed anew.
    if (auto cached = parseCache().find(path, content))
        return cached;
    try {
        Poco::JSON::Parser parser;
        Poco::Dynamic::Var parsed = parser.parse(content);
        // Valid JSON that is an array or a scalar is rejected here, with unreadable left false
        // because the file itself was read.
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) {
            if (error)
                *error = path + ": the document is not a JSON object";
            return nullptr;
        }
        // The constructor is private, so std::make_shared cannot reach it and plain new is used.
        std::shared_ptr<EmulatedSystem> system(
            new EmulatedSystem(path, parsed.extract<Poco::JSON::Object::Ptr>()));
        parseCache().keep(path, std::move(content), system);
        return system;
    } catch (const Poco::Exception& e) {
        if (error)
            *error = path + ": " + e.displayText();
    } catch (const std::exception& e) {
        if (error)
            *error = path + ": " + e.what();
    }
    // Reached only through one of the catch blocks; unreadable stays false, so a caller sees a bad
    // document rather than a bad file.
    return nullptr;
}

// An unset variable returns null without touching error, which tells the caller that nothing was
// configured rather than that a load failed.
std::shared_ptr<EmulatedSystem> EmulatedSystem::fromEnvironment(std::string* error) {
    auto path = configuredPath();
    if (!path)
        return nullptr;
    return load(*path, error);
}

Poco::JSON::Object::Ptr EmulatedSystem::document() const {
    return copyOf(_document);
}

const Poco::JSON::Object& EmulatedSystem::root() const {
    return *_document;
}

// Walks registry, then "64" or "32", then the key, then the value. Key and value names match
// case-insensitively, so "SOFTWARE\\x" finds "Software\\X". Only strings and numbers convert, so
// 42 gives "42"; booleans, arrays and objects give nullopt.
std::optional<std::string> EmulatedSystem::registryString(RegistryView view, const std::string& key,
                                                          const std::string& value) const {
    auto registry = objectMember(_document, "registry");
    auto keys = objectMember(registry, view == RegistryView::Bits64 ? "64" : "32");
    if (!keys)
        return std::nullopt;
    for (const auto& entry : *keys) {
        if (Poco::icompare(entry.first, key) != 0)
            continue;
        if (entry.second.type() != typeid(Poco::JSON::Object::Ptr))
            return std::nullopt;
        auto values = entry.second.extract<Poco::JSON::Object::Ptr>();
        for (const auto& v : *values) {
            if (Poco::icompare(v.first, value) != 0)
                continue;
            if (v.second.isString() || v.second.isNumeric())
                return v.second.convert<std::string>();
            return std::nullopt;
        }
        // The first key that matches case-insensitively decides the result, even if another member
        // differing only in case holds the value.
        return std::nullopt;
    }
    return std::nullopt;
}

// Leaves the cache alone: the next load reads the new text, misses the cache because the text
// differs, and parses it.
bool EmulatedSystem::saveDocument(const std::string& path, const Poco::JSON::Object::Ptr& document,
                                  std::string* error) {
    return saveText(path, textOf(document), error);
}

// The cache is seeded only after a successful write, and the caller's document itself becomes the
// shared parse.
bool EmulatedSystem::saveSharedDocument(const std::string& path,
                                        const Poco::JSON::Object::Ptr& document,
                                        std::string* error) {
    std::string data = textOf(document);
    if (!saveText(path, data, error))
        return false;
    std::shared_ptr<EmulatedSystem> system(new EmulatedSystem(path, document));
    parseCache().keep(path, std::move(data), std::move(system));
    return true;
}

// Indents by 2 and adds a trailing newline; saveSharedDocument writes and caches this same string,
// so a later load reads identical bytes and hits the cache.
std::string EmulatedSystem::textOf(const Poco::JSON::Object::Ptr& document) {
    std::ostringstream text;
    document->stringify(text, 2);
    return text.str() + "\n";
}

// The temporary file sits beside the target, so rename stays on one filesystem and replaces the
// file in a single step.
bool EmulatedSystem::saveText(const std::string& path, const std::string& data,
                              std::string* error) {
    std::string temp = path + ".XXXXXX";
    // mkstemp rewrites the XXXXXX in place, which is why it gets a writable pointer into temp.
    int fd = ::mkstemp(&temp[0]);
    if (fd < 0) {
        if (error)
            *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    // Partial writes continue from where they stopped; an error or a zero-byte write stops the
    // loop, and then done < size makes the save fail.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600; the system file is readable like its original.
    ::fchmod(fd, 0644);
    // fsync runs only when every byte was written, so an incomplete file is never synced and
    // renamed.
    bool ok = done == data.size() && ::fsync(fd) == 0;
    // close always runs, and a failed close also fails the save.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts only once the directory is on the disk too.
    const std::size_t slash = path.rfind('/');
    // The parent of the path: "sys.json" gives ".", "/sys.json" gives "/", and "/tmp/a/sys.json"
    // gives "/tmp/a".
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return true; // a directory that cannot be read cannot be synced either
    // A failed directory sync returns false even though the rename has already replaced the file.
    ok = ::fsync(dir) == 0;
    if (!ok && error)
        *error = "cannot sync the directory of " + path + ": " + std::strerror(errno);
    ::close(dir);
    return ok;
}

} // namespace emulated
} // namespace qorvan
