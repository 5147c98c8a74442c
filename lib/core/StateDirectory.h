#pragma once

#include <string>

namespace qorcore {

/// The directory that stands for "c:\tmp": ${XDG_STATE_HOME:-$HOME/.local/state}/narvo
/// (no trailing slash).
std::string stateDirectory();

/// The library's default log directory, stateDirectory() + "/qorvan/".
std::string defaultLogDirectory();

/// Creates the directory and its missing parents with mode 0700.
/// Returns false when the directory does not exist afterwards.
bool createPrivateDirectories(const std::string& path);

} // namespace qorcore
