#pragma once

#include <QString>

/// Where the tool keeps and finds its files.
class ToolPaths {
public:
    /// The directory of the logs: ${XDG_STATE_HOME:-$HOME/.local/state}/narvo
    /// (no trailing slash). Read from the environment on every call.
    static QString stateDirectory();

    /// The tool's message log, NarvoUpdateTool.log in the state directory.
    static QString messageLogPath();

    /// The library's log, Libqorvan.log in the state directory.
    static QString libraryLogPath();

    /// Creates the directory and its missing parents with mode 0700.
    /// Returns false when the directory does not exist afterwards.
    static bool createPrivateDirectory(const QString& path);

    /// The directory of the executable, where "Suite.exe" and the firmware
    /// files lie.
    static QString applicationDirectory();
};
