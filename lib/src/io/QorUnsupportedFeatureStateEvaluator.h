#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// A feature the printer does not support.
class QorUnsupportedFeatureStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
