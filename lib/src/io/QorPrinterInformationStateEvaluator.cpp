/*
 * Encoding comes before printing: inf 0x40 gives encoding even during a printing session or with
 * inf 0x80 set. Printing is reported from either the session id or that inf bit.
 */
#include "io/QorPrinterInformationStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

int32_t QorPrinterInformationStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    if (!status)
        return 0;
    if (status->inf & 0x40)
        return MinorInfEncodingRunning;
    if (status->sessionId == QorHwStatus::SessionPrinting || (status->inf & 0x80))
        return MinorInfPrintingRunning;
    return 0;
}

} // namespace qorvan
