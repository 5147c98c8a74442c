/*
 * Reports MinorErrFeature when bit 0x8000 of the error word is set, and 0 when it is clear or the
 * device state carries no command-language status.
 */
#include "io/QorUnsupportedFeatureStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

namespace {

using R = StateEvaluator;

constexpr R::BitRule kRules[] = {
    {R::Err, 0x8000, MinorErrFeature},
};

} // namespace

int32_t QorUnsupportedFeatureStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    return status ? firstMatch(*status, kRules) : 0;
}

} // namespace qorvan
