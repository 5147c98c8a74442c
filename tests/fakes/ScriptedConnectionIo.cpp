/*
 * An in-memory transport that records every write and answers every read. A read first consumes
 * queued raw results, then honours the failure and silence flags, and otherwise answers the
 * command bytes gathered since the last read. Answers are built by `reply` as text, NUL, two zero
 * bytes and a `statusBlock` carrying the scripted session and words.
 */
#include "fakes/ScriptedConnectionIo.h"

#include <algorithm>
#include <cstring>

namespace qorvan {
namespace test {

namespace {

// Writes the word most significant byte first: 0x01020304 becomes 01 02 03 04.
void putWord(std::string& out, uint32_t w) {
    out.push_back(static_cast<char>(w >> 24));
    out.push_back(static_cast<char>(w >> 16));
    out.push_back(static_cast<char>(w >> 8));
    out.push_back(static_cast<char>(w));
}

} // namespace

ScriptedConnectionIo::ScriptedConnectionIo(const std::string& uri) : QorConnectionIo(uri) {}

std::wstring ScriptedConnectionIo::displayName() const {
    return L"scripted printer";
}

bool ScriptedConnectionIo::open() {
    _opened = true;
    return true;
}

bool ScriptedConnectionIo::isOpen() const {
    return _opened;
}

void ScriptedConnectionIo::close() {
    _opened = false;
}

std::string ScriptedConnectionIo::statusBlock(uint32_t cfg, uint32_t inf, uint32_t def,
                                              uint32_t err, uint16_t session,
                                              const std::vector<uint32_t>& ext) {
    // With no extension words the block is 21 bytes: lead byte, four words, the session marker
    // with two session bytes (high byte first), and a closing NUL. Each extension word adds its
    // own marker byte and four bytes.
    std::string block(1, '\x10');
    putWord(block, cfg);
    putWord(block, inf);
    putWord(block, def);
    putWord(block, err);
    block.push_back('\x02');
    block.push_back(static_cast<char>(session >> 8));
    block.push_back(static_cast<char>(session));
    for (uint32_t e : ext) {
        block.push_back('\x04');
        putWord(block, e);
    }
    block.push_back('\0');
    return block;
}

std::string ScriptedConnectionIo::reply(const std::string& text, const std::string& block) {
    std::string bytes = text;
    bytes.push_back('\0');
    // An empty block leaves only the text and its NUL.
    if (!block.empty()) {
        bytes.append(2, '\0');
        bytes += block;
    }
    return bytes;
}

void ScriptedConnectionIo::queueRead(const std::string& bytes) {
    _queue.emplace_back(true, bytes);
}

void ScriptedConnectionIo::queueReadResult(int result) {
    // The placeholder keeps result entries in order with byte entries. The results themselves sit
    // in `_results` and are consumed in the same order.
    _queue.emplace_back(false, std::string());
    _results.push_back(result);
}

int ScriptedConnectionIo::deliver(char* buffer, int size, const std::string& bytes) {
    // Bytes beyond the buffer size are dropped, not kept for the next read.
    const int n = std::min(size, static_cast<int>(bytes.size()));
    std::memcpy(buffer, bytes.data(), static_cast<size_t>(n));
    setReplyStatus(buffer, n);
    return n;
}

int ScriptedConnectionIo::internalRead(char* buffer, int size, int timeout) {
    ++reads;
    lastReadTimeout = timeout;
    // Queued entries win even over `readFails` and `silent`.
    if (!_queue.empty()) {
        auto entry = _queue.front();
        _queue.pop_front();
        if (entry.first)
            return deliver(buffer, size, entry.second);
        const int result = _results.front();
        _results.pop_front();
        return result;
    }
    if (readFails)
        return -1;
    if (silent)
        return 0;

    std::string text;
    if (!_pending.empty()) {
        std::string command = _pending;
        _pending.clear();
        // Strips one leading ESC and one trailing CR before the command is recorded and looked up.
        if (!command.empty() && command.front() == '\x1b')
            command.erase(0, 1);
        if (!command.empty() && command.back() == '\r')
            command.pop_back();
        commands.push_back(command);
        if (command.compare(0, 5, "Psid;") == 0) {
            // atoi reads the number after "Psid;": "Psid;7;45" requests session 7. With
            // `acceptSessions` false the answer is "ERR" and the session stays unchanged.
            const int requested = std::atoi(command.c_str() + 5);
            if (acceptSessions) {
                printerSession = static_cast<uint16_t>(requested);
                text = "OK";
            } else {
                text = "ERR";
            }
        } else {
            auto it = answers.find(command);
            text = it != answers.end() ? it->second : "OK";
        }
    }
    // With nothing pending, `text` stays empty and the reply is a lone NUL plus the block. The def
    // and err words are always 0.
    const std::string block = statusBlocks ? statusBlock(cfg, inf, 0, 0, printerSession, ext) : "";
    return deliver(buffer, size, reply(text, block));
}

int ScriptedConnectionIo::internalWrite(const char* data, int size, int timeout) {
    lastWriteTimeout = timeout;
    const int index = static_cast<int>(writes.size());
    // The write is recorded even when it is the failing one, and a failing write adds nothing to
    // `_pending`.
    writes.emplace_back(data, static_cast<size_t>(size));
    if (index == failWrite)
        return -1;
    // The closing 0x00 byte ends the frame; it is not part of the command.
    if (!(size == 1 && data[0] == 0))
        _pending.append(data, static_cast<size_t>(size));
    return size;
}

} // namespace test
} // namespace qorvan
