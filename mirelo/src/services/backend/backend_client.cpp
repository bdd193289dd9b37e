#include "services/backend/backend_client.h"

namespace mirelo {
namespace {

BackendError notInitialisedError() {
    return BackendError{BackendError::Kind::other,
                        QLatin1String(NullBackendClient::notInitialised)};
}

} // namespace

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

QCoro::Task<BackendResult<void>> NullBackendClient::insertRow(QString, QString, Json) {
    co_return notInitialisedError();
}

QCoro::Task<BackendResult<QList<Json>>> NullBackendClient::readTable(QString, QString) {
    co_return notInitialisedError();
}

} // namespace mirelo
