#pragma once
// The scripted printer of the information and configuration tests: a name,
// the supervised flag, a fixed model, and a stop after "Srs" for the reset.

#include "fakes/ScriptedConnectionIo.h"

#include <set>
#include <string>

namespace qorvan {
namespace test {

class InfoPrinterIo : public ScriptedConnectionIo {
public:
    std::wstring displayName() const override { return name; }
    bool isSupervised() const override { return supervised; }
    int brand() override { return brandId; }
    int model() override { return modelId; }

    int internalRead(char* buffer, int size, int timeout) override {
        if (stopping > 0) {
            --stopping;
            return -1;
        }
        const std::size_t before = commands.size();
        const int n = ScriptedConnectionIo::internalRead(buffer, size, timeout);
        // A command the printer does not answer: its read fails.
        if (commands.size() > before && failing.count(commands.back()))
            return -1;
        // The printer restarts after accepting "Srs": it stops answering for
        // a few reads, then comes back.
        if (!commands.empty() && commands.back() == "Srs" && !restarted) {
            restarted = true;
            stopping = readsWhileRestarting;
        }
        return n;
    }

    /// Commands other than reservations.
    std::vector<std::string> printerCommands() const {
        std::vector<std::string> out;
        for (const auto& c : commands)
            if (c.compare(0, 5, "Psid;") != 0)
                out.push_back(c);
        return out;
    }

    /// Commands whose exchange fails.
    std::set<std::string> failing;
    std::wstring name = L"Desk";
    bool supervised = false;
    int brandId = 1;
    int modelId = 9;
    /// Reads that fail after "Srs"; -1 for a printer that never stops.
    int readsWhileRestarting = 3;

private:
    int stopping = 0;
    bool restarted = false;
};

} // namespace test
} // namespace qorvan
