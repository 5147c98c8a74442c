#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// Errors and defects of the printer, its ribbon and encoders.
class QorPrinterErrorWarningRibbonStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
