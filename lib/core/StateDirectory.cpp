#include "core/StateDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorcore {

namespace {

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    if (entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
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
    return stateDirectory() + "/qorvan/";
}

bool createPrivateDirectories(const std::string& path) {
    if (path.empty())
        return false;
    std::string current;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        std::size_t next = path.find('/', pos + 1);
        current = path.substr(0, next);
        pos = next;
        if (current.empty() || current == "/")
            continue;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return isDirectory(path);
}

} // namespace qorcore
