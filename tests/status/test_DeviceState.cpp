// State evaluation: the nine rule groups in their order of precedence.

#include "io/DevMgmtConnectivityStateEvaluator.h"
#include "io/QorDeviceState.h"
#include "io/QorHwStatus.h"
#include "io/QorLamErrorWarningStateEvaluator.h"
#include "io/QorLamInformationStateEvaluator.h"
#include "io/QorLamMaintenanceActionsStateEvaluator.h"
#include "io/QorPrinterErrorWarningRibbonStateEvaluator.h"
#include "io/QorPrinterInformationStateEvaluator.h"
#include "io/QorPrinterMaintenanceActionsStateEvaluator.h"
#include "io/QorPrinterOptStateEvaluator.h"
#include "io/QorUnsupportedFeatureStateEvaluator.h"
#include "io/StateNames.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qorvan;

namespace {

using Setter = std::function<void(QorHwStatus&)>;

// One row of the precedence table: a label for failure messages, the change it makes to a record,
// and the minor state it must yield on its own.
struct Rule {
    const char* what;
    Setter set;
    int32_t minor;
};

// Each factory captures its bits and returns a change that turns them on in one status word. The
// precedence test applies many of these to the same word, so it needs them to add bits rather than
// replace the word.
Setter conn(uint32_t bits) {
    return [bits](QorHwStatus& s) { s.setConnectivity(bits); };
}
Setter inf(uint32_t bits) {
    return [bits](QorHwStatus& s) { s.setInf(bits); };
}
Setter def(uint32_t bits) {
    return [bits](QorHwStatus& s) { s.setDef(bits); };
}
Setter err(uint32_t bits) {
    return [bits](QorHwStatus& s) { s.setErr(bits); };
}
// The index picks which extension word receives the bits. The rules below use only 0 and 1.
Setter ext(int index, uint32_t bits) {
    return [index, bits](QorHwStatus& s) { s.setExt(index, bits); };
}
// Sets the session id outright. The rules read session 2 as printing, the same minor as inf bit
// 0x80.
Setter session(uint16_t id) {
    return [id](QorHwStatus& s) { s.sessionId = id; };
}

// Every rule of every group, in the order in which they are tried.
const std::vector<Rule>& allRules() {
    // The precedence test treats a row's position as its rank, so moving or inserting a row
    // changes what it asserts. Sleep mode sits with connectivity, ahead of every lamination and
    // printer rule.
    static const std::vector<Rule> rules = {
        // connectivity
        {"status disabled", conn(0x01), MinorPrinterStatusDisabled},
        {"offline", conn(0x10), MinorPrinterOffline},
        {"sleep mode", inf(0x00200000), MinorInfSleepMode},
        // lamination errors and defects
        {"lami mechanical", ext(1, 0x20), MinorErrLamiMechanical},
        {"laminate end error", ext(1, 0x10), MinorErrLaminateEnd},
        {"laminate error", ext(1, 0x40), MinorErrLaminate},
        {"lami cover error", ext(1, 0x08), MinorErrLamiCoverOpen},
        {"lami temperature", ext(1, 0x80), MinorErrLamiTemperature},
        {"lami hopper full", ext(1, 0x1000), MinorDefLamiHopperFull},
        {"lami cover defect", ext(1, 0x4000), MinorDefLamiCoverOpen},
        {"laminate unsupported", ext(1, 0x0800), MinorDefLaminateUnsupported},
        {"laminate end defect", ext(1, 0x2000), MinorDefLaminateEnd},
        {"no laminate", ext(1, 0x8000), MinorDefNoLaminate},
        {"laminate unknown", ext(1, 0x00400000), MinorInfLaminateUnknown},
        {"lami temperature not ready", ext(0, 0x8000), MinorInfLamiTempNotReady},
        // lamination information and maintenance
        {"laminating", ext(0, 0x00020000), MinorInfLaminatingRunning},
        {"lami cleaning", ext(1, 0x00080000), MinorInfLamiCleaningRunning},
        {"lami firmware", ext(1, 0x00040000), MinorInfLamiUpdatingFirmware},
        // printer errors, defects, ribbon
        {"feeder error", err(0x08000000), MinorErrFeederError},
        {"remove ribbon", def(0x40000000), MinorDefRemoveRibbon},
        {"mechanical", err(0x01000000), MinorErrMechanical},
        {"ribbon ended error", err(0x00200000), MinorErrRibbonEnded},
        {"ribbon error", err(0x04000000), MinorErrRibbonError},
        {"cover open error", err(0x02000000), MinorErrCoverOpen},
        {"head temperature", err(0x20000000), MinorErrHeadTemp},
        {"hopper full error", err(0x00100000), MinorErrHopperFull},
        {"reject box full", err(0x00800000), MinorErrRejectBoxFull},
        {"blank track", err(0x00080000), MinorErrBlankTrack},
        {"magnetic data", err(0x00040000), MinorErrMagneticData},
        {"read magnetic", err(0x00020000), MinorErrReadMagnetic},
        {"write magnetic", err(0x00010000), MinorErrWriteMagnetic},
        {"hopper full defect", def(0x00100000), MinorDefHopperFull},
        {"card on eject", def(0x04000000), MinorDefCardOnEject},
        {"cooling", def(0x00200000), MinorDefCooling},
        {"cover open defect", def(0x00020000), MinorDefCoverOpen},
        {"unsupported ribbon", def(0x00008000), MinorDefUnsupportedRibbon},
        {"ribbon ended defect", def(0x00080000), MinorDefRibbonEnded},
        {"no ribbon", def(0x00010000), MinorDefNoRibbon},
        {"wait card", def(0x02000000), MinorDefWaitCard},
        {"feeder empty", def(0x01000000), MinorDefFeederEmpty},
        {"printer locked", def(0x00040000), MinorDefPrinterLocked},
        {"bad ribbon", err(0x00400000), MinorErrBadRibbon},
        // printer maintenance
        {"cleaning running", inf(0x20), MinorInfCleaningRunning},
        {"updating firmware", inf(0x02), MinorInfUpdatingFirmware},
        {"cleaning required", inf(0x0100), MinorInfCleaningRequired},
        {"cleaning out of warranty", inf(0x4000), MinorInfCleanLastOutwarranty},
        // unsupported feature
        {"feature", err(0x8000), MinorErrFeature},
        // printer information
        {"encoding", inf(0x40), MinorInfEncodingRunning},
        {"printing session", session(2), MinorInfPrintingRunning},
        {"printing", inf(0x80), MinorInfPrintingRunning},
    };
    return rules;
}

// Marks the record as read. The "no read at all" case shows that with connectivity 0 the record
// evaluates as ready, even for offline-looking input.
QorHwStatus readStatus() {
    QorHwStatus status;
    status.connectivity = HardwareStatus::ConnectivityStatusRead;
    return status;
}

struct Result {
    int32_t major;
    int32_t minor;
};

// A fresh QorDeviceState for each call keeps earlier results out. The returned major must match
// the one the state stores.
Result evaluate(const QorHwStatus& status) {
    QorDeviceState state;
    const int32_t major = state.evaluate(status);
    EXPECT_EQ(major, state.major());
    return {major, state.minor()};
}

} // namespace

// Applies a single rule to an otherwise clear, read record. The major is checked against
// majorOfMinor of the expected minor.
TEST(DeviceStateRules, EachRuleAloneGivesItsState) {
    for (const Rule& rule : allRules()) {
        QorHwStatus status = readStatus();
        rule.set(status);
        const Result result = evaluate(status);
        EXPECT_EQ(result.minor, rule.minor) << rule.what;
        EXPECT_EQ(result.major, majorOfMinor(rule.minor)) << rule.what;
    }
}

// For row i, sets that rule and every later one, then expects row i's minor. With i = 0, the
// record holds disabled, offline, sleep and every later bit, and disabled must still win. Every
// adjacent pair of rows is covered this way.
TEST(DeviceStateRules, EachRuleWinsOverAllLaterRules) {
    const std::vector<Rule>& rules = allRules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        QorHwStatus status = readStatus();
        for (std::size_t j = i; j < rules.size(); ++j)
            rules[j].set(status);
        EXPECT_EQ(evaluate(status).minor, rules[i].minor) << rules[i].what;
    }
}

struct StateCase {
    const char* name;
    Setter set;
    int32_t minor;
    int32_t major;
};

TEST(DeviceStateRules, ConditionsAndExamples) {
    const auto all = [](std::vector<Setter> setters) {
        return [setters](QorHwStatus& s) {
            for (const Setter& set : setters)
                set(s);
        };
    };
    // These cases pin down suppressions. inf 0x02000000, 0x10000000 and 0x04000000 each hide
    // feeder empty, letting the next rule or group win (def 0x01040000 is feeder empty plus
    // printer locked). inf 0x08 hides bad ribbon, and inf 0xC000 cancels the out-of-warranty bit
    // 0x4000. ext0 0x00800000 hides the ext1 laminate defects 0x0040A800, but not ext0 temperature
    // bit 0x8000 or ext1 cover defect 0x4000.
    const StateCase cases[] = {
        {"nothing set", [](QorHwStatus&) {}, MinorPrinterReady, MajorReady},
        {"offline after a read", conn(0x10), MinorPrinterOffline, MajorOff},
        {"disabled comes before offline", conn(0x11), MinorPrinterStatusDisabled, MajorOff},
        {"no read at all", [](QorHwStatus& s) { s.connectivity = 0; }, MinorPrinterReady,
         MajorReady},
        {"printing", inf(0x80), MinorInfPrintingRunning, MajorReady},
        {"lamination mechanical", all({ext(0, 0x00080000), ext(1, 0x20)}), MinorErrLamiMechanical,
         MajorError},
        {"feeder error before remove ribbon", all({err(0x08000000), def(0x40000000)}),
         MinorErrFeederError, MajorError},
        {"feeder empty", def(0x01000000), MinorDefFeederEmpty, MajorWarning},
        {"feeder empty suppressed", all({def(0x01000000), inf(0x02000000)}), MinorPrinterReady,
         MajorReady},
        {"feeder empty suppressed, next rule", all({def(0x01040000), inf(0x10000000)}),
         MinorDefPrinterLocked, MajorWarning},
        {"feeder empty suppressed, later group", all({def(0x01000000), inf(0x04000020)}),
         MinorInfCleaningRunning, MajorReady},
        {"bad ribbon suppressed", all({err(0x00400000), inf(0x08)}), MinorPrinterReady, MajorReady},
        {"out of warranty cancelled", inf(0xC000), MinorPrinterReady, MajorReady},
        {"laminate defects hidden", all({ext(0, 0x00800000), ext(1, 0x0040A800)}),
         MinorPrinterReady, MajorReady},
        {"laminate defects hidden, temperature still", all({ext(0, 0x00808000), ext(1, 0x0800)}),
         MinorInfLamiTempNotReady, MajorWarning},
        {"hidden defects do not hide errors", all({ext(0, 0x00800000), ext(1, 0x4000)}),
         MinorDefLamiCoverOpen, MajorWarning},
        {"sleep before everything but connectivity", all({inf(0x00200080), err(0x08000000)}),
         MinorInfSleepMode, MajorReady},
        {"feature error after maintenance", all({err(0x8000), inf(0x0100)}),
         MinorInfCleaningRequired, MajorWarning},
    };
    // Both values are checked. This ties lamination temperature and cleaning required to
    // MajorWarning, while sleep mode, cleaning running and printing give MajorReady.
    for (const StateCase& c : cases) {
        QorHwStatus status = readStatus();
        c.set(status);
        const Result result = evaluate(status);
        EXPECT_EQ(result.minor, c.minor) << c.name;
        EXPECT_EQ(result.major, c.major) << c.name;
    }
}

// Feeds raw blocks through setData. Byte 0 is 0x10, bytes 1 to 16 hold big-endian cfg, inf, def
// and err, byte 17 is the session length 2, and bytes 18 and 19 hold the session; the extension
// list follows. In the first block, byte 8 is the low byte of inf, giving inf 0x80.
TEST(DeviceStateRules, StatusBlockAndTextExamples) {
    struct Case {
        const char* name;
        std::vector<unsigned char> block;
        int32_t minor;
        int32_t major;
    } cases[] = {
        {"printing",
         {0x10, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0},
         MinorInfPrintingRunning,
         MajorReady},
        {"printing session",
         {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 2, 0},
         MinorInfPrintingRunning,
         MajorReady},
        {"lamination mechanical",
         {0x10, 0,    0, 0, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0,
          0,    0x02, 0, 0, 0x04, 0x00, 0x08, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20, 0x00},
         MinorErrLamiMechanical,
         MajorError},
    };
    // In the third block, byte 20 is a length 4 followed by 00 08 00 00, so ext0 = 0x00080000.
    // Byte 25 is another length 4 giving ext1 = 0x20, and the final 0 ends the list; ext1 0x20
    // means lami mechanical, a MajorError.
    for (const Case& c : cases) {
        QorHwStatus status = readStatus();
        ASSERT_TRUE(status.setData(c.block.data(), static_cast<int>(c.block.size()))) << c.name;
        const Result result = evaluate(status);
        EXPECT_EQ(result.minor, c.minor) << c.name;
        EXPECT_EQ(result.major, c.major) << c.name;
    }

    QorHwStatus text = readStatus();
    // The text holds four 8-digit hex words in the order cfg, inf, def, err, so here inf is
    // 0x00000002, the firmware update bit. The session "0" gives 0, and false keeps the current
    // bit layout.
    ASSERT_TRUE(text.setText("0000000000000002" + std::string(16, '0'), "0", false));
    EXPECT_EQ(evaluate(text).minor, MinorInfUpdatingFirmware);

    QorHwStatus legacy = readStatus();
    // With the legacy flag, old inf bit 0x00040000 moves to 0x00000100, the cleaning-required bit,
    // which rates as a warning.
    ASSERT_TRUE(legacy.setText("0000000000040000" + std::string(16, '0'), "0", true));
    const Result cleaning = evaluate(legacy);
    EXPECT_EQ(cleaning.minor, MinorInfCleaningRequired);
    EXPECT_EQ(cleaning.major, MajorWarning);
}

// --- the state objects -------------------------------------------------------------

namespace {

/// A record of another kind, which the evaluation must leave alone.
class OtherStatus : public HardwareStatus {
public:
    // Type 7 differs from QorHwStatus's type 1. hasError returns true so that the state visibly
    // ignores such a record whatever it reports.
    OtherStatus() : HardwareStatus(7) {}
    bool isReady() const override { return false; }
    bool hasWarning() const override { return false; }
    bool hasError() const override { return true; }
    bool isPrinting() const override { return false; }
};

/// A device state of another kind around a record full of errors.
class OtherDeviceState : public DeviceState {
public:
    // Every status word and both extension words are all ones, connectivity 0x11 holds the
    // disabled and offline bits, and the session is 2. Every rule's bits are present, yet each
    // evaluator must still answer 0 for a state of type 2.
    OtherDeviceState() {
        _status.err = 0xFFFFFFFF;
        _status.def = 0xFFFFFFFF;
        _status.inf = 0xFFFFFFFF;
        _status.ext[0] = _status.ext[1] = 0xFFFFFFFF;
        _status.connectivity = 0x11;
        _status.sessionId = 2;
    }
    int32_t type() const override { return 2; }
    const HardwareStatus& status() const override { return _status; }
    // Ignores the record passed in; the result comes from run() and is read back through major().
    int32_t evaluate(const HardwareStatus&) override {
        run();
        return major();
    }

private:
    QorHwStatus _status;
};

} // namespace

// Before any evaluation, a state reports type 1, MajorOff and the offline minor. It holds one
// evaluator per rule group.
TEST(DeviceStateObjects, StartsOfflineWithNineEvaluators) {
    const QorDeviceState state;
    EXPECT_EQ(state.type(), 1);
    EXPECT_EQ(state.major(), MajorOff);
    EXPECT_EQ(state.minor(), MinorPrinterOffline);
    EXPECT_EQ(state.evaluatorCount(), 9u);
}

// A record whose type differs from the state's is skipped. The state keeps what it last had, first
// the offline start values and later the ready result, and evaluate returns that kept major.
TEST(DeviceStateObjects, RecordOfAnotherKindIsNotEvaluated) {
    QorDeviceState state;
    OtherStatus other;
    other.err = 0xFFFFFFFF;
    EXPECT_EQ(state.evaluate(other), MajorOff);
    EXPECT_EQ(state.minor(), MinorPrinterOffline);

    QorHwStatus ready = readStatus();
    EXPECT_EQ(state.evaluate(ready), MajorReady);
    EXPECT_EQ(state.evaluate(other), MajorReady); // the previous result stays
    EXPECT_EQ(state.minor(), MinorPrinterReady);
}

TEST(DeviceStateObjects, EvaluatorsAnswerNothingForAnotherKindOfState) {
    const OtherDeviceState state;
    const std::unique_ptr<StateEvaluator> evaluators[] = {
        std::make_unique<DevMgmtConnectivityStateEvaluator>(),
        std::make_unique<QorLamErrorWarningStateEvaluator>(),
        std::make_unique<QorLamInformationStateEvaluator>(),
        std::make_unique<QorLamMaintenanceActionsStateEvaluator>(),
        std::make_unique<QorPrinterErrorWarningRibbonStateEvaluator>(),
        std::make_unique<QorPrinterMaintenanceActionsStateEvaluator>(),
        std::make_unique<QorPrinterOptStateEvaluator>(),
        std::make_unique<QorUnsupportedFeatureStateEvaluator>(),
        std::make_unique<QorPrinterInformationStateEvaluator>(),
    };
    for (const auto& evaluator : evaluators)
        EXPECT_EQ(evaluator->evaluate(state), 0);

    // Without evaluators of its own the run falls through to ready.
    OtherDeviceState empty;
    EXPECT_EQ(empty.evaluate(QorHwStatus()), MajorReady);
    EXPECT_EQ(empty.minor(), MinorPrinterReady);
}

// The state evaluates its own copy, so clearing err in the caller's record leaves the stored copy
// with the feeder error bit. The copy also carries the session, the fourth extension word,
// extCount and, unlike copyStatusFrom, the connectivity.
TEST(DeviceStateObjects, EvaluatesACopy) {
    QorHwStatus status = readStatus();
    status.err = 0x08000000;
    status.sessionId = 7;
    status.ext[3] = 0x1234;
    status.extCount = 4;
    QorDeviceState state;
    EXPECT_EQ(state.evaluate(status), MajorError);

    status.err = 0;
    const auto& copy = dynamic_cast<const QorHwStatus&>(state.status());
    EXPECT_EQ(copy.err, 0x08000000u);
    EXPECT_EQ(copy.sessionId, 7);
    EXPECT_EQ(copy.ext[3], 0x1234u);
    EXPECT_EQ(copy.extCount, 4);
    EXPECT_EQ(copy.connectivity, HardwareStatus::ConnectivityStatusRead);
    EXPECT_EQ(state.minor(), MinorErrFeederError);
}
