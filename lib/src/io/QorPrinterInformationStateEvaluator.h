#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// What the printer is doing: encoding, printing.
class QorPrinterInformationStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
