/*
 * Reports printer cleaning, a firmware update or a cleaning need from inf bits, then the
 * out-of-warranty cleaning notice. It gives 0 when the status is missing or nothing applies.
 */
#include "io/QorPrinterMaintenanceActionsStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

namespace {

using R = StateEvaluator;

constexpr R::BitRule kRules[] = {
    {R::Inf, 0x20, MinorInfCleaningRunning},
    {R::Inf, 0x02, MinorInfUpdatingFirmware},
    {R::Inf, 0x0100, MinorInfCleaningRequired},
};

} // namespace

int32_t QorPrinterMaintenanceActionsStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    if (!status)
        return 0;
    if (int32_t minor = firstMatch(*status, kRules))
        return minor;
    // The second bit cancels the out-of-warranty notice of the first.
    if ((status->inf & 0x4000) && (status->inf & 0x8000) == 0)
        return MinorInfCleanLastOutwarranty;
    // Reached when no rule matched and either 0x4000 is clear or 0x8000 is set. For example, inf
    // 0xC000 ends here with 0.
    return 0;
}

} // namespace qorvan
