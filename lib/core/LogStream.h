#pragma once

#include "core/Log.h"

#include <string>

namespace qorcore {

/// Builds the text of one log statement; the record is sent when the
/// statement ends (on destruction).
class LogStream {
public:
    LogStream(Log& log, int priority, const char* sourcePath, int sourceLine);
    virtual ~LogStream();

    LogStream& operator<<(const char* text);
    LogStream& operator<<(const std::string& text);
    LogStream& operator<<(int value);
    LogStream& operator<<(bool value);
    /// Pointer form: "0x" and 16 upper-case hexadecimal digits.
    LogStream& operator<<(const void* pointer);
    /// UTF-16 text, narrowed one byte per code unit.
    LogStream& operator<<(const char16_t* text);
    LogStream& operator<<(const std::u16string& text);
    // Wider integers keep their exact value.
    LogStream& operator<<(unsigned int value);
    LogStream& operator<<(long value);
    LogStream& operator<<(unsigned long value);
    LogStream& operator<<(long long value);
    LogStream& operator<<(unsigned long long value);
    LogStream& operator<<(char c);

    /// The pointer form of an address.
    static std::string pointerText(const void* pointer);

    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

private:
    Log& _log;
    int _priority;
    const char* _sourcePath;
    int _sourceLine;
    std::string _text;
};

} // namespace qorcore

/// Stream form on the library's log: QOR_LOG_DEBUG << "text" << value;
#define QOR_LOG_STREAM(prio)                                                                       \
    ::qorcore::LogStream(::qorcore::Log::get(::qorcore::kLibLogName), (prio), __FILE__, __LINE__)
#define QOR_LOG_ERROR QOR_LOG_STREAM(::qorcore::PrioError)
#define QOR_LOG_DEBUG QOR_LOG_STREAM(::qorcore::PrioDebug)
#define QOR_LOG_TRACE QOR_LOG_STREAM(::qorcore::PrioTrace)

/// Format form: QOR_LOGF(qorcore::PrioDebug, "new X(%s)", uri);
#define QOR_LOGF(prio, ...)                                                                        \
    ::qorcore::Log::get(::qorcore::kLibLogName).format((prio), __FILE__, __LINE__, __VA_ARGS__)

/// Dump form: QOR_LOG_DUMP(qorcore::PrioTrace, "label", data, length);
#define QOR_LOG_DUMP(prio, label, data, length)                                                    \
    ::qorcore::Log::get(::qorcore::kLibLogName)                                                    \
        .dump((prio), __FILE__, __LINE__, (label), (data), (length))
