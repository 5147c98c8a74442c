#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// Installed options: no state of their own, always 0.
class QorPrinterOptStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
