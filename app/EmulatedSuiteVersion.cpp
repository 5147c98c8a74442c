/*
 * Reads the suite's DisplayVersion from the emulated system's registry. The system file is loaded
 * once in the constructor. displayVersion maps the requested View to a registry view and looks up
 * the value under the uninstall key. A failed load leaves _system null, and every later request
 * then gives no version.
 */
#include "EmulatedSuiteVersion.h"

#include "io/emulated/EmulatedSystem.h"

#include <QDebug>
#include <QFile>

using qorvan::emulated::EmulatedSystem;

const char* const EmulatedSuiteVersion::kUninstallKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "Narvo Tavora Suite_is1";
const char* const EmulatedSuiteVersion::kVersionValue = "DisplayVersion";

EmulatedSuiteVersion::EmulatedSuiteVersion(const QString& path) {
    std::string error;
    // encodeName turns the path into the local file-name encoding.
    _system = EmulatedSystem::load(QFile::encodeName(path).toStdString(), &error);
    if (!_system)
        qWarning() << "Emulated system not readable:" << QString::fromStdString(error);
}

EmulatedSuiteVersion::~EmulatedSuiteVersion() = default;

std::optional<QString> EmulatedSuiteVersion::displayVersion(View view) const {
    if (!_system)
        return std::nullopt;
    // Every view other than Registry64 reads the 32-bit view.
    const auto registryView = view == View::Registry64 ? EmulatedSystem::RegistryView::Bits64
                                                       : EmulatedSystem::RegistryView::Bits32;
    const auto value = _system->registryString(registryView, kUninstallKey, kVersionValue);
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}
