#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace printersim {

/// What one printer received, per channel ("tcp", "usb", "service"), so
/// that tests can assert the bytes on the wire.
class Recorder {
public:
    /// Appends received bytes of a channel (kept up to a cap per channel).
    void addBytes(const std::string& channel, const char* data, std::size_t n);

    /// Notes one complete command (downloads are abbreviated).
    void addCommand(const std::string& channel, const std::string& command);

    /// Counts one connection (TCP accept, USB open is not visible, service request).
    void addConnection(const std::string& channel);

    /// Bytes received on a channel; an empty channel name joins all in the
    /// order tcp, usb, service.
    std::string bytes(const std::string& channel) const;

    /// Commands received on a channel (all channels for an empty name).
    std::vector<std::string> commands(const std::string& channel) const;

    /// Connections counted on a channel (all channels for an empty name).
    int connections(const std::string& channel) const;

    /// True when bytes were dropped because a channel exceeded the cap.
    bool truncated() const;

    /// Forgets everything.
    void reset();

    /// Whether received bytes are kept (commands and connections always are).
    /// Off, a download costs the printer no memory beyond its own frame.
    void keepBytes(bool keep);

    /// Bytes kept per channel.
    static const std::size_t kCap = 64u * 1024u * 1024u;

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::string> _bytes;
    std::vector<std::pair<std::string, std::string>> _commands;
    std::map<std::string, int> _connections;
    bool _truncated = false;
    bool _keepBytes = true;
};

} // namespace printersim
