#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace printersim {

/// Cuts the byte stream a printer receives into commands.
///
/// A command arrives as ESC, the command bytes, CR; a separate 0x00 byte
/// follows it and is skipped. A download ("Df;<size>;<bytes>;<xor>") may hold
/// any byte, so its end is found from the announced size, not from the first
/// CR. Bytes outside a frame are ignored.
class FrameParser {
public:
    /// Starts with the room of room (its bytes are dropped): a connection
    /// hands the room of a download on to the next one, so that a large
    /// frame lands in memory already in use instead of fresh pages.
    explicit FrameParser(std::string room = std::string());

    /// Feeds bytes; completed commands (without ESC and CR) are appended.
    void feed(const char* data, std::size_t n, std::vector<std::string>& commands);

    /// True while a frame has begun and not ended.
    bool inFrame() const { return _inFrame; }

    /// True while the frame being received is a download.
    bool inDownload() const;

    /// Bytes of the current frame so far.
    std::size_t frameBytes() const { return _frame.size(); }

    /// Bytes seen outside any frame other than the 0x00 after a command.
    std::size_t strayBytes() const { return _stray; }

    /// Forgets a partly received frame.
    void reset();

    /// Forgets a partly received frame and gives up its room.
    std::string takeRoom();

    /// Largest command that is not a download.
    static const std::size_t kMaxCommand = 65536;

private:
    void _checkDownloadHeader();

    bool _inFrame = false;
    std::string _frame;
    // Total length of a download frame once its size is known; 0 = unknown,
    // npos = not a (well-formed) download, end at CR.
    std::size_t _expected = 0;
    std::size_t _stray = 0;
};

} // namespace printersim
