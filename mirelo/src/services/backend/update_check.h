// The update check: asks the maker's web service for the latest released version and, when it
// is newer than the running one, gives what the update dialog shows. It stays silent when the
// service answers anything but 200 or leaves a key out, and prints any other failure.
#pragma once

#include "core/support/print.h"
#include "core/support/result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace mirelo {

// The versions address on the maker's host; a placeholder like the backend's.
struct UpdateSettings {
    QUrl versionsAddress{QStringLiteral("https://www.tarvo.example/api/mirel/versions")};
};

// The latest release as the versions answer names it.
struct LatestRelease {
    QString version;
    std::optional<QString> releaseNotes;
    QString downloadLink;
};

// What the update dialog shows.
struct UpdateOffer {
    QString currentVersion;
    LatestRelease latest;
};

// The longest versions answer read; a longer one is a failure.
inline constexpr qint64 maxVersionsAnswerBytes = 1 << 20;

// Whether `latest` is newer than `current`, both dotted decimal integers. A missing part counts
// as 0 (1.2 and 1.2.0 are the same release); any part that is no integer gives false.
bool isNewerVersion(const QString& current, const QString& latest);

// Reads the versions answer: none when its "version" object, the version or the download link
// is missing; an error when the body is no JSON or "version" is no object.
Result<std::optional<LatestRelease>> readVersionsAnswer(const QByteArray& body);

// The running application's version, none when it has none.
using CurrentVersion = std::function<std::optional<QString>()>;
// `read` that prints "Current app version: …" when it gives a version.
CurrentVersion announcedVersion(CurrentVersion read, PrintFn print);

// One check: GET the versions address, compare, and give the offer when the latest release is
// newer. Prints "Current version: …, Latest version: …" once both are known, and "Failed to
// check for updates: …" on a failure other than a non-200 answer or a missing key.
QCoro::Task<std::optional<UpdateOffer>> checkUpdate(QNetworkAccessManager& network, QUrl address,
                                                    CurrentVersion currentVersion,
                                                    PrintFn print = printToStdout);

} // namespace mirelo
