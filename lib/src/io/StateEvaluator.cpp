/*
 * Supplies shared steps for state rule groups: picking the command-language status out of a device
 * state, reading one of its words, and scanning a rule table in order.
 */
#include "io/StateEvaluator.h"

#include "io/DeviceState.h"
#include "io/QorHwStatus.h"

namespace qorvan {

StateEvaluator::~StateEvaluator() = default;

const QorHwStatus* StateEvaluator::qorStatus(const DeviceState& state) {
    // The type is checked first, and a failed cast also gives null.
    if (state.type() != QorHwStatus::Type)
        return nullptr;
    return dynamic_cast<const QorHwStatus*>(&state.status());
}

uint32_t StateEvaluator::wordOf(const QorHwStatus& status, Word word) {
    switch (word) {
    case Cfg:
        return status.cfg;
    case Inf:
        return status.inf;
    case Def:
        return status.def;
    case Err:
        return status.err;
    case Ext0:
        return status.ext[0];
    case Ext1:
        return status.ext[1];
    case Connectivity:
        return status.connectivity;
    }
    return 0;
}

int32_t StateEvaluator::firstMatch(const QorHwStatus& status, const BitRule* rules,
                                   std::size_t count) {
    // Rules are tried in table order, so an earlier rule wins when several hold.
    for (std::size_t i = 0; i < count; ++i) {
        if (wordOf(status, rules[i].word) & rules[i].mask)
            return rules[i].minor;
    }
    return 0;
}

} // namespace qorvan
