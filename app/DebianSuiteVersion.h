#pragma once

#include "SuiteVersionSource.h"

/// The suite version on Debian: the upstream part of the version of the
/// package "narvo-tavora-suite" ("1:6.36.0.1678-2" gives "6.36.0.1678"),
/// only while the package is "install ok installed". It stands for both
/// registry views.
class DebianSuiteVersion : public SuiteVersionSource {
public:
    static const char* const kPackage;
    static const char* const kStatusFile;

    /// Reads the package database's status file at statusPath when asked.
    explicit DebianSuiteVersion(const QString& statusPath = QString::fromLatin1(kStatusFile));

    std::optional<QString> displayVersion(View view) const override;

    /// The version of package in the status file text, when it is installed.
    static std::optional<QString> installedVersion(const QByteArray& status,
                                                   const QString& package);

    /// A Debian version without its epoch and its revision.
    static QString upstreamVersion(const QString& version);

private:
    QString _statusPath;
};
