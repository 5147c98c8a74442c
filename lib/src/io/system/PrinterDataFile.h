#pragma once

#include "io/system/SystemCodes.h"

#include <Poco/Dynamic/Var.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorvan {
namespace sys {

/// One printer-data value: its type and raw bytes.
struct StoredValue {
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;

    bool operator==(const StoredValue& other) const {
        return type == other.type && data == other.data;
    }
};

/// Printer data kept in one section of a JSON file:
/// {section: {printer: {value name: {"type": ..., "value": ...}}}}.
///
/// Reading needs no lock: every write replaces the file atomically (a
/// temporary file renamed over it), so a reader sees either the old or the new
/// file. Writers read, change and write the file while holding an exclusive
/// lock on "<file>.lock", so concurrent writers lose nothing.
class PrinterDataFile {
public:
    /// replaceCorrupt: whether a write may start a new document when the file
    /// holds no readable JSON object (else the write fails).
    PrinterDataFile(std::string path, std::string section, bool replaceCorrupt);

    const std::string& path() const { return _path; }

    /// The value, or null when absent or unreadable.
    std::optional<StoredValue> read(const std::string& printer, const std::string& name) const;

    /// One value to store: the printer it belongs to, its name and the value.
    struct Entry {
        std::string printer;
        std::string name;
        StoredValue value;
    };

    /// Stores the value. False when the file cannot be locked, read or written.
    bool write(const std::string& printer, const std::string& name, const StoredValue& value) const;
    /// Stores every value in one durable replacement of the file: all of them,
    /// or none when the file cannot be locked, read or written.
    bool write(const std::vector<Entry>& entries) const;

    /// Whether this process may write the file (write access to its directory).
    bool writable() const;

    /// The JSON form of a value: {"type": "sz"|"multi_sz"|"dword"|"binary",
    /// "value": text, list of texts or number} when the value has that plain
    /// form, else {"type": ..., "data": hexadecimal bytes}.
    static Poco::Dynamic::Var encode(const StoredValue& value);
    /// The value of its JSON form; null for anything malformed.
    static std::optional<StoredValue> decode(const Poco::Dynamic::Var& json);

    /// The longest wait for the lock.
    static constexpr int kLockTimeoutMs = 10000;

private:
    std::string _path;
    std::string _section;
    bool _replaceCorrupt;
};

} // namespace sys
} // namespace qorvan
