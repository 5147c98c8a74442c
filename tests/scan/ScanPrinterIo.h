#pragma once
// The scripted printer of the scan tests: a scanner in its status, a name,
// the supervised flag and a hook that sees every command.

#include "fakes/ScriptedConnectionIo.h"

#include <functional>
#include <string>

namespace qorvan {
namespace test {

class ScanPrinterIo : public ScriptedConnectionIo {
public:
    ScanPrinterIo() { ext = {0x02000000}; }

    std::wstring displayName() const override { return L"Desk"; }
    bool isSupervised() const override { return supervised; }
    int brand() override { return 1; }
    int model() override { return 9; }

    int internalRead(char* buffer, int size, int timeout) override {
        if (downReads > 0) {
            --downReads;
            return -1;
        }
        const std::size_t before = commands.size();
        const int n = ScriptedConnectionIo::internalRead(buffer, size, timeout);
        if (commands.size() > before && onCommand)
            onCommand(commands.back());
        return n;
    }

    bool supervised = false;
    /// Reads that fail from now on (a printer that restarts).
    int downReads = 0;
    std::function<void(const std::string&)> onCommand;
};

} // namespace test
} // namespace qorvan
