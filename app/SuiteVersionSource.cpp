/*
 * Picks the version source at run time: the emulated system when a path for it is configured,
 * otherwise the Debian package database.
 */
#include "SuiteVersionSource.h"

#include "DebianSuiteVersion.h"
#include "EmulatedSuiteVersion.h"

#include "io/emulated/EmulatedSystem.h"

std::unique_ptr<SuiteVersionSource> SuiteVersionSource::forThisSystem() {
    const auto emulated = qorvan::emulated::EmulatedSystem::configuredPath();
    if (emulated)
        return std::make_unique<EmulatedSuiteVersion>(QString::fromStdString(*emulated));
    return std::make_unique<DebianSuiteVersion>();
}
