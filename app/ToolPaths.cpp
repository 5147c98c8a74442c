/*
 * Derives the state directory and the log paths from the environment on each call, and creates
 * private directories one component at a time. homeDirectory() falls back from HOME to the
 * password database and then to /tmp, so a path is always produced.
 */
#include "ToolPaths.h"

#include "Brand.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString homeDirectory() {
    const char* home = std::getenv("HOME");
    // An empty HOME is treated like an unset one.
    if (home && *home)
        return QFile::decodeName(home);
    // getpwuid_r: the message handler calls this from several threads.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return QStringLiteral("/tmp");
}

bool isDirectory(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

QString ToolPaths::stateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Relative values are ignored, as the XDG rules say.
    const QString base =
        (state && state[0] == '/') ? QFile::decodeName(state) : homeDirectory() + "/.local/state";
    // The brand name is lower-cased for the directory; messageLogPath() keeps its case in the file
    // name.
    return base + "/" + QString::fromLatin1(kBrandName).toLower();
}

QString ToolPaths::messageLogPath() {
    return stateDirectory() + "/" + QString::fromLatin1(kBrandName) + "UpdateTool.log";
}

QString ToolPaths::libraryLogPath() {
    return stateDirectory() + "/Libqorvan.log";
}

bool ToolPaths::createPrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    // slash is where the next search for '/' starts; an absolute path skips its leading slash.
    // Example: for "/a/b", "/a" is created first, then the search fails and the whole "/a/b" is
    // created.
    int slash = native.startsWith('/') ? 1 : 0;
    while (slash >= 0) {
        slash = native.indexOf('/', slash);
        const QByteArray current = slash < 0 ? native : native.left(slash);
        if (slash >= 0)
            ++slash;
        // Skips the root itself, as for "/" or a path beginning "//".
        if (current.isEmpty() || current == "/")
            continue;
        // EEXIST is accepted for every component, even when it names a file; the final
        // isDirectory() check catches that. An existing directory keeps its mode.
        if (::mkdir(current.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return isDirectory(native);
}

QString ToolPaths::applicationDirectory() {
    return QCoreApplication::applicationDirPath();
}
