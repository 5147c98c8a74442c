#pragma once

#include <cstddef>
#include <string>

namespace qorvan {

/// Base64 of the bytes (RFC 4648: standard alphabet, "=" padding, no line
/// breaks). The form in which binary payloads travel to the print service.
std::string base64Encode(const void* data, std::size_t size);

/// Decodes RFC 4648 Base64 text into bytes. Returns false, leaving out
/// empty, when the text is not valid Base64.
bool base64Decode(const std::string& text, std::string& out);

} // namespace qorvan
