// Accounts of the embedded backend for tests: a cheap password hash, the session in a file of
// the support folder, and a user signed up and confirmed with the code read from the outbox.
// The application-level tests start the program signed in through `prepareSignedInUser`.
#pragma once

#include "services/backend/local_backend.h"

#include <QCoroTask>
#include <QString>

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

// Signs `email` up and confirms it with the delivered code; the backend then holds the session.
inline mirelo::BackendSignIn signUpAndVerify(mirelo::LocalBackend& backend,
                                             const QString& email = QLatin1String(testerEmail),
                                             const QString& password =
                                                 QLatin1String(testerPassword)) {
    if (!awaitTask(backend.signUp(email, password, QStringLiteral("Test"),
                                       QStringLiteral("User"))))
        throw std::runtime_error("sign-up refused");
    const auto code = mirelo::LocalBackend::latestCode(backend.outboxPath(), email);
    if (!code)
        throw std::runtime_error("no code in the outbox");
    auto verified = awaitTask(backend.verifyCode(email, *code));
    if (!verified)
        throw std::runtime_error(verified.error().message.toStdString());
    return *verified;
}

// Leaves `supportPath` with a confirmed user whose session is stored: the application started
// on that folder restores it and opens signed in.
inline void prepareSignedInUser(const QString& supportPath,
                                const QString& email = QLatin1String(testerEmail)) {
    mirelo::LocalBackend backend(localBackendConfig(supportPath));
    if (!awaitTask(backend.initialize()))
        throw std::runtime_error("the local backend did not open");
    signUpAndVerify(backend, email);
}

} // namespace mirelo::testing_support
