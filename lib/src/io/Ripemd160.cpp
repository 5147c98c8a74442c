#include "io/Ripemd160.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <mutex>

namespace qorvan {

namespace {

// The algorithm from the default provider, else from the legacy one (older
// OpenSSL 3 releases keep RIPEMD-160 there). Fetched once for the process.
EVP_MD* algorithm() {
    static std::once_flag once;
    static EVP_MD* md = nullptr;
    std::call_once(once, [] {
        md = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
        if (!md && OSSL_PROVIDER_load(nullptr, "legacy"))
            md = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    });
    return md;
}

} // namespace

std::optional<Ripemd160::Digest> Ripemd160::digest(const void* data, std::size_t size) {
    EVP_MD* md = algorithm();
    if (!md)
        return std::nullopt;
    Digest result;
    unsigned int length = 0;
    if (EVP_Digest(data, size, result.data(), &length, md, nullptr) != 1 || length != result.size())
        return std::nullopt;
    return result;
}

} // namespace qorvan
