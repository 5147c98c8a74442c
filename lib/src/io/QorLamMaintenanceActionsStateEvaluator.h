#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// Maintenance running on the lamination module.
class QorLamMaintenanceActionsStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
