#pragma once

#include "io/DeviceState.h"
#include "io/QorHwStatus.h"

namespace qorvan {

/// The device state of the command-language printers, with the nine rule
/// groups in their order of precedence.
class QorDeviceState : public DeviceState {
public:
    QorDeviceState();
    ~QorDeviceState() override;

    int32_t type() const override;
    const HardwareStatus& status() const override;
    /// Copies a type 1 record and evaluates it; a record of another type is
    /// not evaluated and the previous result is answered.
    int32_t evaluate(const HardwareStatus& status) override;

private:
    QorHwStatus _status;
};

} // namespace qorvan
