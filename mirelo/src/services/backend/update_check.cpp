/*
 * Fetches the latest release from a web address and decides whether to offer it to the user.
 * checkUpdate downloads the answer, readVersionsAnswer turns it into a release, none or an error,
 * and isNewerVersion compares it with the running version. An offer comes only out of the last
 * step; the earlier exits give none, and some print why. The network manager is held by reference,
 * so it must outlive the check.
 */
#include "services/backend/update_check.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace mirelo {
namespace {

// The parts of a dotted version; none when a part is no decimal integer.
std::optional<QList<qulonglong>> versionParts(const QString& version) {
    QList<qulonglong> parts;
    for (const QString& piece : version.split(QLatin1Char('.'))) {
        // The digits are checked first because toULongLong alone would accept a sign or blanks
        // around the number. "1..2" fails on its empty piece, "v1.2" on the letter, and a part too
        // large for 64 bits on `ok`.
        if (piece.isEmpty() || !std::all_of(piece.begin(), piece.end(),
                                            [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        bool ok = false;
        const qulonglong value = piece.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        parts.append(value);
    }
    return parts;
}

// A present, non-null value as text: strings as they are, anything else as its JSON.
std::optional<QString> asText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    return QString::fromStdString(found->dump());
}

} // namespace

bool isNewerVersion(const QString& current, const QString& latest) {
    const auto now = versionParts(current);
    const auto next = versionParts(latest);
    if (!now || !next)
        return false;
    const qsizetype length = std::max(now->size(), next->size());
    for (qsizetype i = 0; i < length; ++i) {
        const qulonglong a = i < now->size() ? now->at(i) : 0;
        const qulonglong b = i < next->size() ? next->at(i) : 0;
        if (a != b)
            return a < b;
    }
    return false;
}

Result<std::optional<LatestRelease>> readVersionsAnswer(const QByteArray& body) {
    // With exceptions turned off, a body that does not parse comes back as a discarded value,
    // tested next.
    const nlohmann::json answer =
        nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (answer.is_discarded())
        return Error{QStringLiteral("the answer is not JSON")};
    if (!answer.is_object())
        return Error{QStringLiteral("the answer is not a JSON object")};
    const auto version = answer.find("version");
    if (version == answer.end() || version->is_null())
        return std::optional<LatestRelease>{};
    if (!version->is_object())
        return Error{QStringLiteral("\"version\" is not an object")};
    LatestRelease release;
    const auto number = asText(*version, "version");
    const auto link = asText(*version, "download_link");
    if (!number || !link)
        return std::optional<LatestRelease>{};
    release.version = *number;
    release.downloadLink = *link;
    release.releaseNotes = asText(*version, "release_notes");
    return std::optional<LatestRelease>(std::move(release));
}

// A version of blanks only becomes none; any other is passed on untrimmed. The line is printed at
// each call of the returned function, not here.
CurrentVersion announcedVersion(CurrentVersion read, PrintFn print) {
    return [read = std::move(read), print = std::move(print)]() -> std::optional<QString> {
        std::optional<QString> version = read ? read() : std::nullopt;
        if (version && version->trimmed().isEmpty())
            version.reset();
        if (version)
            print(QStringLiteral("Current app version: ") + *version);
        return version;
    };
}

QCoro::Task<std::optional<UpdateOffer>> checkUpdate(QNetworkAccessManager& network, QUrl address,
                                                    CurrentVersion currentVersion, PrintFn print) {
    const auto failed = [&print](const QString& why) {
        print(QStringLiteral("Failed to check for updates: ") + why);
    };
    QNetworkRequest request(address);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // A huge answer is cut off rather than held.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [reply = QPointer<QNetworkReply>(reply.get())](qint64 received, qint64) {
                         // Aborting finishes the reply with OperationCanceledError, which ends the
                         // wait below and is reported as too large.
                         if (reply && received > maxVersionsAnswerBytes)
                             reply->abort();
                     });
    co_await qCoro(reply.get()).waitForFinished();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before the error, because Qt reports a status such as 404 as an error too and it
    // would then be printed. Without a connection there is no status, and the error branch below
    // takes over.
    if (status.isValid() && status.toInt() != 200)
        co_return std::nullopt;
    // The size is measured again here for an answer that ended past the limit without having been
    // aborted.
    const bool tooLarge = reply->error() == QNetworkReply::OperationCanceledError ||
                          reply->bytesAvailable() > maxVersionsAnswerBytes;
    if (tooLarge || reply->error() != QNetworkReply::NoError) {
        failed(tooLarge ? QStringLiteral("the answer is larger than 1 MiB") : reply->errorString());
        co_return std::nullopt;
    }
    const auto read = readVersionsAnswer(reply->readAll());
    if (!read) {
        failed(read.error());
        co_return std::nullopt;
    }
    if (!read.value())
        co_return std::nullopt;
    const LatestRelease& latest = *read.value();
    // Asked only now, so an answer that names no release does not read the running version.
    const std::optional<QString> current = currentVersion ? currentVersion() : std::nullopt;
    print(QStringLiteral("Current version: ") + current.value_or(QStringLiteral("null")) +
          QStringLiteral(", Latest version: ") + latest.version);
    if (!current || !isNewerVersion(*current, latest.version))
        co_return std::nullopt;
    co_return UpdateOffer{*current, latest};
}

} // namespace mirelo
