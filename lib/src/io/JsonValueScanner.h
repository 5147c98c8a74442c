#pragma once

#include <cstddef>

namespace qorvan {

/// Tells, from the bytes of a stream fed piece by piece, when one complete
/// JSON value has arrived. A stream socket keeps no message boundaries, so
/// a reader uses this to end a response without waiting for more bytes.
///
/// Objects, arrays and strings are complete at their closing byte; a bare
/// scalar (number, true, ...) at the first byte that cannot belong to it.
/// Malformed text (a closing bracket with nothing open) also ends the value,
/// so that the parser can reject it at once. Each byte is looked at once.
class JsonValueScanner {
public:
    JsonValueScanner() = default;

    /// Takes the next bytes; returns true once the value is complete.
    bool feed(const char* data, std::size_t size);

    /// True once a complete value has been seen.
    bool complete() const { return _complete; }

    /// Forgets everything fed so far.
    void reset();

private:
    bool _started = false;
    bool _complete = false;
    bool _inString = false;
    bool _escape = false;
    bool _scalar = false;
    long _depth = 0;
};

} // namespace qorvan
