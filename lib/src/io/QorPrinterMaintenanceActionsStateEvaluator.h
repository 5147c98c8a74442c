#pragma once

#include "io/StateEvaluator.h"

namespace qorvan {

/// Maintenance running or required on the printer.
class QorPrinterMaintenanceActionsStateEvaluator : public StateEvaluator {
public:
    int32_t evaluate(const DeviceState& state) const override;
};

} // namespace qorvan
