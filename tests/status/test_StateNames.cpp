// The state name tables and their lookups.

#include "io/StateNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <map>
#include <set>

using namespace qorvan;

TEST(StateNames, TablesHaveTheirSizeAndShape) {
    ASSERT_EQ(majorStateCount(), 4u);
    ASSERT_EQ(minorStateCount(), 115u);

    std::set<int32_t> values;
    std::set<std::string> names;
    std::map<int32_t, int> perMajor;
    // Starting at -1 lets the first entry, value 0, pass the strictly-greater check.
    int32_t previous = -1;
    for (std::size_t i = 0; i < minorStateCount(); ++i) {
        const MinorStateEntry& entry = minorStates()[i];
        EXPECT_GT(entry.value, previous) << entry.name; // ascending, unique
        previous = entry.value;
        values.insert(entry.value);
        names.insert(entry.name);
        // This check and the next assume MajorOff and MajorError are the lowest and highest
        // majors.
        EXPECT_GE(entry.major, MajorOff);
        EXPECT_LE(entry.major, MajorError);
        ++perMajor[entry.major];
    }
    EXPECT_EQ(names.size(), 115u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 115);
    EXPECT_EQ(values.count(7), 0u);
    // The three sums add up to 7 + 12 + 96 = 115, so every entry is counted under one of the four
    // majors.
    EXPECT_EQ(perMajor[MajorOff], 7);
    EXPECT_EQ(perMajor[MajorReady], 12);
    EXPECT_EQ(perMajor[MajorWarning] + perMajor[MajorError], 96);
}

// Round trips must hold in both directions, so no two entries may share a name or a value.
TEST(StateNames, EveryEntryIsFoundByValueAndByName) {
    for (std::size_t i = 0; i < minorStateCount(); ++i) {
        const MinorStateEntry& entry = minorStates()[i];
        EXPECT_EQ(minorStateName(entry.value), entry.name);
        EXPECT_EQ(majorOfMinor(entry.value), entry.major) << entry.name;
        EXPECT_EQ(minorStateFromName(entry.name), entry.value) << entry.name;

        // As the print service may write it: lower case, blanks for "_".
        std::string loose = entry.name;
        // The char goes through unsigned char because std::tolower on a negative char is
        // undefined.
        for (char& c : loose)
            c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(minorStateFromName(loose), entry.value) << loose;
    }
    // The major table gets the same round trip, but with exact names only.
    for (std::size_t i = 0; i < majorStateCount(); ++i) {
        const MajorStateEntry& entry = majorStates()[i];
        EXPECT_EQ(majorStateName(entry.value), entry.name);
        EXPECT_EQ(majorStateFromName(entry.name), entry.value);
    }
}

// Spot checks tie fixed values, names and majors together, including two names that share a prefix
// but fall under different majors (41 is Ready, 42 is Off), and the last value, 115.
TEST(StateNames, KnownEntries) {
    const struct {
        int32_t value;
        const char* name;
        int32_t major;
    } cases[] = {
        {0, "PRINTER_UNKNOWN", MajorOff},
        {1, "PRINTER_OFFLINE", MajorOff},
        {4, "PRINTER_STATUS_DISABLED", MajorOff},
        {6, "PRINTER_READY", MajorReady},
        {8, "BUSY", MajorWarning},
        {9, "INTERNALERROR", MajorError},
        {41, "INF_SLEEP_MODE", MajorReady},
        {42, "INF_SLEEP_MODE_FULL", MajorOff},
        {49, "INF_WRONG_ZONE_CLEAR_EXPIRED", MajorError},
        {57, "DEF_FEEDER_EMPTY", MajorWarning},
        {72, "ERR_BAD_RIBBON", MajorWarning},
        {79, "ERR_FEEDER_ERROR", MajorError},
        {113, "SARENTA_ERR_MANUAL_REQUIRED", MajorError},
        {115, "SARENTA_OPT_MAGNETIC_JIS2", MajorWarning},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minorStateName(c.value), c.name);
        EXPECT_EQ(minorStateFromName(c.name), c.value);
        EXPECT_EQ(majorOfMinor(c.value), c.major) << c.name;
    }
    EXPECT_EQ(majorStateName(MajorOff), "OFF");
    EXPECT_EQ(majorStateName(MajorReady), "READY");
    EXPECT_EQ(majorStateName(MajorWarning), "WARNING");
    EXPECT_EQ(majorStateName(MajorError), "ERROR");
}

// Case and the blank/underscore swap are ignored. Outer blanks, hyphens and truncated names are
// not. Each of those gives 0, the same value as PRINTER_UNKNOWN.
TEST(StateNames, LooseNamesAndUnknowns) {
    const struct {
        const char* name;
        int32_t minor;
    } names[] = {
        {"printer ready", 6},   {"Printer_Ready", 6},  {"PRINTER READY", 6},
        {"INF_SLEEP_MODE", 41}, // not the longer name that begins alike
        {"PRINTER_READY ", 0},  {" PRINTER_READY", 0}, {"PRINTER-READY", 0},
        {"PRINTER_READ", 0},    {"NOT_A_STATE", 0},    {"", 0},
    };
    for (const auto& c : names)
        EXPECT_EQ(minorStateFromName(c.name), c.minor) << "'" << c.name << "'";

    EXPECT_EQ(majorStateFromName("ready"), MajorReady);
    EXPECT_EQ(majorStateFromName("Warning"), MajorWarning);
    EXPECT_EQ(majorStateFromName("error"), MajorError);
    EXPECT_EQ(majorStateFromName("off"), MajorOff);
    EXPECT_EQ(majorStateFromName("BROKEN"), 0);
    // A very long name must still end as unknown and give 0.
    EXPECT_EQ(majorStateFromName(std::string(100000, 'x')), 0);

    // 7 is the gap inside the table, and 116 is one past its end; every value outside the table
    // falls back to MajorOff with an empty name.
    for (int32_t value : {7, -1, 116, INT_MAX, INT_MIN}) {
        EXPECT_EQ(majorOfMinor(value), MajorOff) << value;
        EXPECT_EQ(minorStateName(value), "") << value;
    }
    for (int32_t value : {-1, 4, 100})
        EXPECT_EQ(majorStateName(value), "") << value;
}
