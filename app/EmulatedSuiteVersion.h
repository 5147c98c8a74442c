#pragma once

#include "SuiteVersionSource.h"

namespace qorvan {
namespace emulated {
class EmulatedSystem;
}
} // namespace qorvan

/// The suite version read from the emulated system's registry section.
class EmulatedSuiteVersion : public SuiteVersionSource {
public:
    /// The suite's uninstall key.
    static const char* const kUninstallKey;
    /// The value under that key.
    static const char* const kVersionValue;

    /// Reads the emulated system file at path; a file that cannot be read or
    /// parsed is logged and gives no version.
    explicit EmulatedSuiteVersion(const QString& path);
    ~EmulatedSuiteVersion() override;

    std::optional<QString> displayVersion(View view) const override;

private:
    std::shared_ptr<qorvan::emulated::EmulatedSystem> _system;
};
