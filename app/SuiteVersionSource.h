#pragma once

#include <QString>

#include <memory>
#include <optional>

/// Where the installed printer software suite's version comes from: the
/// value "DisplayVersion" of the suite's uninstall key, in the 64-bit and the
/// 32-bit view of the registry.
class SuiteVersionSource {
public:
    enum class View { Registry64, Registry32 };

    virtual ~SuiteVersionSource() = default;

    /// The installed version seen in the view, or none when the key or the
    /// value is missing.
    virtual std::optional<QString> displayVersion(View view) const = 0;

    /// The source of this system: the emulated system named by QORVAN_SYSTEM
    /// when that is set, otherwise the Debian package database.
    static std::unique_ptr<SuiteVersionSource> forThisSystem();
};
