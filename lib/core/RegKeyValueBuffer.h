#pragma once

#include "core/QorvanKeyValueBuffer.h"

#include <string>

namespace qorvan {
namespace sys {
class Spooler;
}
} // namespace qorvan

namespace qorcore {

/// A key/value buffer kept as one REG_MULTI_SZ value under "DsUser" in a
/// spooler printer's data. The text is stored widened one code unit per byte
/// with sign extension, and narrowed back on reading.
class RegKeyValueBuffer : public QorvanKeyValueBuffer {
public:
    RegKeyValueBuffer(const std::u16string& printerName, const std::u16string& valueName);
    ~RegKeyValueBuffer() override;

    const std::u16string& printerName() const { return _printerName; }
    const std::u16string& valueName() const { return _valueName; }

    /// Reads the value: true with the map unchanged when the value does not
    /// exist, true with its pairs when it is a REG_MULTI_SZ with content,
    /// false (map unchanged) otherwise.
    bool load();
    bool load(qorvan::sys::Spooler& spooler);

    /// Writes the map's text; true on success.
    bool save();
    bool save(qorvan::sys::Spooler& spooler);

    /// The largest value read.
    static constexpr uint32_t kMaxValueBytes = 1u << 20;

private:
    std::u16string _printerName;
    std::u16string _valueName;
};

} // namespace qorcore
