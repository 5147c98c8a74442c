#pragma once
// Splits a library log line into its fields.

#include <regex>
#include <string>

namespace qortest {

struct Record {
    char letter = 0;
    std::string time; // "DD/MM-HH:MM:SS"
    std::string millis;
    std::string logger;
    std::string text;
    std::string file;
    int line = 0;
};

/// Parses "L>DD/MM-HH:MM:SS:mmm>logger> text (file:line)"; false when the
/// line does not have that exact shape.
inline bool parseRecord(const std::string& line, Record& record) {
    static const std::regex pattern(
        R"(^([FCEWNIDT])>(\d{2}/\d{2}-\d{2}:\d{2}:\d{2}):(\d{3})>([^>]*)> ([\s\S]*) \(([^:()]*):(\d+)\)$)");
    std::smatch match;
    if (!std::regex_match(line, match, pattern))
        return false;
    record.letter = match[1].str()[0];
    record.time = match[2];
    record.millis = match[3];
    record.logger = match[4];
    record.text = match[5];
    record.file = match[6];
    record.line = std::stoi(match[7]);
    return true;
}

} // namespace qortest
