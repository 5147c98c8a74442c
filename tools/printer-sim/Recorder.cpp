/*
 * Keeps, per printer, a log of what arrived on each channel that threads can share: raw bytes
 * capped at kCap per channel, printable and abbreviated commands, and connection counts. Every
 * method takes the one mutex, so network threads can write while tests read. reset() empties all
 * three logs and the truncated flag, while keepBytes() only switches byte capture on or off.
 */
#include "Recorder.h"

namespace printersim {

void Recorder::addBytes(const std::string& channel, const char* data, std::size_t n) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_keepBytes)
        return;
    std::string& b = _bytes[channel];
    // Past a megabyte (a download) the whole cap is reserved at once: only
    // address space, and no regrowth copies of megabytes.
    if (b.size() + n > b.capacity() && b.size() + n > (1u << 20) && b.capacity() < kCap)
        b.reserve(kCap);
    // Room left under the cap. With 10 bytes left and n = 100, only 10 bytes are appended, and
    // truncated stays set until reset().
    const std::size_t room = b.size() < kCap ? kCap - b.size() : 0;
    if (n > room)
        _truncated = true;
    b.append(data, n < room ? n : room);
}

void Recorder::addCommand(const std::string& channel, const std::string& command) {
    std::string text;
    // A download such as "Df;1234;<data>" is noted as "Df;1234;...", and one without a second
    // semicolon as its first 16 characters.
    if (command.compare(0, 3, "Df;") == 0) {
        // Keep the prefix only: "Df;<size>;..." is enough to see what came.
        const std::size_t semi = command.find(';', 3);
        text =
            semi == std::string::npos ? command.substr(0, 16) : command.substr(0, semi + 1) + "...";
    } else {
        text = command;
    }
    // Commands are reported as text: other bytes are written as \xNN.
    std::string printable;
    for (unsigned char c : text) {
        // The backslash is escaped too, so a literal "\x" in a command cannot be mistaken for an
        // escaped byte. Byte 0x1B, for example, becomes \x1B.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            printable.push_back(static_cast<char>(c));
        } else {
            static const char digits[] = "0123456789ABCDEF";
            printable += "\\x";
            printable.push_back(digits[c >> 4]);
            printable.push_back(digits[c & 15]);
        }
    }
    // The lock is taken only for the append, after the formatting is done.
    std::lock_guard<std::mutex> lock(_mutex);
    _commands.emplace_back(channel, printable);
}

void Recorder::addConnection(const std::string& channel) {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_connections[channel];
}

std::string Recorder::bytes(const std::string& channel) const {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!channel.empty()) {
        auto it = _bytes.find(channel);
        return it == _bytes.end() ? std::string() : it->second;
    }
    std::string all;
    // Channels with any other name are left out of the joined result.
    for (const char* c : {"tcp", "usb", "service"}) {
        auto it = _bytes.find(c);
        if (it != _bytes.end())
            all += it->second;
    }
    return all;
}

std::vector<std::string> Recorder::commands(const std::string& channel) const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> out;
    for (const auto& c : _commands)
        if (channel.empty() || c.first == channel)
            out.push_back(c.second);
    return out;
}

int Recorder::connections(const std::string& channel) const {
    std::lock_guard<std::mutex> lock(_mutex);
    int n = 0;
    for (const auto& c : _connections)
        if (channel.empty() || c.first == channel)
            n += c.second;
    return n;
}

bool Recorder::truncated() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _truncated;
}

void Recorder::keepBytes(bool keep) {
    std::lock_guard<std::mutex> lock(_mutex);
    _keepBytes = keep;
}

void Recorder::reset() {
    std::lock_guard<std::mutex> lock(_mutex);
    _bytes.clear();
    _commands.clear();
    _connections.clear();
    _truncated = false;
}

} // namespace printersim
