#pragma once

#include "io/system/SystemCodes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorvan {
namespace sys {

/// An open registry key (read only); closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    /// RegEnumKey: the name of the subkey at index; false once the index is
    /// past the last subkey.
    virtual bool subkeyName(uint32_t index, std::u16string& name) = 0;

    /// RegOpenKeyEx: a subkey (a path of names separated by backslashes); null
    /// when absent.
    virtual std::unique_ptr<RegistryKey> openSubkey(const std::u16string& path) = 0;

    /// RegQueryValueEx: the value's raw bytes (texts as UTF-16 code units with
    /// their terminator) and type; false when absent.
    virtual bool queryValue(const std::u16string& name, ValueType& type,
                            std::vector<uint8_t>& data) = 0;
};

/// The registry, read only.
class Registry {
public:
    virtual ~Registry() = default;

    /// Opens a key below HKEY_LOCAL_MACHINE in the given view; null when absent.
    virtual std::unique_ptr<RegistryKey> openLocalMachine(const std::u16string& path,
                                                          RegistryView view) = 0;

    /// A text value (REG_SZ or REG_EXPAND_SZ) up to its first terminator; a
    /// number value as decimal text. Null when absent.
    std::optional<std::u16string> readString(const std::u16string& path,
                                             const std::u16string& value,
                                             RegistryView view = RegistryView::Bits64);
};

/// The key of the standard TCP/IP port monitor's ports; each port is a subkey
/// named like the port with the values "IPAddress", "HostName" and "PortNumber".
inline const std::u16string kTcpPortsKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

/// The UTF-16 text of a value's bytes, up to the first terminator.
std::u16string textOfValue(const std::vector<uint8_t>& data);

} // namespace sys
} // namespace qorvan
