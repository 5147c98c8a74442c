#include "FrameParser.h"

#include <cctype>
#include <utility>

namespace printersim {

namespace {
const std::size_t kNoSize = std::string::npos;
const std::size_t kMaxDownload = 512u * 1024u * 1024u;
} // namespace

FrameParser::FrameParser(std::string room) : _frame(std::move(room)) {
    _frame.clear();
}

std::string FrameParser::takeRoom() {
    std::string room = std::move(_frame);
    reset();
    return room;
}

void FrameParser::reset() {
    _inFrame = false;
    _frame.clear();
    _expected = 0;
}

bool FrameParser::inDownload() const {
    return _inFrame && _frame.size() >= 3 && _frame.compare(0, 3, "Df;") == 0 &&
           _expected != kNoSize;
}

void FrameParser::_checkDownloadHeader() {
    // Called while _expected is 0: decide whether the frame is a download and
    // how long it is, as soon as "Df;<digits>;" is complete.
    const std::size_t n = _frame.size();
    if (n < 3) {
        if (_frame.compare(0, n, std::string("Df;"), 0, n) != 0)
            _expected = kNoSize;
        return;
    }
    if (_frame.compare(0, 3, "Df;") != 0) {
        _expected = kNoSize;
        return;
    }
    std::size_t i = 3;
    while (i < n && std::isdigit(static_cast<unsigned char>(_frame[i])))
        ++i;
    if (i == n) {
        if (i - 3 > 10)
            _expected = kNoSize;
        return; // more digits may come
    }
    if (_frame[i] != ';' || i == 3) {
        _expected = kNoSize;
        return;
    }
    const std::size_t size = std::stoull(_frame.substr(3, i - 3));
    if (size > kMaxDownload) {
        _expected = kNoSize;
        return;
    }
    // prefix, image, ";", checksum byte
    _expected = i + 1 + size + 2;
    // Room for the whole frame at once: no regrowth copies while it arrives.
    _frame.reserve(_expected);
}

void FrameParser::feed(const char* data, std::size_t n, std::vector<std::string>& commands) {
    for (std::size_t k = 0; k < n; ++k) {
        const char c = data[k];
        if (!_inFrame) {
            if (c == '\x1B') {
                _inFrame = true;
                _frame.clear();
                _expected = 0;
            } else if (c != '\0') {
                ++_stray;
            }
            continue;
        }
        if (_expected != kNoSize && _expected != 0) {
            // Inside a download of known length: take bytes until the end,
            // then the CR must follow.
            if (_frame.size() < _expected) {
                const std::size_t take = std::min(_expected - _frame.size(), n - k);
                _frame.append(data + k, take);
                k += take - 1;
                continue;
            }
            if (c == '\r') {
                commands.push_back(std::move(_frame));
                reset();
                continue;
            }
            // Not where the size said: fall back to the next CR.
            _expected = kNoSize;
        }
        if (c == '\r' && (_expected == kNoSize || _expected == 0)) {
            commands.push_back(std::move(_frame));
            reset();
            continue;
        }
        _frame.push_back(c);
        if (_expected == 0)
            _checkDownloadHeader();
        if (_expected == kNoSize && _frame.size() > kMaxCommand) {
            // Runaway frame: drop it and wait for the next ESC.
            reset();
        }
    }
}

} // namespace printersim
