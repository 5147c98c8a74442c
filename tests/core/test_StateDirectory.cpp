// The state directory that stands for "c:\tmp", and private directory creation.

#include "LogFixture.h"

#include "core/StateDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A path that exists but is not a directory gives -2, so a file where a directory should be is
// told apart from a missing path (-1).
int modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return S_ISDIR(info.st_mode) ? static_cast<int>(info.st_mode & 07777) : -2;
}

void setOrUnset(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

class StateDirectoryTest : public ::testing::Test {
protected:
    // Saves HOME and XDG_STATE_HOME, with _had telling unset from empty, so TearDown restores each
    // exactly and unsets those that were unset.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
            const char* value = std::getenv(name);
            _saved.emplace_back(name, value ? value : "");
            _had.push_back(value != nullptr);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < _saved.size(); ++i)
            setOrUnset(_saved[i].first.c_str(), _had[i] ? _saved[i].second.c_str() : nullptr);
    }
    std::vector<std::pair<std::string, std::string>> _saved;
    std::vector<bool> _had;
    qortest::TempDir _dir;
};

} // namespace

// An absolute XDG_STATE_HOME is used as it is; unset, empty or relative values fall back to
// HOME/.local/state. "narvo" is appended in every case, and the log directory adds "qorvan/".
TEST_F(StateDirectoryTest, FollowsTheXdgRules) {
    struct Case {
        const char* home;
        const char* xdg;
        std::string expected;
    } cases[] = {
        {"/home/ann", "/var/state", "/var/state/narvo"},
        {"/home/ann", nullptr, "/home/ann/.local/state/narvo"},
        {"/home/ann", "", "/home/ann/.local/state/narvo"},
        {"/home/ann", "relative/state", "/home/ann/.local/state/narvo"},
    };
    for (const Case& c : cases) {
        setOrUnset("HOME", c.home);
        setOrUnset("XDG_STATE_HOME", c.xdg);
        EXPECT_EQ(qorcore::stateDirectory(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(qorcore::defaultLogDirectory(), c.expected + "/qorvan/");
    }
}

TEST_F(StateDirectoryTest, CreatesMissingParentsWithOwnerOnlyMode) {
    const std::string base = _dir.path();
    // The base is set to 0755 first, so the check below shows that an existing directory keeps its
    // mode rather than changing to 0700.
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    EXPECT_TRUE(qorcore::createPrivateDirectories(base + "/x/y/z"));
    EXPECT_EQ(modeOf(base), 0755); // existing directories keep their mode
    EXPECT_EQ(modeOf(base + "/x"), 0700);
    EXPECT_EQ(modeOf(base + "/x/y"), 0700);
    EXPECT_EQ(modeOf(base + "/x/y/z"), 0700);

    // Repeating the call on an existing tree still succeeds, and trailing or doubled slashes still
    // create the named directories with mode 0700.
    EXPECT_TRUE(qorcore::createPrivateDirectories(base + "/x/y/z")); // already there
    EXPECT_TRUE(qorcore::createPrivateDirectories(base + "/t/"));    // trailing slash
    EXPECT_EQ(modeOf(base + "/t"), 0700);
    EXPECT_TRUE(qorcore::createPrivateDirectories(base + "//d//e")); // doubled slashes
    EXPECT_EQ(modeOf(base + "/d/e"), 0700);
}

TEST_F(StateDirectoryTest, FailsWhereADirectoryCannotBe) {
    const std::string file = _dir.path() + "/file";
    std::ofstream(file) << "x";
    // A regular file at the path, or on the way to it, makes creation fail; an empty path fails
    // too, while "/" succeeds.
    EXPECT_FALSE(qorcore::createPrivateDirectories(file));
    EXPECT_FALSE(qorcore::createPrivateDirectories(file + "/sub"));
    EXPECT_FALSE(qorcore::createPrivateDirectories(""));
    EXPECT_TRUE(qorcore::createPrivateDirectories("/"));
}

TEST_F(StateDirectoryTest, WithoutHomeThePasswordDatabaseAnswersInEveryThread) {
    ::unsetenv("HOME");
    ::unsetenv("XDG_STATE_HOME");
    // The expected directory comes from one getpwuid call made here before any thread starts,
    // because getpwuid returns shared static storage; the string is copied out at once.
    const passwd* entry = ::getpwuid(::getuid()); // the test's own single-threaded look-up
    ASSERT_NE(entry, nullptr);
    const std::string expected = std::string(entry->pw_dir) + "/.local/state/narvo";
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // Eight threads call stateDirectory 200 times each with HOME unset, so every call must fall
    // back to the password database and return the same answer.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            for (int round = 0; round < 200; ++round)
                seen[i] = qorcore::stateDirectory();
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& directory : seen)
        EXPECT_EQ(directory, expected);
}
