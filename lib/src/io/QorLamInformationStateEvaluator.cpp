/*
 * Reports that lamination is running, from one Ext0 bit through firstMatch. It gives 0 when the
 * bit is clear or no hardware status exists.
 */
#include "io/QorLamInformationStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

namespace {

using R = StateEvaluator;

constexpr R::BitRule kRules[] = {
    {R::Ext0, 0x00020000, MinorInfLaminatingRunning},
};

} // namespace

int32_t QorLamInformationStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    return status ? firstMatch(*status, kRules) : 0;
}

} // namespace qorvan
