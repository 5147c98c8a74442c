// The reply side of the command exchange: a transport whose raw reads hand
// over the fuzzed bytes (reply text, NUL, two bytes, status block, as a
// network printer sends them; or anything else), then the exchange copies
// the reply text into the caller's buffer, keeps the status block and
// identifies the model from the same kind of reply.
//
// Input: byte 0 the caller's buffer size (1..256), byte 1 flags (bit 0
// sessions on, bit 1 status of the old layout, bits 2-3 empty polls before
// the reply), then the raw reply bytes.
#include "FuzzSupport.h"

#include "io/QorConnectionIo.h"
#include "io/QorHwStatus.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

/// A printer in memory that answers every raw read with the same bytes,
/// after a number of empty polls.
class ReplayConnectionIo : public qorvan::QorConnectionIo {
public:
    ReplayConnectionIo(std::string reply, int emptyPolls)
        : QorConnectionIo("fuzz://printer"), _reply(std::move(reply)), _emptyPolls(emptyPolls) {}

    std::wstring displayName() const override { return L"fuzz"; }
    bool open() override { return true; }
    bool isOpen() const override { return true; }
    void close() override {}

    int internalWrite(const char*, int size, int) override { return size; }

    int internalRead(char* buffer, int size, int) override {
        if (_polls++ < _emptyPolls)
            return 0;
        const int n = std::min(size, static_cast<int>(_reply.size()));
        std::memcpy(buffer, _reply.data(), static_cast<size_t>(n));
        // Network printers put the status block behind the reply text.
        setReplyStatus(buffer, n);
        return n;
    }

private:
    std::string _reply;
    int _emptyPolls;
    int _polls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    if (size < 2)
        return 0;
    const int replyMaxSize = data[0] % 256 + 1;
    const uint8_t flags = data[1];
    const std::string raw(reinterpret_cast<const char*>(data + 2), size - 2);

    ReplayConnectionIo io(raw, (flags >> 2) & 3);
    io.setSessionsEnabled(flags & 1);
    io.setLegacyStatus(flags & 2);
    // Exactly the caller's size, so that any write past it is caught.
    std::unique_ptr<char[]> reply(new char[static_cast<size_t>(replyMaxSize)]);
    const int n = io.sendCommand("Rfv", reply.get(), replyMaxSize, 200);
    if (n >= 0) {
        if (n >= replyMaxSize || reply[static_cast<size_t>(n)] != '\0' ||
            std::strlen(reply.get()) != static_cast<size_t>(n))
            fuzz::fail("the copied reply is not a terminated text of the returned length");
        // The text is the start of what the printer sent, cut at its NUL,
        // at the reply buffer's end or at the caller's size.
        const size_t expected =
            std::min({strnlen(raw.data(), raw.size()), size_t(QorConnectionIo::kReplyBufferSize),
                      size_t(replyMaxSize - 1)});
        if (static_cast<size_t>(n) != expected ||
            std::memcmp(reply.get(), raw.data(), expected) != 0)
            fuzz::fail("the copied reply is not the printer's text");
    }
    int major = 0;
    int minor = 0;
    io.getState(major, minor, 200);
    (void)io.model();
    (void)io.brand();
    return 0;
}
