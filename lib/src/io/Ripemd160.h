#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qorvan {

/// RIPEMD-160 digests through OpenSSL's libcrypto.
class Ripemd160 {
public:
    using Digest = std::array<uint8_t, 20>;

    /// The digest of the bytes; null when libcrypto offers no RIPEMD-160.
    static std::optional<Digest> digest(const void* data, std::size_t size);
};

} // namespace qorvan
