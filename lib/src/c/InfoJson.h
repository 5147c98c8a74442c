#pragma once

#include <string>

namespace qorvan {

struct PrinterInfos;
struct RibbonInfos;
struct CleaningInfos;

/// The information records as compact JSON object texts: every field under
/// its name, numbers as numbers, flags as true/false, texts as strings.
/// Bytes of a text that are not UTF-8 (a printer may answer anything) are
/// written as U+FFFD, and so is a surrogate without its partner in the
/// printer's name, so that the result always parses.
std::string infoJson(const PrinterInfos& infos);
std::string infoJson(const RibbonInfos& infos);
std::string infoJson(const CleaningInfos& infos);

/// text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string validUtf8(const std::string& text);

} // namespace qorvan
