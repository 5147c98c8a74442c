// The response of the print service to a JSON-RPC call, handled as the
// service client does: the stream is cut where the scanner sees one whole
// JSON value, parsed, and turned into a result code and result. The first
// input byte gives the size of the pieces in which the bytes arrive.
#include "FuzzSupport.h"

#include "io/JsonValueScanner.h"
#include "io/QorService.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    if (size < 1)
        return 0;
    const std::size_t piece = std::size_t(data[0] % 64) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t count = size - 1;

    // Read as the client reads: whole pieces until the value is complete.
    JsonValueScanner scanner;
    std::string text;
    bool complete = false;
    for (std::size_t at = 0; at < count && !complete; at += piece) {
        const std::size_t n = std::min(piece, count - at);
        text.append(bytes + at, n);
        complete = scanner.feed(bytes + at, n);
    }
    // The cut does not depend on how the bytes were split.
    JsonValueScanner whole;
    if (whole.feed(bytes, text.size()) != complete)
        fuzz::fail("the scanner's verdict depends on the pieces");

    Poco::JSON::Object::Ptr response;
    if (!QorService::parseResponse(text, response))
        return 0;
    if (response.isNull())
        fuzz::fail("a parsed response without an object");
    QorService::Var result;
    const int code = QorService::responseCode(*response, result);
    if (code == 0 && !result.isString() && result.type() != typeid(Poco::JSON::Object::Ptr))
        fuzz::fail("success without a text or object result");
    return 0;
}
