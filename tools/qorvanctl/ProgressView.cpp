/*
 * Turns the firmware update's progress reports into output: on a terminal one line redrawn in
 * place, elsewhere a line only at each tenth of the bytes or at a change of stage. The library
 * calls the static callback with the view as user data; update draws and then records the stage,
 * so each drawing step can compare the new stage with the previous one.
 */
#include "ProgressView.h"

#include "qorvan/qorvan_ext.h"

#include <string>

namespace {

constexpr int kBarWidth = 30;

// With no total (zero or less) the send counts as complete; otherwise the percent is truncated and
// capped at 100, e.g. 512 of 2048 gives 25.
int percentOf(int64_t done, int64_t total) {
    if (total <= 0)
        return 100;
    if (done <= 0)
        return 0;
    return static_cast<int>(done >= total ? 100 : done * 100 / total);
}

} // namespace

const char* ProgressView::stageText(int32_t stage) {
    switch (stage) {
    case QORVAN_FW_SENDING:
        return "sending";
    case QORVAN_FW_ACCEPTED:
        return "accepted, waiting for the update to begin";
    case QORVAN_FW_UPDATING:
        return "updating";
    case QORVAN_FW_RESTARTING:
        return "restarting";
    case QORVAN_FW_DONE:
        return "done, the printer answers again";
    default:
        return "working";
    }
}

// Static, so it can serve as a C function pointer; a null user pointer makes the report be
// ignored.
void ProgressView::callback(void* user, int32_t stage, int64_t done, int64_t total) {
    if (user)
        static_cast<ProgressView*>(user)->update(stage, done, total);
}

void ProgressView::update(int32_t stage, int64_t done, int64_t total) {
    if (_terminal)
        _bar(stage, done, total);
    else
        _line(stage, done, total);
    // Recorded after drawing, so _bar and _line still see the previous stage.
    _stage = stage;
}

void ProgressView::finish() {
    if (_terminal && _barOpen)
        std::fputc('\n', _out);
    _barOpen = false;
    std::fflush(_out);
}

void ProgressView::_bar(int32_t stage, int64_t done, int64_t total) {
    std::string text;
    if (stage == QORVAN_FW_SENDING) {
        const int percent = percentOf(done, total);
        // Whole characters of the 30-wide bar, e.g. 25 % fills 25*30/100 = 7.
        const int filled = percent * kBarWidth / 100;
        text = "sending    [" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
               std::to_string(percent) + "%  " + std::to_string(done) + "/" +
               std::to_string(total) + " bytes";
    } else {
        // On a change of stage while a bar is shown, a newline leaves the previous stage's last
        // line in place.
        if (_stage != stage && _barOpen) {
            // Keep the finished step on its own line.
            std::fputc('\n', _out);
        }
        char waited[64];
        // Outside sending, done and total are treated as milliseconds and shown in seconds.
        std::snprintf(waited, sizeof waited, "  %.1f s of at most %.0f s",
                      static_cast<double>(done) / 1000.0, static_cast<double>(total) / 1000.0);
        text = std::string(stageText(stage)) + (stage == QORVAN_FW_DONE ? "" : "...") + waited;
    }
    // \r returns to the line's start and \033[K clears what is left, so a shorter text leaves
    // nothing of the longer one before it.
    std::fprintf(_out, "\r%s\033[K", text.c_str());
    std::fflush(_out);
    _barOpen = true;
}

void ProgressView::_line(int32_t stage, int64_t done, int64_t total) {
    if (stage == QORVAN_FW_SENDING) {
        // Prints when the tenth changes; _lastTenth starts at -1, so the first report always
        // prints.
        const int tenth = percentOf(done, total) / 10;
        if (tenth == _lastTenth)
            return;
        _lastTenth = tenth;
        std::fprintf(_out, "sending: %lld/%lld bytes (%d%%)\n", static_cast<long long>(done),
                     static_cast<long long>(total), percentOf(done, total));
    } else if (stage != _stage) {
        std::fprintf(_out, "%s (%.1f s)\n", stageText(stage), static_cast<double>(done) / 1000.0);
    }
    std::fflush(_out);
}
