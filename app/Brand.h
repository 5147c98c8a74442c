#pragma once

/// The brand the tool is made for; it fills the "%1" of the window title,
/// the install page's texts and the log file's name.
inline constexpr char kBrandName[] = "Narvo";
