/*
 * Keeps printer values in one section of a JSON store: section, then printer, then value name,
 * then a typed entry. encode and decode convert values to and from either a plain JSON form or
 * hex, and read looks a value up in the loaded document without changing it. write takes a lock
 * file, loads the store, copies only the objects on the path to each changed value, and saves the
 * new document. replaceCorrupt lets a write start over when the store's text cannot be parsed.
 */
#include "io/system/PrinterDataFile.h"

#include "core/LogStream.h"
#include "io/CodeUnits.h"
#include "io/emulated/EmulatedSystem.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Path.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qorvan {
namespace sys {

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

/// An exclusive lock on a lock file, held until destruction.
class FileLock {
public:
    // The lock file is created if absent and stays on disk. flock is tried non-blocking every 5 ms
    // until kLockTimeoutMs has passed.
    explicit FileLock(const std::string& path) {
        _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (_fd < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(PrinterDataFile::kLockTimeoutMs);
        while (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
            // EINTR and EWOULDBLOCK are retried; any other error, or reaching the deadline, gives
            // up with _fd at -1, so locked() is false.
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                ::close(_fd);
                _fd = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        _locked = true;
    }
    ~FileLock() {
        if (_fd >= 0)
            ::close(_fd); // closing releases the lock
    }
    bool locked() const { return _locked; }

private:
    int _fd = -1;
    bool _locked = false;
};

// Names only the four types that have a text name; any other type gives null and is written by
// number.
const char* typeName(ValueType type) {
    switch (type) {
    case ValueType::Sz:
        return "sz";
    case ValueType::MultiSz:
        return "multi_sz";
    case ValueType::Dword:
        return "dword";
    case ValueType::Binary:
        return "binary";
    default:
        return nullptr;
    }
}

std::optional<ValueType> typeOfName(const std::string& name) {
    for (ValueType type : {ValueType::Sz, ValueType::MultiSz, ValueType::Dword, ValueType::Binary})
        if (name == typeName(type))
            return type;
    return std::nullopt;
}

// Writes two lowercase digits per byte, high nibble first; for example, {0x0a, 0xff} gives "0aff".
std::string hexOf(const std::vector<uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : data) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

std::optional<std::vector<uint8_t>> bytesOfHex(const std::string& hex) {
    // An odd length or any non-hex character rejects the whole string; both cases of a-f are
    // accepted.
    if (hex.size() % 2)
        return std::nullopt;
    std::vector<uint8_t> data;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            char c = hex[j];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        data.push_back(static_cast<uint8_t>(value));
    }
    return data;
}

// The plain JSON form of a value, or empty when it has none that gives the
// same bytes back.
Poco::Dynamic::Var plainForm(const StoredValue& value) {
    const auto& data = value.data;
    // A four-byte Dword is read little-endian, so bytes 01 00 00 00 give 1. A Dword of any other
    // length falls through to the hex form.
    if (value.type == ValueType::Dword && data.size() == 4)
        return static_cast<Poco::UInt32>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                         (uint32_t(data[3]) << 24));
    // An odd byte count is not a whole number of UTF-16 units, so only the hex form keeps it.
    if (data.size() % 2)
        return {};
    std::u16string units = utf16FromBytes(data.data(), data.size());
    if (value.type == ValueType::Sz) {
        // Sz has a plain form only with exactly one NUL, at the end. Units "AB\0" give "AB", while
        // "A\0B\0" or an unterminated string keep the hex form.
        if (units.empty() || units.back() != 0 || units.find(u'\0') != units.size() - 1)
            return {};
        units.pop_back();
        std::string text = toUtf8(units);
        // The text is used only if the same fromUtf8 that decode calls gives the units back
        // exactly; otherwise hex keeps the bytes.
        if (fromUtf8(text) != units)
            return {};
        return text;
    }
    if (value.type == ValueType::MultiSz) {
        // Each part ends at its NUL: "A\0B\0\0" gives ["A", "B", ""], empty data gives []. Data
        // that does not end in NUL keeps the hex form.
        if (!units.empty() && units.back() != 0)
            return {};
        Array::Ptr list = new Array;
        std::size_t start = 0;
        while (start < units.size()) {
            std::size_t end = units.find(u'\0', start);
            std::u16string part = units.substr(start, end - start);
            std::string text = toUtf8(part);
            if (fromUtf8(text) != part)
                return {};
            list->add(text);
            start = end + 1;
        }
        return list;
    }
    return {};
}

/// A copy of member name of object (a new object when it is none), put in
/// its place: the rest of object is shared, not copied.
Object::Ptr copiedMember(Object::Ptr object, const std::string& name) {
    Object::Ptr member = object->has(name) && object->isObject(name)
                             ? new Object(*object->getObject(name))
                             : new Object;
    object->set(name, member);
    return member;
}

// Returns the member in place, not a copy. With create false, a missing or non-object member gives
// null; with true, a new empty object replaces it.
Object::Ptr memberObject(Object::Ptr object, const std::string& name, bool create) {
    if (object->has(name) && object->isObject(name))
        return object->getObject(name);
    if (!create)
        return nullptr;
    Object::Ptr member = new Object;
    object->set(name, member);
    return member;
}

} // namespace

PrinterDataFile::PrinterDataFile(std::string path, std::string section, bool replaceCorrupt)
    : _path(std::move(path)), _section(std::move(section)), _replaceCorrupt(replaceCorrupt) {}

Poco::Dynamic::Var PrinterDataFile::encode(const StoredValue& value) {
    Object::Ptr json = new Object;
    const char* name = typeName(value.type);
    // A type without a name is written as its decimal number, which decode reads back.
    json->set("type", name ? std::string(name) : std::to_string(uint32_t(value.type)));
    Poco::Dynamic::Var plain = plainForm(value);
    if (!plain.isEmpty())
        json->set("value", plain);
    else
        json->set("data", hexOf(value.data));
    return json;
}

std::optional<StoredValue> PrinterDataFile::decode(const Poco::Dynamic::Var& json) {
    try {
        if (json.type() != typeid(Object::Ptr))
            return std::nullopt;
        auto object = json.extract<Object::Ptr>();
        if (!object->has("type") || !object->get("type").isString())
            return std::nullopt;
        StoredValue value;
        const std::string name = object->getValue<std::string>("type");
        auto type = typeOfName(name);
        if (!type) {
            // Other registry types are kept by number.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
                name.size() > 9)
                return std::nullopt;
            type = static_cast<ValueType>(std::stoul(name));
        }
        value.type = *type;
        if (object->has("data")) {
            if (!object->get("data").isString())
                return std::nullopt;
            auto data = bytesOfHex(object->getValue<std::string>("data"));
            if (!data)
                return std::nullopt;
            value.data = std::move(*data);
            return value;
        }
        if (!object->has("value"))
            return std::nullopt;
        Poco::Dynamic::Var plain = object->get("value");
        // A numbered type must come with data. A plain value is read only for Sz, MultiSz and
        // Dword, so a Binary given a value is rejected.
        switch (value.type) {
        case ValueType::Sz:
            if (!plain.isString())
                return std::nullopt;
            value.data = utf16Bytes(fromUtf8(plain.extract<std::string>()), true);
            return value;
        case ValueType::MultiSz: {
            if (plain.type() != typeid(Array::Ptr))
                return std::nullopt;
            for (const auto& part : *plain.extract<Array::Ptr>()) {
                if (!part.isString())
                    return std::nullopt;
                auto bytes = utf16Bytes(fromUtf8(part.extract<std::string>()), true);
                value.data.insert(value.data.end(), bytes.begin(), bytes.end());
            }
            return value;
        }
        case ValueType::Dword: {
            if (!plain.isInteger())
                return std::nullopt;
            Poco::Int64 number = plain.convert<Poco::Int64>();
            // Signed and unsigned 32-bit numbers are both accepted; -1 is stored as bytes ff ff ff
            // ff, the same as 4294967295.
            if (number < INT32_MIN || number > UINT32_MAX)
                return std::nullopt;
            uint32_t word = static_cast<uint32_t>(number);
            value.data = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                          uint8_t(word >> 24)};
            return value;
        }
        default:
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<StoredValue> PrinterDataFile::read(const std::string& printer,
                                                 const std::string& name) const {
    // A store that does not exist yet answers nothing without logging; only a store that exists
    // and fails to load is logged.
    if (::access(_path.c_str(), F_OK) != 0)
        return std::nullopt;
    std::string error;
    auto system = emulated::EmulatedSystem::load(_path, &error);
    if (!system) {
        QOR_LOG_ERROR << "printer data: can't read " << _path << ": " << error;
        return std::nullopt;
    }
    try {
        // Read in place: the parse may be shared, and nothing here changes it.
        const Object& document = system->root();
        if (!document.has(_section) || !document.isObject(_section))
            return std::nullopt;
        auto values = memberObject(document.getObject(_section), printer, false);
        if (!values || !values->has(name))
            return std::nullopt;
        return decode(values->get(name));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool PrinterDataFile::write(const std::string& printer, const std::string& name,
                            const StoredValue& value) const {
    return write(std::vector<Entry>{{printer, name, value}});
}

bool PrinterDataFile::write(const std::vector<Entry>& entries) const {
    // The lock file beside the store makes writers take turns, so another writer's load, change
    // and save cannot interleave with this one; read takes no lock.
    FileLock lock(_path + ".lock");
    if (!lock.locked()) {
        QOR_LOG_ERROR << "printer data: can't lock " << _path << ".lock: " << std::strerror(errno);
        return false;
    }
    // The loaded document may be shared with readers and is never changed:
    // only the objects on the way to the value are copied, the rest is
    // shared with it (a full copy of the file for every value written
    // made listing a fleet of new printers slow).
    Object::Ptr document;
    if (::access(_path.c_str(), F_OK) == 0) {
        std::string error;
        bool unreadable = false;
        // unreadable separates a file that could not be read from one whose text failed to parse;
        // only a parse failure may be replaced.
        auto system = emulated::EmulatedSystem::load(_path, &error, &unreadable);
        if (system) {
            // Copies only the root. copiedMember then copies the section and each touched printer
            // object, so the loaded objects stay unchanged.
            document = new Object(system->root());
        } else if (_replaceCorrupt && !unreadable) {
            // Only a store whose text is broken starts anew: one that cannot
            // be read now (no read right, an I/O error) still holds the other
            // printers' data.
            QOR_LOG_ERROR << "printer data: " << error << "; the store starts anew";
        } else {
            QOR_LOG_ERROR << "printer data: can't update " << _path << ": " << error;
            return false;
        }
    }
    // A missing store, or a corrupt one being replaced, starts from an empty document.
    if (!document)
        document = new Object;
    try {
        auto section = copiedMember(document, _section);
        // Each entry copies its printer's object again. For two entries of one printer, the second
        // copy already holds the first value, so both are kept; a repeated name keeps the last
        // value.
        for (const auto& entry : entries)
            copiedMember(section, entry.printer)->set(entry.name, encode(entry.value));
    } catch (const std::exception& e) {
        QOR_LOG_ERROR << "printer data: can't update " << _path << ": " << e.what();
        return false;
    }
    std::string error;
    if (!emulated::EmulatedSystem::saveSharedDocument(_path, document, &error)) {
        QOR_LOG_ERROR << "printer data: " << error;
        return false;
    }
    return true;
}

bool PrinterDataFile::writable() const {
    // A bare file name has an empty parent, which is taken as the current directory.
    std::string directory = Poco::Path(_path).parent().toString();
    if (directory.empty())
        directory = ".";
    // True when the directory is writable and the file is either absent or itself writable. It
    // takes no lock and does not check that the text parses.
    return ::access(directory.c_str(), W_OK) == 0 &&
           (::access(_path.c_str(), F_OK) != 0 || ::access(_path.c_str(), W_OK) == 0);
}

} // namespace sys
} // namespace qorvan
