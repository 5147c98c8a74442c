#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// What the lamination module is doing.
class QorLamInformationStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
