/*
 * Chooses one minor state for errors and defects of the printer, its ribbon and its magnetic
 * encoder. The err and def bits in kFirst go through firstMatch. Only when that gives 0 are three
 * conditional rules checked, in this order: empty feeder, printer locked, bad ribbon. The result 0
 * means nothing to report.
 */
#include "io/QorPrinterErrorWarningRibbonStateEvaluator.h"

#include "io/QorHwStatus.h"
#include "io/StateNames.h"

namespace qorvan {

namespace {

using R = StateEvaluator;

constexpr R::BitRule kFirst[] = {
    {R::Err, 0x08000000, MinorErrFeederError},   {R::Def, 0x40000000, MinorDefRemoveRibbon},
    {R::Err, 0x01000000, MinorErrMechanical},    {R::Err, 0x00200000, MinorErrRibbonEnded},
    {R::Err, 0x04000000, MinorErrRibbonError},   {R::Err, 0x02000000, MinorErrCoverOpen},
    {R::Err, 0x20000000, MinorErrHeadTemp},      {R::Err, 0x00100000, MinorErrHopperFull},
    {R::Err, 0x00800000, MinorErrRejectBoxFull}, {R::Err, 0x00080000, MinorErrBlankTrack},
    {R::Err, 0x00040000, MinorErrMagneticData},  {R::Err, 0x00020000, MinorErrReadMagnetic},
    {R::Err, 0x00010000, MinorErrWriteMagnetic}, {R::Def, 0x00100000, MinorDefHopperFull},
    {R::Def, 0x04000000, MinorDefCardOnEject},   {R::Def, 0x00200000, MinorDefCooling},
    {R::Def, 0x00020000, MinorDefCoverOpen},     {R::Def, 0x00008000, MinorDefUnsupportedRibbon},
    {R::Def, 0x00080000, MinorDefRibbonEnded},   {R::Def, 0x00010000, MinorDefNoRibbon},
    {R::Def, 0x02000000, MinorDefWaitCard},
};

} // namespace

int32_t QorPrinterErrorWarningRibbonStateEvaluator::evaluate(const DeviceState& state) const {
    const QorHwStatus* status = qorStatus(state);
    if (!status)
        return 0;
    if (int32_t minor = firstMatch(*status, kFirst))
        return minor;
    // An empty feeder is not reported while the printer handles cards in one
    // of the ways inf 0x1E000000 signals.
    if ((status->def & 0x01000000) && (status->inf & 0x1E000000) == 0)
        return MinorDefFeederEmpty;
    // The lock is reported only when no kFirst bit matched and the empty-feeder case did not
    // apply.
    if (status->def & 0x00040000)
        return MinorDefPrinterLocked;
    // A bad-ribbon error is dropped while inf bit 0x08 is set. For example, err 0x00400000
    // together with inf 0x08 gives 0 when nothing earlier matched.
    if ((status->err & 0x00400000) && (status->inf & 0x08) == 0)
        return MinorErrBadRibbon;
    return 0;
}

} // namespace qorvan
