#pragma once

#include "io/StateEvaluator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qorvan {

class HardwareStatus;

/// Condenses a status record into one minor and one major state by asking
/// its evaluators in order. Made for one query and discarded.
class DeviceState {
public:
    DeviceState();
    virtual ~DeviceState();

    /// The kind of state (1: QorDeviceState).
    virtual int32_t type() const = 0;
    /// The record being evaluated.
    virtual const HardwareStatus& status() const = 0;
    /// Evaluates the record and answers the major state.
    virtual int32_t evaluate(const HardwareStatus& status) = 0;

    /// Adds an evaluator at the end of the chain; the state owns it.
    void append(std::unique_ptr<StateEvaluator> evaluator);
    std::size_t evaluatorCount() const { return _evaluators.size(); }

    /// The result of the last evaluation: initially OFF / PRINTER_OFFLINE.
    int32_t major() const { return _major; }
    int32_t minor() const { return _minor; }

    DeviceState(const DeviceState&) = delete;
    DeviceState& operator=(const DeviceState&) = delete;

protected:
    /// The first evaluator answering non-zero gives the state; when none
    /// does the state is PRINTER_READY / READY.
    void run();

private:
    std::vector<std::unique_ptr<StateEvaluator>> _evaluators;
    int32_t _major;
    int32_t _minor;
};

} // namespace qorvan
