#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qorvan {

/// The scanner module's development kit, bound at run time from a module
/// library. Its path comes from setModulePath, else from the environment
/// variable QORVAN_SCANNER_MODULE; without one (the default) no entry point
/// is bound. The library exports four C functions:
///
///     int  TelvanoInit(int32_t, int32_t, int32_t, int32_t, int32_t);
///     int  TelvanoSendCommand(const unsigned char* command, int length); // 0 on success
///     int  TelvanoReadReply(unsigned char* reply, int* size);           // reply bytes
///     void TelvanoRelease(void);
///
/// Any of them may be missing; the session then treats it as absent.
class TelvanoSdk {
public:
    using InitFunction = int (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
    using SendFunction = int (*)(const unsigned char*, int);
    using ReadFunction = int (*)(unsigned char*, int*);
    using ReleaseFunction = void (*)();

    /// Binds the entry points of the library at path (none for an empty path
    /// or a library that cannot be loaded, with an error record).
    explicit TelvanoSdk(const std::string& path);
    ~TelvanoSdk();

    /// The kit of the configured path, shared while the path stays the same.
    static std::shared_ptr<TelvanoSdk> current();
    /// Configures the module library's path; empty goes back to the
    /// environment.
    static void setModulePath(const std::string& path);
    /// The configured path ("" for none).
    static std::string modulePath();

    const std::string& path() const { return _path; }
    bool loaded() const { return _handle != nullptr; }

    InitFunction initialise = nullptr;
    SendFunction sendCommand = nullptr;
    ReadFunction readReply = nullptr;
    ReleaseFunction release = nullptr;

    TelvanoSdk(const TelvanoSdk&) = delete;
    TelvanoSdk& operator=(const TelvanoSdk&) = delete;

private:
    std::string _path;
    void* _handle = nullptr;
};

} // namespace qorvan
