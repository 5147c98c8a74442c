#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// Connectivity of the status read and sleep mode.
class DevMgmtConnectivityStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
