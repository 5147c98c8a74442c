/*
 * Detects the end of one JSON value in a byte stream with a small state machine: a started flag, a
 * string flag with escape tracking, a scalar flag and a bracket depth. Every call continues from
 * the state left by the previous one.
 */
#include "io/JsonValueScanner.h"

namespace qorvan {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDelimiter(char c) {
    return isSpace(c) || c == ',' || c == ':' || c == '"' || c == '[' || c == ']' || c == '{' ||
           c == '}';
}

} // namespace

void JsonValueScanner::reset() {
    *this = JsonValueScanner();
}

bool JsonValueScanner::feed(const char* data, std::size_t size) {
    // Stops at the completing byte, so later bytes in the same call are not examined; once
    // complete, each further feed returns true at once until reset.
    for (std::size_t i = 0; i < size && !_complete; ++i) {
        const char c = data[i];
        if (_inString) {
            if (_escape)
                _escape = false;
            else if (c == '\\')
                _escape = true;
            else if (c == '"') {
                _inString = false;
                // A closing quote completes the value only at depth 0, that is for a top-level
                // string; inside brackets, scanning just goes on.
                _complete = _depth == 0;
            }
            continue;
        }
        if (!_started) {
            if (isSpace(c))
                continue;
            _started = true;
            if (c == '{' || c == '[')
                _depth = 1;
            else if (c == '"')
                _inString = true;
            else if (c == '}' || c == ']')
                _complete = true;
            else
                _scalar = true;
            continue;
        }
        if (_scalar) {
            // The byte that ends a scalar is consumed here as well.
            _complete = isDelimiter(c);
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            ++_depth;
            break;
        case '}':
        case ']':
            // Depth counts open brackets of either kind; reaching 0 completes the value.
            _complete = --_depth <= 0;
            break;
        case '"':
            _inString = true;
            break;
        default:
            break;
        }
    }
    return _complete;
}

} // namespace qorvan
