#pragma once

#include <cstdint>
#include <cstdio>

/// Shows a firmware download's progress on a stream: on a terminal one bar
/// rewritten in place (bytes sent, then the phase of the wait and the time
/// waited), elsewhere plain lines (every 10 % of the bytes, every change of
/// phase).
class ProgressView {
public:
    ProgressView(std::FILE* out, bool terminal) : _out(out), _terminal(terminal) {}

    /// Takes one report (stages of qorvan_ext.h).
    void update(int32_t stage, int64_t done, int64_t total);

    /// Ends the bar's line on a terminal.
    void finish();

    /// The stage last reported, -1 before any.
    int32_t stage() const { return _stage; }

    /// Callback for qorvan_firmware_update_progress; user is the view.
    static void callback(void* user, int32_t stage, int64_t done, int64_t total);

    /// What a stage means, for people.
    static const char* stageText(int32_t stage);

private:
    void _bar(int32_t stage, int64_t done, int64_t total);
    void _line(int32_t stage, int64_t done, int64_t total);

    std::FILE* _out;
    bool _terminal;
    int32_t _stage = -1;
    int _lastTenth = -1;
    bool _barOpen = false;
};
