/*
 * Names a printer's state by walking a fixed table of rules in order and returning the first one
 * that matches, as "MAJOR,MINOR". A rule matches when its mask hits a set bit in its word and, if
 * it has a second word, that word has none of the secondMask bits set. For example, Def bit
 * 0x01000000 alone gives "WARNING,DEF_FEEDER_EMPTY", but if Inf also has any bit of 0x1E000000
 * set, that rule is skipped and the search goes on. When no rule matches, the result is
 * "READY,PRINTER_READY".
 */
#include "StateEvaluator.h"

namespace printersim {

namespace {

// The enumerators are used directly as indices into the words array built in evaluate, so their
// order must match that array.
enum Word { Cfg, Inf, Def, Err, Ext0, Ext1, Session };

/// One rule: the state holds when word & mask is non-zero and, when a
/// second word is given, (second & secondMask) is zero.
struct Rule {
    Word word;
    uint32_t mask;
    const char* major;
    const char* minor;
    // -1 means the rule has no second word; otherwise it holds a Word value used as an index.
    int second = -1;
    uint32_t secondMask = 0;
};

// The table order is the priority. Sleep mode is checked before every error, so a sleeping printer
// with ERR_COVER_OPEN set still reports "READY,INF_SLEEP_MODE".
const Rule kRules[] = {
    {Inf, 0x00200000, "READY", "INF_SLEEP_MODE"},
    // Lamination module.
    {Ext1, 0x20, "ERROR", "ERR_LAMI_MECHANICAL"},
    {Ext1, 0x10, "ERROR", "ERR_LAMINATE_END"},
    {Ext1, 0x40, "ERROR", "ERR_LAMINATE"},
    {Ext1, 0x08, "ERROR", "ERR_LAMI_COVER_OPEN"},
    {Ext1, 0x80, "ERROR", "ERR_LAMI_TEMPERATURE"},
    {Ext1, 0x1000, "WARNING", "DEF_LAMI_HOPPER_FULL"},
    {Ext1, 0x4000, "WARNING", "DEF_LAMI_COVER_OPEN"},
    {Ext1, 0x0800, "WARNING", "DEF_LAMINATE_UNSUPPORTED", Ext0, 0x00800000},
    {Ext1, 0x2000, "WARNING", "DEF_LAMINATE_END", Ext0, 0x00800000},
    {Ext1, 0x8000, "WARNING", "DEF_NO_LAMINATE", Ext0, 0x00800000},
    {Ext1, 0x00400000, "WARNING", "INF_LAMINATE_UNKNOWN", Ext0, 0x00800000},
    {Ext0, 0x8000, "WARNING", "INF_LAMI_TEMP_NOT_READY"},
    {Ext0, 0x00020000, "READY", "INF_LAMINATING_RUNNING"},
    {Ext1, 0x00080000, "READY", "INF_LAMI_CLEANING_RUNNING"},
    {Ext1, 0x00040000, "READY", "INF_LAMI_UPDATING_FIRMWARE"},
    // Printer errors, warnings and ribbon.
    {Err, 0x08000000, "ERROR", "ERR_FEEDER_ERROR"},
    {Def, 0x40000000, "WARNING", "DEF_REMOVE_RIBBON"},
    {Err, 0x01000000, "ERROR", "ERR_MECHANICAL"},
    {Err, 0x00200000, "ERROR", "ERR_RIBBON_ENDED"},
    {Err, 0x04000000, "ERROR", "ERR_RIBBON_ERROR"},
    {Err, 0x02000000, "ERROR", "ERR_COVER_OPEN"},
    {Err, 0x20000000, "ERROR", "ERR_HEAD_TEMP"},
    {Err, 0x00100000, "ERROR", "ERR_HOPPER_FULL"},
    {Err, 0x00800000, "ERROR", "ERR_REJECT_BOX_FULL"},
    {Err, 0x00080000, "ERROR", "ERR_BLANK_TRACK"},
    {Err, 0x00040000, "ERROR", "ERR_MAGNETIC_DATA"},
    {Err, 0x00020000, "ERROR", "ERR_READ_MAGNETIC"},
    {Err, 0x00010000, "ERROR", "ERR_WRITE_MAGNETIC"},
    {Def, 0x00100000, "WARNING", "DEF_HOPPER_FULL"},
    {Def, 0x04000000, "WARNING", "DEF_CARD_ON_EJECT"},
    {Def, 0x00200000, "WARNING", "DEF_COOLING"},
    {Def, 0x00020000, "WARNING", "DEF_COVER_OPEN"},
    {Def, 0x00008000, "WARNING", "DEF_UNSUPPORTED_RIBBON"},
    {Def, 0x00080000, "WARNING", "DEF_RIBBON_ENDED"},
    {Def, 0x00010000, "WARNING", "DEF_NO_RIBBON"},
    {Def, 0x02000000, "WARNING", "DEF_WAIT_CARD"},
    {Def, 0x01000000, "WARNING", "DEF_FEEDER_EMPTY", Inf, 0x1E000000},
    {Def, 0x00040000, "WARNING", "DEF_PRINTER_LOCKED"},
    {Err, 0x00400000, "WARNING", "ERR_BAD_RIBBON", Inf, 0x08},
    // Maintenance.
    {Inf, 0x20, "READY", "INF_CLEANING_RUNNING"},
    {Inf, 0x02, "READY", "INF_UPDATING_FIRMWARE"},
    {Inf, 0x0100, "WARNING", "INF_CLEANING_REQUIRED"},
    {Inf, 0x4000, "WARNING", "INF_CLEAN_LAST_OUTWARRANTY", Inf, 0x8000},
    // Unsupported feature, then what the printer is doing.
    {Err, 0x8000, "ERROR", "ERR_FEATURE"},
    {Inf, 0x40, "READY", "INF_ENCODING_RUNNING"},
    {Inf, 0x80, "READY", "INF_PRINTING_RUNNING"},
};

} // namespace

std::string StateEvaluator::evaluate(const StatusWords& w) {
    // Missing extension words read as 0, so the Ext0/Ext1 rules cannot match, and Ext0 never
    // suppresses a lamination warning.
    const uint32_t words[] = {w.cfg,
                              w.inf,
                              w.def,
                              w.err,
                              w.ext.size() > 0 ? w.ext[0] : 0u,
                              w.ext.size() > 1 ? w.ext[1] : 0u,
                              w.session};
    for (const Rule& r : kRules) {
        // When session is 2, the search reaches the printing rule only if no earlier rule matched;
        // it then returns "READY,INF_PRINTING_RUNNING" even with Inf bit 0x80 clear.
        if (r.word == Inf && r.mask == 0x80 && w.session == 2)
            return std::string(r.major) + "," + r.minor;
        if ((words[r.word] & r.mask) == 0)
            continue;
        if (r.second >= 0 && (words[r.second] & r.secondMask) != 0)
            continue;
        return std::string(r.major) + "," + r.minor;
    }
    return "READY,PRINTER_READY";
}

} // namespace printersim
