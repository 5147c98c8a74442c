/*
 * Each service test gets a fresh temporary directory named by QORVAN_PIPE_DIR, with a
 * ScriptedService on the socket path inside it. TearDown stops the service, then restores or
 * unsets the variable and deletes the directory.
 */
#include "ServiceFixture.h"

#include <Poco/File.h>

#include <cstdlib>
#include <dirent.h>

namespace qorvan_test {

void ServiceFixture::SetUp() {
    char pattern[] = "/tmp/qorvan-srv-XXXXXX";
    // mkdtemp fills in the XXXXXX in place. If it fails, the assertion ends SetUp with _dir still
    // empty, so TearDown skips removing a directory.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    _dir = pattern;
    if (const char* previous = std::getenv("QORVAN_PIPE_DIR")) {
        _hadPipeDir = true;
        _previousPipeDir = previous;
    }
    ::setenv("QORVAN_PIPE_DIR", _dir.c_str(), 1);
    service = std::make_unique<ScriptedService>(socketPath());
}

void ServiceFixture::TearDown() {
    // The service goes first, so its connections close before the directory holding the socket is
    // deleted.
    service.reset();
    if (_hadPipeDir)
        ::setenv("QORVAN_PIPE_DIR", _previousPipeDir.c_str(), 1);
    else
        ::unsetenv("QORVAN_PIPE_DIR");
    if (!_dir.empty())
        Poco::File(_dir).remove(true);
}

// Counts /proc/self/fd entries that do not start with a dot, including the descriptor opendir
// holds. Gives 0 when the directory cannot be opened.
int openFdCount() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(d))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(d);
    }
    return count;
}

} // namespace qorvan_test
