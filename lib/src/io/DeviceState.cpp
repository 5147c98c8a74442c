/*
 * Starts as OFF / PRINTER_OFFLINE until run is called; run asks the owned evaluators in append
 * order, the first non-zero minor stops the chain, and its major follows from majorOfMinor.
 */
#include "io/DeviceState.h"

#include "io/StateNames.h"

namespace qorvan {

DeviceState::DeviceState() : _major(MajorOff), _minor(MinorPrinterOffline) {}

DeviceState::~DeviceState() = default;

void DeviceState::append(std::unique_ptr<StateEvaluator> evaluator) {
    if (evaluator)
        _evaluators.push_back(std::move(evaluator));
}

void DeviceState::run() {
    for (const auto& evaluator : _evaluators) {
        const int32_t minor = evaluator->evaluate(*this);
        if (minor != 0) {
            _minor = minor;
            _major = majorOfMinor(minor);
            return;
        }
    }
    _minor = MinorPrinterReady;
    _major = MajorReady;
}

} // namespace qorvan
