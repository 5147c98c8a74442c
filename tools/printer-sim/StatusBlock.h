#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace printersim {

/// The status a printer reports: four words, extension words, session.
struct StatusWords {
    uint32_t cfg = 0;
    uint32_t inf = 0;
    uint32_t def = 0;
    uint32_t err = 0;
    std::vector<uint32_t> ext;
    uint16_t session = 0;
};

/// Encodes status words the way printers put them on the wire.
class StatusBlock {
public:
    /// Binary block behind a reply: 0x10, four big-endian words, 0x02, the
    /// session, extension entries (length 4 + word) and a closing 0x00.
    /// A non-empty fault name produces a malformed block instead (see README).
    static std::string binary(const StatusWords& words, const std::string& fault = std::string());

    /// Status text of the current layout: eight hex digits per word, then
    /// eight per extension word.
    static std::string hexText(const StatusWords& words);

    /// Status text of printers of the old kind: the words translated into
    /// the old bit layout; bits without an old counterpart are dropped.
    static std::string legacyHexText(const StatusWords& words);

    /// The old-layout words for the given current-layout words.
    static StatusWords toLegacy(const StatusWords& words);

    /// True for the fault names that binary() understands.
    static bool isKnownFault(const std::string& fault);
};

} // namespace printersim
