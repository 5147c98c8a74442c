/*
 * Keeps the state of the command-language printers. The constructor registers nine rule evaluators
 * in a fixed order. evaluate takes only a QorHwStatus of type 1: it copies the record into the
 * owned _status, including its connectivity, then calls run() and answers major(). A record of any
 * other kind changes nothing and gets the current major() back.
 */
#include "io/QorDeviceState.h"

#include "io/DevMgmtConnectivityStateEvaluator.h"
#include "io/QorLamErrorWarningStateEvaluator.h"
#include "io/QorLamInformationStateEvaluator.h"
#include "io/QorLamMaintenanceActionsStateEvaluator.h"
#include "io/QorPrinterErrorWarningRibbonStateEvaluator.h"
#include "io/QorPrinterInformationStateEvaluator.h"
#include "io/QorPrinterMaintenanceActionsStateEvaluator.h"
#include "io/QorPrinterOptStateEvaluator.h"
#include "io/QorUnsupportedFeatureStateEvaluator.h"

namespace qorvan {

QorDeviceState::QorDeviceState() {
    // In order of precedence: the first rule group with an answer wins.
    append(std::make_unique<DevMgmtConnectivityStateEvaluator>());
    append(std::make_unique<QorLamErrorWarningStateEvaluator>());
    append(std::make_unique<QorLamInformationStateEvaluator>());
    append(std::make_unique<QorLamMaintenanceActionsStateEvaluator>());
    append(std::make_unique<QorPrinterErrorWarningRibbonStateEvaluator>());
    append(std::make_unique<QorPrinterMaintenanceActionsStateEvaluator>());
    append(std::make_unique<QorPrinterOptStateEvaluator>());
    append(std::make_unique<QorUnsupportedFeatureStateEvaluator>());
    append(std::make_unique<QorPrinterInformationStateEvaluator>());
}

QorDeviceState::~QorDeviceState() = default;

int32_t QorDeviceState::type() const {
    return QorHwStatus::Type;
}

const HardwareStatus& QorDeviceState::status() const {
    return _status;
}

int32_t QorDeviceState::evaluate(const HardwareStatus& status) {
    // Both checks must pass. A record that reports type 1 but is not a QorHwStatus fails the cast
    // and is ignored, so _status is never read from the wrong class.
    const auto* record = dynamic_cast<const QorHwStatus*>(&status);
    if (status.type() != QorHwStatus::Type || !record)
        return major();
    _status.copyStatusFrom(*record);
    // copyStatusFrom copies only the words, extension words, count and session. Connectivity has
    // to be copied here on its own, or the connectivity rule group would judge a stale value.
    _status.connectivity = record->connectivity;
    run();
    return major();
}

} // namespace qorvan
