/*
 * Picks one minor state for lamination-module errors and defects from the hardware status. The
 * kAlways rules are tried first, then the laminate defects, then the temperature notice, and the
 * first nonzero result is returned. A missing status, or no match, gives 0.
 */
#include "io/QorLamErrorWarningStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

namespace {

using R = StateEvaluator;

// While this ext[0] bit is set, kLaminateDefects is skipped even when its own bits are set.
constexpr uint32_t kLaminateDefectsHidden = 0x00800000; // in ext[0]

constexpr R::BitRule kAlways[] = {
    {R::Ext1, 0x20, MinorErrLamiMechanical},  {R::Ext1, 0x10, MinorErrLaminateEnd},
    {R::Ext1, 0x40, MinorErrLaminate},        {R::Ext1, 0x08, MinorErrLamiCoverOpen},
    {R::Ext1, 0x80, MinorErrLamiTemperature}, {R::Ext1, 0x1000, MinorDefLamiHopperFull},
    {R::Ext1, 0x4000, MinorDefLamiCoverOpen},
};

// Reported only while the printer does not hide laminate defects.
constexpr R::BitRule kLaminateDefects[] = {
    {R::Ext1, 0x0800, MinorDefLaminateUnsupported},
    {R::Ext1, 0x2000, MinorDefLaminateEnd},
    {R::Ext1, 0x8000, MinorDefNoLaminate},
    {R::Ext1, 0x00400000, MinorInfLaminateUnknown},
};

// This rule is tried last, so a temperature that is not ready shows only when no error or defect
// above matched.
constexpr R::BitRule kTemperature[] = {
    {R::Ext0, 0x8000, MinorInfLamiTempNotReady},
};

} // namespace

int32_t QorLamErrorWarningStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    if (!status)
        return 0;
    if (int32_t minor = firstMatch(*status, kAlways))
        return minor;
    if (!(status->ext[0] & kLaminateDefectsHidden)) {
        if (int32_t minor = firstMatch(*status, kLaminateDefects))
            return minor;
    }
    return firstMatch(*status, kTemperature);
}

} // namespace qorvan
