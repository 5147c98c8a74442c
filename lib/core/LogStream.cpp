/*
 * Each LogStream gathers the pieces of one statement into a single string through its operator<<
 * overloads and hands that string to Log::log when it is destroyed, so a statement written with
 * the stream macros becomes one record at the end of its full expression. Numbers are written with
 * std::to_string, a null C string or null UTF-16 pointer adds nothing, and UTF-16 text keeps only
 * the low byte of each code unit.
 */
#include "core/LogStream.h"

#include <Poco/Format.h>

#include <cstdint>

namespace qorcore {

LogStream::LogStream(Log& log, int priority, const char* sourcePath, int sourceLine)
    : _log(log), _priority(priority), _sourcePath(sourcePath), _sourceLine(sourceLine) {}

LogStream::~LogStream() {
    // _text goes in as an lvalue, so the const-reference overload copies it; the level is checked
    // only inside Log, so the text is built even for a dropped record.
    _log.log(_priority, _sourcePath, _sourceLine, _text);
}

LogStream& LogStream::operator<<(const char* text) {
    if (text)
        _text += text;
    return *this;
}

LogStream& LogStream::operator<<(const std::string& text) {
    _text += text;
    return *this;
}

LogStream& LogStream::operator<<(int value) {
    _text += std::to_string(value);
    return *this;
}

LogStream& LogStream::operator<<(bool value) {
    _text += value ? "true" : "false";
    return *this;
}

std::string LogStream::pointerText(const void* pointer) {
    // A 32-bit address is widened with its sign, as the record format expects.
    const auto value = static_cast<Poco::UInt64>(
        static_cast<Poco::Int64>(reinterpret_cast<std::intptr_t>(pointer)));
    // "%016?X" pads to sixteen upper-case digits; on a 32-bit build 0x80000000 becomes -2147483648
    // and prints as 0xFFFFFFFF80000000.
    return Poco::format("0x%016?X", value);
}

LogStream& LogStream::operator<<(const void* pointer) {
    _text += pointerText(pointer);
    return *this;
}

LogStream& LogStream::operator<<(const char16_t* text) {
    if (!text)
        return *this;
    // No UTF-8 encoding is done: u'é' (0x00E9) gives byte 0xE9, and u'€' (0x20AC) gives 0xAC.
    for (; *text; ++text)
        _text += static_cast<char>(*text & 0xFF);
    return *this;
}

LogStream& LogStream::operator<<(const std::u16string& text) {
    for (char16_t unit : text)
        _text += static_cast<char>(unit & 0xFF);
    return *this;
}

LogStream& LogStream::operator<<(unsigned int value) {
    _text += std::to_string(value);
    return *this;
}

LogStream& LogStream::operator<<(long value) {
    _text += std::to_string(value);
    return *this;
}

LogStream& LogStream::operator<<(unsigned long value) {
    _text += std::to_string(value);
    return *this;
}

LogStream& LogStream::operator<<(long long value) {
    _text += std::to_string(value);
    return *this;
}

LogStream& LogStream::operator<<(unsigned long long value) {
    _text += std::to_string(value);
    return *this;
}

LogStream& LogStream::operator<<(char c) {
    _text += c;
    return *this;
}

} // namespace qorcore
