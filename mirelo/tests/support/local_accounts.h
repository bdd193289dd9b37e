// Accounts of the embedded backend for tests: a cheap password hash, the session in a file of
// the support folder, and a user signed up and confirmed with the code read from the outbox.
// The application-level tests start the program signed in through `prepareSignedInUser`.
#pragma once

#include "services/backend/local_backend.h"

#include <QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace mirelo::testing_support {

// Waits for a task on the event loop. Unlike QCoro::waitFor it takes results without a default
// value (the backend's results).
template <class T> T awaitTask(QCoro::Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(std::move(task));
    } else {
        std::optional<T> out;
        QCoro::waitFor([](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<> {
            o.emplace(co_await std::move(t));
        }(std::move(task), out));
        return std::move(*out);
    }
}

inline constexpr auto testerEmail = "tester@example.com";
inline constexpr auto testerPassword = "secret-password";
inline const QString email = QLatin1String(testerEmail);
inline const QString password = QLatin1String(testerPassword);

// A backend on `supportPath` that hashes passwords cheaply and keeps its session in the file
// store (the application's keyring store falls back to the same file).
inline mirelo::LocalBackendConfig localBackendConfig(const QString& supportPath) {
    mirelo::LocalBackendConfig config;
    config.supportPath = supportPath;
    config.sessions = std::make_unique<mirelo::FileSessionStore>(supportPath);
    config.scrypt = {1024, 8, 1};
    config.print = [](const QString&) {};
    return config;
}

// A second client of the same accounts (the sign-in web page's, a reader's) whose session is kept
// in `storeFolder`, apart from the application's.
inline mirelo::LocalBackendConfig secondClientConfig(const QString& supportPath,
                                                     const QString& storeFolder) {
    mirelo::LocalBackendConfig config = localBackendConfig(supportPath);
    config.sessions = std::make_unique<mirelo::FileSessionStore>(storeFolder);
    return config;
}

// Signs the tester up and confirms the address with the delivered code; the backend then holds
// the session.
inline mirelo::BackendSignIn signUpAndVerify(mirelo::LocalBackend& backend) {
    if (!awaitTask(backend.signUp(email, password, QStringLiteral("Test"), QStringLiteral("User"))))
        throw std::runtime_error("sign-up refused");
    const auto code = mirelo::LocalBackend::latestCode(backend.outboxPath(), email);
    if (!code)
        throw std::runtime_error("no code in the outbox");
    auto verified = awaitTask(backend.verifyCode(email, *code));
    if (!verified)
        throw std::runtime_error(verified.error().message.toStdString());
    return *verified;
}

// Leaves `supportPath` with the confirmed tester whose session is stored: the application
// started on that folder restores it and opens signed in.
inline void prepareSignedInUser(const QString& supportPath) {
    const auto backend = mirelo::LocalBackend::create(localBackendConfig(supportPath));
    if (!awaitTask(backend->initialize()))
        throw std::runtime_error("the local backend did not open");
    signUpAndVerify(*backend);
}

// The token a sign-in elsewhere gives (the one the web page hands over in a deep link): the
// refresh token of a fresh session of the signed-up tester; empty when the sign-in failed.
inline QString signInElsewhere(const QString& supportPath) {
    QTemporaryDir elsewhere;
    const auto web =
        mirelo::LocalBackend::create(secondClientConfig(supportPath, elsewhere.path()));
    if (!awaitTask(web->initialize()) ||
        !awaitTask(
            web->signInWithPassword(QLatin1String(testerEmail), QLatin1String(testerPassword))))
        return {};
    return web->currentSession() ? web->currentSession()->refreshToken : QString();
}

} // namespace mirelo::testing_support
