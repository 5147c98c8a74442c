#include "io/QorPrinterOptStateEvaluator.h"

namespace qorvan {

int32_t QorPrinterOptStateEvaluator::evaluate(const DeviceState& state) const {
    // Options give no state of their own; the group keeps its place in the chain.
    (void)state;
    return 0;
}

} // namespace qorvan
