// The library log: levels, outputs, record layout, files and rotation.

#include "LogFixture.h"
#include "RecordParser.h"

#include "core/Log.h"
#include "core/LogStream.h"
#include "core/StateDirectory.h"

#include <Poco/File.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>

using qortest::LogFixture;
using qortest::parseRecord;
using qortest::Record;

namespace {

// Returns the permission bits, including the set-id and sticky bits kept by the 07777 mask, or -1
// when stat fails, so a missing path never equals a real mode such as 0700.
int modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Lists a directory's entries without "." and "..", sorted by name so two listings can be compared
// with ==; a directory that cannot be opened yields an empty list.
std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// The current second of the precise wall clock, the clock the log's time stamps come
/// from. std::time() reads a coarse clock that can lag it by a tick just after a second
/// turns, which would put a record's time outside a [before, after] window.
std::time_t wallClockSeconds() {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// Formats in the local zone, so a TZ value set through EnvGuard changes the result; both formats
// used here give 14 characters, well inside the 64-byte buffer.
std::string localTimeText(std::time_t when, const char* format) {
    std::tm parts{};
    ::localtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

/// Sets an environment variable for the life of the object.
class EnvGuard {
public:
    // The old value is copied into a string before setenv, because the pointer getenv returned may
    // not stay valid once the variable changes; _had tells an unset variable from an empty one,
    // and tzset makes localtime_r see a TZ change at once.
    EnvGuard(const char* name, const char* value) : _name(name) {
        const char* old = std::getenv(name);
        _had = old != nullptr;
        if (old)
            _old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        ::tzset();
    }
    // Restores the value seen at construction, or unsets the variable when there was none, and
    // calls tzset again so later local times use the restored zone.
    ~EnvGuard() {
        if (_had)
            ::setenv(_name.c_str(), _old.c_str(), 1);
        else
            ::unsetenv(_name.c_str());
        ::tzset();
    }

private:
    std::string _name;
    std::string _old;
    bool _had = false;
};

/// Redirects std::clog, where the console channel writes, for the life of
/// the object.
class ClogCapture {
public:
    // _buffer is declared before _old, so it is already constructed when this initializer takes
    // its buffer; swapping the two declarations would hand std::clog an unconstructed buffer.
    ClogCapture() : _old(std::clog.rdbuf(_buffer.rdbuf())) {}
    // Puts back the buffer std::clog had before, so console output after the test goes where it
    // went before.
    ~ClogCapture() { std::clog.rdbuf(_old); }
    std::string text() const { return _buffer.str(); }

private:
    std::ostringstream _buffer;
    std::streambuf* _old;
};

// The expected letter for each priority, indexed by the priority number from fatal (1) to trace
// (8); no test here looks up index 0.
const char kLetters[] = "?FCEWNIDT";

} // namespace

// --- levels ------------------------------------------------------------------

struct LevelCase {
    uint32_t level;
    int priority; // the priority the level maps to: the highest that passes
};

class LogLevelTest : public LogFixture, public ::testing::WithParamInterface<LevelCase> {};

// Sets the level through the C entry point and checks that the root log "" and the library log
// both report the mapped priority. It then logs one record at every priority and compares the
// texts that reached the file with priorities 1 to c.priority. For level 2, information is 6, so
// priorities 1 to 6 appear while debug and trace do not.
TEST_P(LogLevelTest, AdmitsExactlyThePrioritiesUpToTheMappedOne) {
    const LevelCase c = GetParam();
    qorvan_log_set_level(c.level);
    EXPECT_EQ(qorcore::Log::get("").level(), c.priority);
    EXPECT_EQ(lib().level(), c.priority);

    // Each text carries its own priority number, so the check below can tell which priorities
    // passed and which letter each one must show.
    for (int priority = qorcore::PrioFatal; priority <= qorcore::PrioTrace; ++priority)
        lib().log(priority, __FILE__, __LINE__, "priority " + std::to_string(priority));

    std::set<std::string> seen;
    for (const std::string& line : logLines()) {
        Record record;
        ASSERT_TRUE(parseRecord(line, record)) << line;
        // Only texts starting with "priority " are counted. Other records, such as the one the
        // set-level call writes about itself, must still parse but are otherwise ignored;
        // substr(9) skips the nine characters of that prefix to read the number back.
        if (record.text.rfind("priority ", 0) == 0) {
            seen.insert(record.text);
            EXPECT_EQ(record.letter, kLetters[std::stoi(record.text.substr(9))]);
        }
    }
    std::set<std::string> expected;
    for (int priority = qorcore::PrioFatal; priority <= c.priority; ++priority)
        expected.insert("priority " + std::to_string(priority));
    EXPECT_EQ(seen, expected);
}

// Levels 0 to 5 each map to one priority, from trace down to fatal; any larger value, including
// the all-ones 32-bit value, stays at fatal.
INSTANTIATE_TEST_SUITE_P(
    Mapping, LogLevelTest,
    ::testing::Values(LevelCase{0, qorcore::PrioTrace}, LevelCase{1, qorcore::PrioDebug},
                      LevelCase{2, qorcore::PrioInformation}, LevelCase{3, qorcore::PrioWarning},
                      LevelCase{4, qorcore::PrioError}, LevelCase{5, qorcore::PrioFatal},
                      LevelCase{9, qorcore::PrioFatal},
                      LevelCase{0xFFFFFFFFu, qorcore::PrioFatal}));

// The all-ones value is printed as -1, so the record shows the level read as a signed 32-bit
// number. The record is written before the change, so the second call's record is dropped: the
// level then admits only fatal.
TEST_F(LogFixture, SetLevelWritesItsOwnRecordAsSignedDecimalBeforeChanging) {
    qorvan_log_set_level(0xFFFFFFFFu); // written at the old level (trace)
    qorvan_log_set_level(1);           // dropped: the level admits only fatal
    const std::string text = logText();
    EXPECT_NE(text.find("> qorvan_log_set_level(level=-1) ("), std::string::npos) << text;
    EXPECT_EQ(text.find("qorvan_log_set_level(level=1)"), std::string::npos) << text;
}

// A log looked up for the first time takes the level already set, and a log that already exists
// follows every later change; the second name is first created after the change to 4.
TEST_F(LogFixture, LogCreatedAfterTheLevelWasSetHasItAtOnce) {
    qorvan_log_set_level(0);
    EXPECT_EQ(qorcore::Log::get("core-test-created-at-trace").level(), qorcore::PrioTrace);

    qorvan_log_set_level(4);
    EXPECT_EQ(qorcore::Log::get("core-test-created-at-trace").level(), qorcore::PrioError);
    EXPECT_EQ(qorcore::Log::get("core-test-created-at-error").level(), qorcore::PrioError);
}

// Lookups return the same object for the same name and distinct objects for distinct names.
TEST(LogRegistry, SameObjectForTheSameNameAndInformationLevelAtStart) {
    EXPECT_EQ(&qorcore::Log::get("core-test-same"), &qorcore::Log::get("core-test-same"));
    EXPECT_NE(&qorcore::Log::get("core-test-same"), &qorcore::Log::get("core-test-other-name"));

    // A fresh process: before any level is set, logs have the information
    // level and records reach no output.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The threadsafe death-test style runs the statement in a freshly executed copy of the test
    // binary, so no level set elsewhere applies. Exit code 0 means both logs still have priority 6
    // (information). The "^$" pattern requires empty stderr, where std::clog writes.
    EXPECT_EXIT(
        {
            QOR_LOG_ERROR << "goes nowhere";
            const bool fresh = qorcore::Log::get(qorcore::kLibLogName).level() == 6 &&
                               qorcore::Log::get("").level() == 6;
            std::exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// A log named with a leading slash keeps the level set on it directly: qorvan_log_set_level moves
// the library log to trace but leaves this one at notice.
TEST_F(LogFixture, RootLogsKeepTheirOwnLevel) {
    qorcore::Log& other = qorcore::Log::get("/core-test-own-root");
    other.setLevel(qorcore::PrioNotice);
    qorvan_log_set_level(0);
    EXPECT_EQ(other.level(), qorcore::PrioNotice);
    EXPECT_EQ(lib().level(), qorcore::PrioTrace);
}

// Priorities 0 and -7 are printed with the fatal letter and 42 with the trace letter, so values
// outside 1 to 8 are clamped to the nearest end of that range.
TEST_F(LogFixture, PrioritiesOutsideTheTableAreClampedNotMisprinted) {
    lib().log(0, __FILE__, __LINE__, "below");
    lib().log(-7, __FILE__, __LINE__, "negative");
    lib().log(42, __FILE__, __LINE__, "above");
    std::map<std::string, char> letters;
    for (const std::string& line : logLines()) {
        Record record;
        ASSERT_TRUE(parseRecord(line, record)) << line;
        letters[record.text] = record.letter;
    }
    EXPECT_EQ(letters["below"], 'F');
    EXPECT_EQ(letters["negative"], 'F');
    EXPECT_EQ(letters["above"], 'T');
}

// --- the record ----------------------------------------------------------------

TEST_F(LogFixture, RecordHasThePatternToTheByte) {
    // The seconds read before and after bracket the record's time stamp. Every second in that
    // window is an allowed text, because the write may cross a second boundary.
    const std::time_t before = wallClockSeconds();
    // Captured as __LINE__ + 1 so it equals the line of the logging statement below, which the
    // record must name.
    const int line = __LINE__ + 1;
    QOR_LOG_DEBUG << "hello " << 42 << " world";
    const std::time_t after = wallClockSeconds();

    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u) << logText();
    Record record;
    ASSERT_TRUE(parseRecord(lines[0], record)) << lines[0];
    EXPECT_EQ(record.letter, 'D');
    EXPECT_EQ(record.logger, "LibQorvan");
    EXPECT_EQ(record.text, "hello 42 world");
    EXPECT_EQ(record.file, "test_Log.cpp");
    EXPECT_EQ(record.line, line);

    std::set<std::string> allowed;
    for (std::time_t t = before; t <= after; ++t)
        allowed.insert(localTimeText(t, "%d/%m-%H:%M:%S"));
    EXPECT_EQ(allowed.count(record.time), 1u) << record.time;

    // The whole line, rebuilt from the fields the regex allows to vary.
    EXPECT_EQ(lines[0], "D>" + record.time + ":" + record.millis +
                            ">LibQorvan> hello 42 world (test_Log.cpp:" + std::to_string(line) +
                            ")");
}

// Builds each record with a LogStream directly, bypassing the level macros. All eight lines must
// appear, which needs the fixture's level to admit trace, and they come in priority order. So
// lines[priority - 1] holds that priority's record; for example, lines[4] holds priority 5 with
// letter 'N'.
TEST_F(LogFixture, EveryPriorityHasItsLetter) {
    for (int priority = qorcore::PrioFatal; priority <= qorcore::PrioTrace; ++priority)
        qorcore::LogStream(lib(), priority, __FILE__, __LINE__) << "p" << priority;
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 8u);
    for (int priority = qorcore::PrioFatal; priority <= qorcore::PrioTrace; ++priority) {
        Record record;
        ASSERT_TRUE(parseRecord(lines[priority - 1], record));
        EXPECT_EQ(record.letter, kLetters[priority]);
        EXPECT_EQ(record.text, "p" + std::to_string(priority));
    }
}

// The name is cut at whichever of '/' and '\\' comes last, so mixed separators work. A path ending
// in a separator gives an empty name, and a null pointer gives "".
TEST_F(LogFixture, SourceFileNameIsThePartAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\build\\src\\io\\QorHwStatus.cpp", "QorHwStatus.cpp"},
        {"/home/dev/lib/src/io/QorConnection.cpp", "QorConnection.cpp"},
        {"src/c\\mixed/log.cpp", "log.cpp"},
        {"plain.cpp", "plain.cpp"},
        {"ends-with\\", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(qorcore::Log::sourceFileName(c.path), c.name) << c.path;
    EXPECT_STREQ(qorcore::Log::sourceFileName(nullptr), "");

    // The record shows only the short name, here "F" from "C:\\src\\F", followed by the line
    // number 85.
    lib().log(qorcore::PrioDebug, "C:\\src\\F", 85, "T");
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(D>\d\d/\d\d-\d\d:\d\d:\d\d:\d{3}>LibQorvan> T \(F:85\))")))
        << lines[0];
}

// A log fetched by an ordinary name writes into the same file the fixture reads, and its record
// carries the name it was fetched by.
TEST_F(LogFixture, OtherLogsShareTheChainAndCarryTheirName) {
    qorcore::Log& other = qorcore::Log::get("core-test-other");
    other.log(qorcore::PrioError, __FILE__, __LINE__, "from other");
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    Record record;
    ASSERT_TRUE(parseRecord(lines[0], record));
    EXPECT_EQ(record.logger, "core-test-other");
    EXPECT_EQ(record.text, "from other");
}

// --- outputs -------------------------------------------------------------------

TEST_F(LogFixture, NullPathSendsRecordsToTheConsoleInsteadOfTheFile) {
    // Capture starts before the first record, so the test can also prove that the file records
    // never reached the console.
    ClogCapture console;
    QOR_LOG_ERROR << "to the file";
    // A null path turns file output off and sends records to the console. Setting the fixture path
    // again restores file output, and the file still holds the first record alongside the later
    // one.
    qorvan_log_set_path(nullptr);
    QOR_LOG_ERROR << "to the console";
    qorvan_log_set_path(_logPath.c_str());
    QOR_LOG_ERROR << "to the file again";

    const std::string file = logText();
    EXPECT_NE(file.find("> to the file ("), std::string::npos);
    EXPECT_EQ(file.find("to the console"), std::string::npos);
    EXPECT_NE(file.find("> to the file again ("), std::string::npos);

    const std::string shown = console.text();
    EXPECT_EQ(shown.find("to the file"), std::string::npos) << shown;
    const std::size_t at = shown.find("to the console");
    ASSERT_NE(at, std::string::npos) << shown;
    // The console line runs from the start of the captured text to the newline after the match.
    // Parsing starts at its last "E>", so anything before the record on that line is skipped.
    const std::string consoleLine = shown.substr(0, shown.find('\n', at));
    Record record;
    EXPECT_TRUE(parseRecord(consoleLine.substr(consoleLine.rfind("E>")), record)) << consoleLine;
}

// The set-path call logs its own argument as a pointer in pointerText form, and that record lands
// in the old file before the switch takes effect. Records after it go only to the new file.
TEST_F(LogFixture, SetPathRecordsTheAddressOfItsArgumentInPointerForm) {
    const std::string second = _dir.path() + "/second.log";
    qorvan_log_set_path(second.c_str()); // its record goes to the first file
    const std::string expected =
        "> qorvan_log_set_path(path=" + qorcore::LogStream::pointerText(second.c_str()) + ") (";
    EXPECT_NE(logText().find(expected), std::string::npos) << logText();

    QOR_LOG_ERROR << "after the switch";
    EXPECT_EQ(logText().find("after the switch"), std::string::npos);
    EXPECT_NE(qortest::readFile(second).find("after the switch"), std::string::npos);
}

// Every missing directory on the way is created with mode 0700. The log file itself appears only
// with the first record, and the set-path record never reaches it.
TEST_F(LogFixture, SetPathCreatesMissingDirectoriesPrivateAndTheFileWithTheFirstRecord) {
    const std::string top = _dir.path() + "/a";
    const std::string path = top + "/b/c/Libqorvan.log";
    qorvan_log_set_path(path.c_str());

    for (const std::string& directory : {top, top + "/b", top + "/b/c"})
        EXPECT_EQ(modeOf(directory), 0700) << directory;
    EXPECT_FALSE(exists(path)); // the set-path record itself goes nowhere

    QOR_LOG_ERROR << "first";
    EXPECT_NE(qortest::readFile(path).find("> first ("), std::string::npos);
    EXPECT_EQ(qortest::readFile(path).find("qorvan_log_set_path"), std::string::npos);
}

// A path that cannot be created neither throws nor stops later statements. Records in both the
// stream and the format form are dropped, and setting a valid path again restores output.
TEST_F(LogFixture, UnwritablePathLosesRecordsWithoutFailingTheCaller) {
    // A regular file where a directory should be: neither the directory nor
    // the log file can be created.
    const std::string blocker = _dir.path() + "/blocker";
    std::ofstream(blocker) << "x";
    const std::string path = blocker + "/sub/Libqorvan.log";
    EXPECT_NO_THROW(qorvan_log_set_path(path.c_str()));
    EXPECT_NO_THROW({
        QOR_LOG_ERROR << "lost";
        QOR_LOGF(qorcore::PrioError, "lost %d", 2);
    });
    EXPECT_FALSE(exists(path));

    qorvan_log_set_path(_logPath.c_str());
    QOR_LOG_ERROR << "kept";
    EXPECT_NE(logText().find("> kept ("), std::string::npos);
}

// --- default path ----------------------------------------------------------------

TEST_F(LogFixture, DefaultPathIsTheLogNameWithoutSlashesInTheStateDirectory) {
    // The state directory lies inside the test's temporary directory, so default paths never touch
    // the real home.
    const std::string state = _dir.path() + "/state";
    EnvGuard xdg("XDG_STATE_HOME", state.c_str());
    qorcore::Log::get("").setPath(""); // forget the fixture's path: file output off

    const std::string directory = state + "/narvo/qorvan/";
    // The default log directory is the state directory plus "narvo/qorvan/", trailing slash
    // included, so file names are appended directly.
    EXPECT_EQ(qorcore::defaultLogDirectory(), directory);
    struct Case {
        const char* log;
        const char* file;
    } cases[] = {
        {"", "app.log"},
        {"/", "app.log"},
        {"//", "app.log"},
        {"/core-default/x", "core-defaultx.log"},
        {"LibQorvan", "LibQorvan.log"},
    };
    // The file name is the log name with every '/' removed, plus ".log". A name that is empty
    // after removal gives "app.log", and "/core-default/x" gives "core-defaultx.log".
    for (const Case& c : cases)
        EXPECT_EQ(qorcore::Log::get(c.log).filePath(), directory + c.file) << c.log;

    // Switching file output on without a path creates the directory and writes there.
    qorcore::Log& root = qorcore::Log::get("/core-default/x");
    // Switching file output on for this leading-slash log, with no path set, creates each
    // directory of the default path with mode 0700 before any record is written.
    root.setLevel(qorcore::PrioTrace);
    root.setFileOutput(true);
    EXPECT_EQ(modeOf(state), 0700);
    EXPECT_EQ(modeOf(state + "/narvo"), 0700);
    EXPECT_EQ(modeOf(state + "/narvo/qorvan"), 0700);
    root.log(qorcore::PrioError, __FILE__, __LINE__, "own chain");
    root.setFileOutput(false);

    // The file holds exactly one record, this log's own, showing that it has a file apart from the
    // library log's.
    const std::vector<std::string> lines = qortest::readLines(directory + "core-defaultx.log");
    ASSERT_EQ(lines.size(), 1u);
    Record record;
    ASSERT_TRUE(parseRecord(lines[0], record));
    EXPECT_EQ(record.logger, "/core-default/x");
    EXPECT_EQ(record.text, "own chain");
}

// --- rotation ----------------------------------------------------------------------

TEST_F(LogFixture, RotatesBeyondThirtyMegabytesAndKeepsTenArchives) {
    // A zone east of UTC, so that archive names show whether they use local time.
    EnvGuard zone("TZ", "Asia/Tokyo");

    // Twelve older archives, oldest first.
    const Poco::Timestamp now;
    // The archives are named after the log file: a 14-digit stamp plus three digits, 100 to 111.
    // Their modification times run from 100 s ago for i = 0 to 89 s ago for i = 11, so name order
    // and age order agree.
    for (int i = 0; i < 12; ++i) {
        const std::string name = _logPath + ".20200101000000" + std::to_string(100 + i);
        std::ofstream(name) << "old";
        Poco::File(name).setLastModified(now - Poco::Timespan(0, 0, 0, 100 - i, 0));
    }
    // Lists every file whose name starts with "Libqorvan.log.", sorted by filesIn, so two listings
    // compare with ==.
    const auto archives = [this] {
        std::vector<std::string> names;
        for (const std::string& name : filesIn(_dir.path())) {
            if (name.rfind("Libqorvan.log.", 0) == 0)
                names.push_back(name);
        }
        return names;
    };
    const std::vector<std::string> old = archives();
    ASSERT_EQ(old.size(), 12u);

    // Thirty records of 1 MiB put 31,457,280 bytes of text alone in the file, and the record
    // headers push it past 30 * 1024 * 1024. The limit is crossed, yet no archive is made yet.
    const std::string big(1024 * 1024, 'x');
    for (int i = 0; i < 30; ++i)
        lib().log(qorcore::PrioError, __FILE__, __LINE__, big);
    struct stat info {};
    ASSERT_EQ(::stat(_logPath.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 30 * 1024 * 1024);
    EXPECT_EQ(archives(), old); // rotation happens only beyond the limit

    // The next record triggers rotation: the full file becomes a new archive, and the oldest are
    // removed so that ten remain, 12 + 1 - 3 = 10.
    const std::time_t before = wallClockSeconds();
    lib().log(qorcore::PrioError, __FILE__, __LINE__, "after rotation");
    const std::time_t after = wallClockSeconds();

    const std::vector<std::string> current = archives();
    EXPECT_EQ(current.size(), 10u);
    std::string rotated;
    for (const std::string& name : current) {
        if (std::find(old.begin(), old.end(), name) == old.end())
            rotated = name;
    }
    ASSERT_FALSE(rotated.empty());
    std::smatch match;
    // The new archive's name ends with a 14-digit year-to-second stamp followed by three digits.
    // The stamp must equal the local time, in the zone set above, of some second during the write.
    ASSERT_TRUE(std::regex_match(rotated, match, std::regex(R"(Libqorvan\.log\.(\d{14})\d{3})")))
        << rotated;
    std::set<std::string> allowed;
    for (std::time_t t = before; t <= after; ++t)
        allowed.insert(localTimeText(t, "%Y%m%d%H%M%S"));
    EXPECT_EQ(allowed.count(match[1]), 1u) << rotated;

    // The three oldest were purged.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(exists(_logPath + ".20200101000000" + std::to_string(100 + i)));
    struct stat archived {};
    ASSERT_EQ(::stat((_dir.path() + "/" + rotated).c_str(), &archived), 0);
    // The archive has the size the file had before the last record, so it holds the whole file,
    // and the live file starts over with only the new record.
    EXPECT_EQ(archived.st_size, info.st_size);

    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("> after rotation ("), std::string::npos);
}

// --- concurrency -------------------------------------------------------------------

TEST_F(LogFixture, ManyThreadsWriteWholeLines) {
    // Eight threads of 300 records must give exactly 2400 lines, each parsing as a record whose
    // text appears nowhere else. A torn or merged line would break the parse, the count or the
    // set.
    constexpr int kThreads = 8;
    constexpr int kRecords = 300;
    const std::string filler(150, '#');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &filler] {
            // Half of the threads also create logs of their own while others write.
            for (int i = 0; i < kRecords; ++i) {
                // Odd threads fetch a new log for every record, 1200 new names in all, so lookups
                // of new names happen while other threads write; even threads write through the
                // library macro.
                if (t % 2)
                    qorcore::Log::get("core-conc-" + std::to_string(t) + "-" + std::to_string(i))
                        .log(qorcore::PrioDebug, __FILE__, __LINE__,
                             "t" + std::to_string(t) + " r" + std::to_string(i) + " " + filler);
                else
                    QOR_LOG_DEBUG << "t" << t << " r" << i << " " << filler;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<std::string> texts;
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
    for (const std::string& line : lines) {
        Record record;
        ASSERT_TRUE(parseRecord(line, record)) << line;
        // insert's second member is false for a text already seen, so a record written twice fails
        // here.
        EXPECT_TRUE(texts.insert(record.text).second) << record.text;
    }
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRecords; ++i)
            EXPECT_EQ(
                texts.count("t" + std::to_string(t) + " r" + std::to_string(i) + " " + filler), 1u);
}

// Four writers log without pause while the main thread switches paths 60 times, and every tenth
// round also passes through the console. Afterwards, every line in either file must parse as a
// whole record.
TEST_F(LogFixture, SwitchingOutputsWhileThreadsWriteKeepsEveryLineWhole) {
    const std::string other = _dir.path() + "/other.log";
    // The console's stream is redirected once, before any writer starts and
    // until all have ended: swapping std::clog's buffer is not thread-safe.
    ClogCapture console;
    // Writers test the atomic flag before each record and may still write a few more after it is
    // set; join waits for them before the files are read.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&stop, t] {
            for (int i = 0; !stop; ++i)
                QOR_LOG_DEBUG << "writer " << t << " record " << i;
        });
    }
    for (int i = 0; i < 60; ++i) {
        // Even rounds pick other.log and odd rounds the fixture file. Rounds 0, 10, ... 50 go on
        // from other.log through the console to the fixture file.
        qorvan_log_set_path(i % 2 ? _logPath.c_str() : other.c_str());
        if (i % 10 == 0) {
            qorvan_log_set_path(nullptr);
            qorvan_log_set_path(_logPath.c_str());
        }
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();

    for (const std::string& path : {_logPath, other}) {
        for (const std::string& line : qortest::readLines(path)) {
            Record record;
            EXPECT_TRUE(parseRecord(line, record)) << line;
        }
    }
}
