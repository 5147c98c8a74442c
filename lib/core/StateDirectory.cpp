/*
 * Finds the per-user state directory and creates private directories for log files. The state root
 * comes from an absolute XDG_STATE_HOME, else from the home directory plus "/.local/state"; the
 * home comes from HOME, then the password entry, then "/tmp". Directories are made prefix by
 * prefix with mode 0700.
 */
#include "core/StateDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qorcore {

namespace {

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // getpwuid_r: log outputs may be configured from several threads at once.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE doubles the buffer (16384, 32768, ...) until it reaches 1 MiB; after that the
        // error falls through to "/tmp".
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == 0 && found && found->pw_dir && *found->pw_dir)
            return found->pw_dir;
        return "/tmp";
    }
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string stateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The XDG rules ignore relative paths.
    if (state && state[0] == '/')
        return std::string(state) + "/narvo";
    return homeDirectory() + "/.local/state/narvo";
}

std::string defaultLogDirectory() {
    // The trailing slash lets Log::filePath append the file name directly.
    return stateDirectory() + "/qorvan/";
}

bool createPrivateDirectories(const std::string& path) {
    if (path.empty())
        return false;
    std::string current;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips the slash at pos: "/a/b" yields "/a", then "/a/b"; "a/b"
        // yields "a", then "a/b".
        std::size_t next = path.find('/', pos + 1);
        current = path.substr(0, next);
        pos = next;
        if (current.empty() || current == "/")
            continue;
        // An existing directory is accepted without changing its mode; an existing plain file also
        // gives EEXIST and is caught by the check below.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return isDirectory(path);
}

} // namespace qorcore
