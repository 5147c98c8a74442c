#pragma once

#include <map>
#include <string>

namespace qorcore {

/// A map of text keys to text values, ordered by key bytes, with a text
/// form: each pair as key, NUL, value, NUL.
class QorvanKeyValueBuffer {
public:
    QorvanKeyValueBuffer();
    virtual ~QorvanKeyValueBuffer();

    /// The key's value; empty when absent.
    std::string get(const std::string& key) const;

    /// Inserts or replaces the pair; an empty value removes the key; an empty
    /// key has no effect.
    void set(const std::string& key, const std::string& value);

    /// Empties the map, then reads the pairs of the text. Bytes after the last
    /// complete pair are dropped.
    void fromText(const std::string& text);

    /// The text form of the map; empty for an empty map.
    std::string toText() const;

    const std::map<std::string, std::string>& pairs() const { return _pairs; }

private:
    std::map<std::string, std::string> _pairs;
};

} // namespace qorcore
