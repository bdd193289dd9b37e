/*
 * Loads the backend's settings from a JSON file and supplies a client for running without a
 * backend. Each setting is checked by itself, so a bad one costs only that value and the default
 * stays. The null client's operations answer at once with one shared error, which callers handle
 * like any other failed request.
 */
#include "services/backend/backend_client.h"

#include "io/file_io.h"

#include <QUrl>

namespace mirelo {
namespace {

constexpr auto settingsFileName = "backend.json";
// 65,536 bytes, handed to readRegularFile as the limit.
constexpr qint64 maxSettingsSize = 64 * 1024;

// Needs a scheme and a host: a bare host name has no scheme and is refused, as is any scheme other
// than http or https.
bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Because the kind is other and not auth, AuthNotifier shows its own fixed texts for this error,
// and getUser gives up without trying a refresh.
BackendError notInitialisedError() {
    return BackendError{BackendError::Kind::other,
                        QLatin1String(NullBackendClient::notInitialised)};
}

} // namespace

BackendSettings loadBackendSettings(const QString& supportPath, const PrintFn& print) {
    BackendSettings settings;
    const QString path = supportPath + QLatin1Char('/') + QLatin1String(settingsFileName);
    const auto read = readRegularFile(path, maxSettingsSize);
    if (!read) {
        print(QStringLiteral("[Backend] ") + read.error());
        return settings;
    }
    // A read that succeeds but holds nothing is no error, so the defaults are used without a log
    // line.
    if (!*read)
        return settings;
    // The last argument turns exceptions off: broken text gives a discarded value, which is not an
    // object and so takes the same branch as an array or a number.
    const Json json = Json::parse(read->value().toStdString(), nullptr, false);
    if (!json.is_object()) {
        print(QStringLiteral("[Backend] %1 is not a JSON object; using the defaults").arg(path));
        return settings;
    }
    const auto take = [&](const char* key, QString& into, bool address) {
        // An absent key is normal and not logged. The check also has to come first, since
        // operator[] on a const object requires the key to exist.
        if (!json.contains(key))
            return;
        const Json& value = json[key];
        // get would throw on a value that is not a string, so such a value becomes empty text and
        // is reported below.
        const QString text =
            value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
        if (text.isEmpty() || (address && !isWebAddress(text))) {
            print(QStringLiteral("[Backend] %1 in %2 is left out: not a %3")
                      .arg(QLatin1String(key), path,
                           address ? QStringLiteral("web address") : QStringLiteral("text")));
            return;
        }
        into = text;
    };
    take("base_address", settings.baseAddress, true);
    take("anonymous_key", settings.anonymousKey, false);
    take("reset_password_address", settings.resetPasswordAddress, true);
    take("onboarding_address", settings.onboardingAddress, true);
    return settings;
}

QCoro::Task<BackendResult<void>> NullBackendClient::initialize() {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<BackendUser>> NullBackendClient::currentUser() {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<BackendSession>> NullBackendClient::refreshSession() {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<void>> NullBackendClient::signInWithPassword(QString, QString) {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<void>> NullBackendClient::signUp(QString, QString, QString, QString) {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<BackendSignIn>> NullBackendClient::verifyCode(QString, QString) {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<void>> NullBackendClient::resendCode(QString) {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<BackendSignIn>> NullBackendClient::sessionFromToken(QString) {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<void>> NullBackendClient::signOut() {
    co_return notInitialisedError();
}

// The row is neither stored nor queued; the caller only gets the error.
QCoro::Task<BackendResult<void>> NullBackendClient::insertRow(QString, QString, Json) {
    co_return notInitialisedError();
}

// Returns the error and not an empty list, so a caller can tell a table without rows from a
// missing backend.
QCoro::Task<BackendResult<QList<Json>>> NullBackendClient::readTable(QString, QString) {
    co_return notInitialisedError();
}

} // namespace mirelo
