#pragma once

#include <cstddef>
#include <cstdint>

namespace qorvan {

class DeviceState;
class QorHwStatus;

/// One group of state rules. evaluate answers the minor state of the first
/// rule that holds, 0 when none does or the device state is not of the
/// command-language printers (type 1).
class StateEvaluator {
public:
    virtual ~StateEvaluator();
    virtual int32_t evaluate(const DeviceState& state) const = 0;

    /// The words a rule can test.
    enum Word { Cfg, Inf, Def, Err, Ext0, Ext1, Connectivity };

    /// A rule that holds when any bit of mask is set in word.
    struct BitRule {
        Word word;
        uint32_t mask;
        int32_t minor;
    };

protected:
    /// The record behind the device state when its type is 1, else null.
    static const QorHwStatus* qorStatus(const DeviceState& state);
    static uint32_t wordOf(const QorHwStatus& status, Word word);
    /// The minor state of the first rule that holds, 0 when none does.
    static int32_t firstMatch(const QorHwStatus& status, const BitRule* rules, std::size_t count);
    template <std::size_t N>
    static int32_t firstMatch(const QorHwStatus& status, const BitRule (&rules)[N]) {
        return firstMatch(status, rules, N);
    }
};

} // namespace qorvan
