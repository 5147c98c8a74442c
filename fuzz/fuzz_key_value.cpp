// The key/value buffer text stored in a printer's data: pairs of key, NUL,
// value, NUL. Whatever is read must write back to a text that reads the same.
#include "FuzzSupport.h"

#include "core/QorvanKeyValueBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qorvan::fuzz::setUp();
    qorcore::QorvanKeyValueBuffer buffer;
    buffer.fromText(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& pair : buffer.pairs()) {
        if (pair.first.empty() || pair.second.empty())
            qorvan::fuzz::fail("an empty key or value was kept");
        if (buffer.get(pair.first) != pair.second)
            qorvan::fuzz::fail("get disagrees with the pairs");
    }
    const std::string text = buffer.toText();
    qorcore::QorvanKeyValueBuffer again;
    again.fromText(text);
    if (again.pairs() != buffer.pairs() || again.toText() != text)
        qorvan::fuzz::fail("the text form does not read back to the same pairs");
    return 0;
}
