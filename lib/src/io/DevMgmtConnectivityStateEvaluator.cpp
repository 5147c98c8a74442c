/*
 * Turns connectivity flags and one information bit into a minor state through a rule table;
 * answers 0, so the state chain moves on, when the state yields no QorHwStatus record.
 */
#include "io/DevMgmtConnectivityStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

namespace {

constexpr StateEvaluator::BitRule kRules[] = {
    {StateEvaluator::Connectivity, HardwareStatus::ConnectivityStatusDisabled,
     MinorPrinterStatusDisabled},
    {StateEvaluator::Connectivity, HardwareStatus::ConnectivityOffline, MinorPrinterOffline},
    {StateEvaluator::Inf, 0x00200000, MinorInfSleepMode},
};

} // namespace

int32_t DevMgmtConnectivityStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    return status ? firstMatch(*status, kRules) : 0;
}

} // namespace qorvan
