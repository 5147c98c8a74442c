/*
 * Holds text pairs in a std::map and converts them to and from a NUL-separated text. fromText
 * builds its map through set, so the rule against empty keys and values holds for parsed text too.
 */
#include "core/QorvanKeyValueBuffer.h"

namespace qorcore {

QorvanKeyValueBuffer::QorvanKeyValueBuffer() = default;

QorvanKeyValueBuffer::~QorvanKeyValueBuffer() = default;

std::string QorvanKeyValueBuffer::get(const std::string& key) const {
    auto it = _pairs.find(key);
    return it == _pairs.end() ? std::string() : it->second;
}

void QorvanKeyValueBuffer::set(const std::string& key, const std::string& value) {
    if (key.empty())
        return;
    if (value.empty())
        _pairs.erase(key);
    else
        _pairs[key] = value;
}

void QorvanKeyValueBuffer::fromText(const std::string& text) {
    _pairs.clear();
    std::string key;
    std::string value;
    bool readingKey = true;
    for (char byte : text) {
        // Pairs go through set, so an empty key or value is dropped and a repeated key keeps its
        // last value; with "a\0b\0c\0" the map holds a=b and "c" is lost.
        if (byte != '\0') {
            (readingKey ? key : value).push_back(byte);
        } else if (readingKey) {
            readingKey = false;
        } else {
            set(key, value);
            key.clear();
            value.clear();
            readingKey = true;
        }
    }
}

std::string QorvanKeyValueBuffer::toText() const {
    std::string text;
    for (const auto& pair : _pairs) {
        text += pair.first;
        text.push_back('\0');
        text += pair.second;
        text.push_back('\0');
    }
    return text;
}

} // namespace qorcore
