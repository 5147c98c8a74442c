#pragma once

#include <cstddef>
#include <string>

namespace printersim {

/// A firmware image file as the simulated printers understand it.
///
/// The file starts with a text header, one "key=value" per line, ended by
/// an empty line, followed by the payload:
///
///     QORVAN-FIRMWARE 1
///     kind=printer            (or "lcd", "scanner")
///     version=2126
///     checksum=74CD
///     model=Narvo100          (optional; the printer refuses other models)
///     size=65536              (payload bytes)
///     crc32=1A2B3C4D          (CRC-32 of the payload, 8 hex digits)
///
///     <payload bytes>
class FirmwareImage {
public:
    std::string kind;
    std::string version;
    std::string checksum;
    std::string model;
    std::string payload;

    /// The bytes of an image with the given fields and a deterministic
    /// payload of payloadSize bytes (it contains ESC, CR and NUL bytes on
    /// purpose, so that framing mistakes show).
    static std::string make(const std::string& kind, const std::string& version,
                            const std::string& checksum, const std::string& model,
                            std::size_t payloadSize);

    /// Reads an image; false with a short reason when the bytes are not one.
    static bool parse(const std::string& bytes, FirmwareImage& out, std::string& error);
};

} // namespace printersim
