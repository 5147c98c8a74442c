#pragma once

#include "io/QorConnectionIo.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace qorvan {
namespace test {

/// A transport that plays a printer in memory, for forcing faults that a
/// real channel cannot produce on demand. Each internalWrite is recorded;
/// each internalRead answers the frame written since the previous read:
/// "Psid;N;45" takes or gives back the session, other commands answer from
/// a table ("OK" when absent), and a read with nothing written (a status
/// refresh) answers the status block alone. Replies carry a status block
/// with the printer's current session unless statusBlocks is false. Queued
/// raw results take precedence over all of that.
class ScriptedConnectionIo : public QorConnectionIo {
public:
    explicit ScriptedConnectionIo(const std::string& uri = "fake://printer");

    std::wstring displayName() const override;
    bool open() override;
    bool isOpen() const override;
    void close() override;
    int internalRead(char* buffer, int size, int timeout) override;
    int internalWrite(const char* data, int size, int timeout) override;

    /// A status block: the four words, the session and extension words.
    static std::string statusBlock(uint32_t cfg, uint32_t inf, uint32_t def, uint32_t err,
                                   uint16_t session, const std::vector<uint32_t>& ext = {});
    /// Reply text, its NUL, two filler bytes and the block.
    static std::string reply(const std::string& text, const std::string& block);

    /// The next raw read copies these bytes and returns their count.
    void queueRead(const std::string& bytes);
    /// The next raw read returns this result and leaves the buffer alone.
    void queueReadResult(int result);

    // The printer.
    uint16_t printerSession = 0;
    uint32_t cfg = 0;
    uint32_t inf = 0;
    /// Extension words of the status block.
    std::vector<uint32_t> ext;
    bool acceptSessions = true;
    bool statusBlocks = true;
    /// No reply at all: every raw read returns 0 and leaves the buffer.
    bool silent = false;
    /// A failed raw read (-1) for every read.
    bool readFails = false;
    std::map<std::string, std::string> answers;

    // What the transport saw.
    std::vector<std::string> writes;
    /// Commands (frame contents without ESC and CR) in order.
    std::vector<std::string> commands;
    int reads = 0;
    /// Index of the internalWrite call that fails with -1; -1 for none.
    int failWrite = -1;
    /// Time-outs passed to the raw operations, last first.
    int lastReadTimeout = 0;
    int lastWriteTimeout = 0;

private:
    int deliver(char* buffer, int size, const std::string& bytes);

    std::string _pending;
    std::deque<std::pair<bool, std::string>> _queue;
    std::deque<int> _results;
    bool _opened = false;
};

} // namespace test
} // namespace qorvan
