/*
 * Loads the module library at run time, resolves its four entry points, and keeps one shared kit
 * for the configured path. A path set in code takes precedence over the environment variable, and
 * current() replaces the shared kit whenever that path changes.
 */
#include "scan/TelvanoSdk.h"

#include "core/LogStream.h"

#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace qorvan {

namespace {

std::mutex& configMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& configuredPath() {
    static std::string path;
    return path;
}

// dlsym gives null for a missing symbol, so an absent entry point stays null.
template <typename Function> Function bind(void* handle, const char* name) {
    return reinterpret_cast<Function>(dlsym(handle, name));
}

} // namespace

TelvanoSdk::TelvanoSdk(const std::string& path) : _path(path) {
    if (path.empty())
        return;
    // RTLD_NOW resolves the library's symbols at load time, so unresolved symbols fail here rather
    // than at a later call.
    _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
        const char* why = dlerror();
        QOR_LOG_ERROR << "can't load the scanner module " << path << ": " << (why ? why : "");
        return;
    }
    initialise = bind<InitFunction>(_handle, "TelvanoInit");
    sendCommand = bind<SendFunction>(_handle, "TelvanoSendCommand");
    readReply = bind<ReadFunction>(_handle, "TelvanoReadReply");
    release = bind<ReleaseFunction>(_handle, "TelvanoRelease");
}

TelvanoSdk::~TelvanoSdk() {
    if (_handle)
        dlclose(_handle);
}

void TelvanoSdk::setModulePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(configMutex());
    configuredPath() = path;
}

std::string TelvanoSdk::modulePath() {
    std::lock_guard<std::mutex> lock(configMutex());
    if (!configuredPath().empty())
        return configuredPath();
    const char* env = std::getenv("QORVAN_SCANNER_MODULE");
    return env ? env : "";
}

std::shared_ptr<TelvanoSdk> TelvanoSdk::current() {
    static std::mutex mutex;
    static std::shared_ptr<TelvanoSdk> sdk;
    const std::string path = modulePath();
    std::lock_guard<std::mutex> lock(mutex);
    // The path is read under the configuration lock and compared under this one; a replaced kit
    // stays alive for the sessions still holding it, and its library closes with its last owner.
    if (!sdk || sdk->path() != path)
        sdk = std::make_shared<TelvanoSdk>(path);
    return sdk;
}

} // namespace qorvan
