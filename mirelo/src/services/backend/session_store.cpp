/*
 * Keeps the session's two tokens as compact JSON, in the keyring or in a file. KeyringSessionStore
 * owns a FileSessionStore and turns to it when a keyring job fails, times out or yields nothing
 * that decodes. Both stores share one encoding, so either form reads back through the same
 * decoder.
 */
#include "services/backend/session_store.h"

#include "io/file_io.h"

#include <QCoroSignal>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <utility>

namespace mirelo {
namespace {

// A session file is two tokens; anything larger is not one.
constexpr qint64 maxSessionFileSize = 64 * 1024;
// A keyring that does not answer within this is taken as absent.
constexpr auto keyringTimeout = std::chrono::seconds(5);

QByteArray encodeSession(const BackendSession& session) {
    QJsonObject object;
    object[QStringLiteral("access_token")] = session.accessToken;
    object[QStringLiteral("refresh_token")] = session.refreshToken;
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The refresh token decides: without it there is no session, while an empty access token is let
// through. A value that is no string reads as empty, so {"refresh_token": 5} gives none.
std::optional<BackendSession> decodeSession(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    BackendSession session{object.value(QStringLiteral("access_token")).toString(),
                           object.value(QStringLiteral("refresh_token")).toString()};
    if (session.refreshToken.isEmpty())
        return std::nullopt;
    return session;
}

// Runs a keyring job to its end; false when it failed or did not answer in time.
QCoro::Task<bool> runJob(QKeychain::Job* job) {
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, keyringTimeout);
    // On a timeout `finished` is empty, and the job's error is not consulted.
    co_return finished.has_value() && job->error() == QKeychain::NoError;
}

} // namespace

FileSessionStore::FileSessionStore(QString supportPath)
    : path_(std::move(supportPath) + QLatin1Char('/') + QLatin1String(fileName)) {}

QCoro::Task<std::optional<BackendSession>> FileSessionStore::load() {
    const auto read = readRegularFile(path_, maxSessionFileSize);
    if (!read || !*read)
        co_return std::nullopt;
    co_return decodeSession(**read);
}

QCoro::Task<bool> FileSessionStore::save(BackendSession session) {
    // Only success or failure is passed on; the reason for a failed write is dropped.
    co_return bool(writePrivateFileAtomically(path_, encodeSession(session)));
}

QCoro::Task<void> FileSessionStore::clear() {
    QFile::remove(path_);
    co_return;
}

// The support folder is part of the key, so two folders do not overwrite each other's entry.
KeyringSessionStore::KeyringSessionStore(QString supportPath, PrintFn print)
    : key_(QStringLiteral("session ") + supportPath), file_(supportPath), print_(std::move(print)) {
}

QCoro::Task<std::optional<BackendSession>> KeyringSessionStore::load() {
    auto* job = new QKeychain::ReadPasswordJob(QLatin1String(serviceName));
    job->setKey(key_);
    if (co_await runJob(job)) {
        // The text is read before the next suspension: a qtkeychain job deletes itself after it
        // has finished unless told otherwise. An entry that does not decode falls through to the
        // file.
        if (auto session = decodeSession(job->textData().toUtf8()))
            co_return session;
    }
    co_return co_await file_.load();
}

QCoro::Task<bool> KeyringSessionStore::save(BackendSession session) {
    auto* job = new QKeychain::WritePasswordJob(QLatin1String(serviceName));
    job->setKey(key_);
    job->setTextData(QString::fromUtf8(encodeSession(session)));
    if (co_await runJob(job)) {
        // One place holds the session: an older file copy goes.
        co_await file_.clear();
        co_return true;
    }
    print_(QStringLiteral("[Auth] No keyring; the session is kept in ") + file_.path());
    co_return co_await file_.save(std::move(session));
}

QCoro::Task<void> KeyringSessionStore::clear() {
    auto* job = new QKeychain::DeletePasswordJob(QLatin1String(serviceName));
    job->setKey(key_);
    (void)co_await runJob(job);
    // Runs whatever the keyring job gave, since an earlier save may have fallen back to the file.
    co_await file_.clear();
}

} // namespace mirelo
