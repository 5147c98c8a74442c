/*
 * Reads the package database's status file and returns the upstream version of the suite package,
 * but only while its stanza says it is installed. displayVersion reads the whole file and passes
 * the bytes to installedVersion. installedVersion walks the stanzas line by line, fills a Stanza
 * through readField and checks it at each blank line and at the end. upstreamVersion then trims
 * the epoch and revision. The view argument is not used.
 */
#include "DebianSuiteVersion.h"

#include <QDebug>
#include <QFile>
#include <QList>

const char* const DebianSuiteVersion::kPackage = "narvo-tavora-suite";
const char* const DebianSuiteVersion::kStatusFile = "/var/lib/dpkg/status";

namespace {

// The status file is a list of stanzas separated by blank lines; a line that
// starts with a blank continues the field above it.
struct Stanza {
    QString package;
    QString status;
    QString version;
};

void readField(Stanza& stanza, const QByteArray& line) {
    // A line with no colon, or one that starts with a colon, has no field name and is skipped.
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return;
    // Names are compared in lower case, so "Package:" and "package:" both fill the field.
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
    if (name == "package")
        stanza.package = value;
    else if (name == "status")
        stanza.status = value.simplified();
    else if (name == "version")
        stanza.version = value;
}

} // namespace

DebianSuiteVersion::DebianSuiteVersion(const QString& statusPath) : _statusPath(statusPath) {}

std::optional<QString> DebianSuiteVersion::displayVersion(View) const {
    QFile file(_statusPath);
    // An unreadable file is logged and gives no version.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Package database not readable:" << _statusPath << file.errorString();
        return std::nullopt;
    }
    return installedVersion(file.readAll(), QString::fromLatin1(kPackage));
}

std::optional<QString> DebianSuiteVersion::installedVersion(const QByteArray& status,
                                                            const QString& package) {
    Stanza stanza;
    auto matches = [&]() {
        return stanza.package == package && stanza.status == "install ok installed" &&
               !stanza.version.isEmpty();
    };
    for (const QByteArray& rawLine : status.split('\n')) {
        // Drops the carriage return of CRLF lines, so blank-line and value checks still work.
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (line.trimmed().isEmpty()) {
            if (matches())
                return upstreamVersion(stanza.version);
            stanza = Stanza();
            continue;
        }
        // Continuation lines are ignored, so only a field's first line is read.
        if (line.startsWith(' ') || line.startsWith('\t'))
            continue;
        readField(stanza, line);
    }
    // The last stanza may end without a blank line.
    if (matches())
        return upstreamVersion(stanza.version);
    return std::nullopt;
}

// "1:6.36.0.1678-2" loses "1:" at the first colon and then "-2" at the last dash. Without a dash
// the whole rest stays.
QString DebianSuiteVersion::upstreamVersion(const QString& version) {
    QString upstream = version.trimmed();
    const int colon = upstream.indexOf(':');
    if (colon >= 0)
        upstream = upstream.mid(colon + 1);
    const int dash = upstream.lastIndexOf('-');
    if (dash >= 0)
        upstream.truncate(dash);
    return upstream;
}
