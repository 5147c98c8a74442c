/*
 * Converts between bytes and Base64 text through the Poco stream codec. Decoding checks the text
 * itself before the stream decoder sees it, so only well-formed text reaches the decoder.
 */
#include "io/Base64.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>

#include <sstream>

namespace qorvan {

std::string base64Encode(const void* data, std::size_t size) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    // Line length 0 turns off the encoder's line breaks, so the result is one unbroken line.
    encoder.rdbuf()->setLineLength(0);
    if (size > 0)
        encoder.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    encoder.close();
    return out.str();
}

bool base64Decode(const std::string& text, std::string& out) {
    out.clear();
    // The decoder skips white space and stops at the first foreign byte, so
    // the text is checked here: alphabet, padding only at the end, length.
    if (text.size() % 4 != 0)
        return false;
    const std::size_t padStart = text.find('=');
    // Padding may only be the last one or two characters. "QQ==" has padStart 2 and passes, "Q==="
    // has padStart 1 and 3 < 4 refuses it, and "QQ=A" fails on the A after the padding.
    if (padStart != std::string::npos &&
        (padStart + 2 < text.size() || text.find_first_not_of('=', padStart) != std::string::npos))
        return false;
    const std::size_t dataEnd = padStart == std::string::npos ? text.size() : padStart;
    static const char* const kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Only characters before the padding are checked, since those from padStart on are already
    // known to be '='. An empty text passes every check and decodes to an empty string.
    if (text.find_first_not_of(kAlphabet) < dataEnd)
        return false;
    try {
        std::istringstream in(text);
        Poco::Base64Decoder decoder(in);
        std::ostringstream bytes;
        bytes << decoder.rdbuf();
        // A failed stream and a Poco exception both end with out empty.
        if (decoder.bad())
            return false;
        out = bytes.str();
        return true;
    } catch (const Poco::Exception&) {
        out.clear();
        return false;
    }
}

} // namespace qorvan
