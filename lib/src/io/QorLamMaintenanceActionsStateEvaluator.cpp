/*
 * Maps two Ext1 bits of the hardware status to the lamination cleaning or firmware-update states
 * through firstMatch. With no hardware status the result is 0.
 */
#include "io/QorLamMaintenanceActionsStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

namespace {

using R = StateEvaluator;

constexpr R::BitRule kRules[] = {
    {R::Ext1, 0x00080000, MinorInfLamiCleaningRunning},
    {R::Ext1, 0x00040000, MinorInfLamiUpdatingFirmware},
};

} // namespace

int32_t QorLamMaintenanceActionsStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    return status ? firstMatch(*status, kRules) : 0;
}

} // namespace qorvan
