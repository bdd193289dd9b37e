// The backend embedded in the application: accounts, codes, sessions and the tables "logs",
// "api" and "utils" in one SQLite file in the support folder, so that a fresh install can sign
// up, verify, sign in, sign out and record usage events with no network.
//
// Passwords are kept as scrypt hashes with a random salt per user and the parameters beside
// them. A six-digit code goes to the outbox folder of the support folder, one file per message
// that only the user can read; it expires after 15 minutes and after five wrong tries. Access and
// refresh tokens are random and stored only as hashes; an expired access token is refused with a
// message containing "expired", and a refresh token is good for one refresh (it rotates).
#pragma once

#include "core/support/print.h"
#include "services/backend/backend_client.h"
#include "services/backend/session_store.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace mirelo {

// The cost of one password hash; kept with each hash, so a change applies to new ones only.
struct ScryptParameters {
    std::uint64_t n = std::uint64_t(1) << 15;
    std::uint32_t r = 8;
    std::uint32_t p = 1;
};

struct LocalBackendConfig {
    QString supportPath;
    // The "api" row "onboarding" names this address; empty: the row is removed.
    QString onboardingAddress;
    // Empty: the keyring with its file fallback.
    std::unique_ptr<SessionStore> sessions;
    // Empty: the current time.
    std::function<QDateTime()> now;
    ScryptParameters scrypt;
    std::chrono::seconds accessLifetime = std::chrono::hours(1);
    std::chrono::seconds codeLifetime = std::chrono::minutes(15);
    int codeTries = 5;
    PrintFn print = printToStdout;
};

// The embedded backend as a client made by `create`; declared here is only what is its own: its
// files in the support folder, the messages its refusals carry and the codes it delivers.
class LocalBackend : public BackendClient {
public:
    static constexpr auto databaseFileName = "backend.sqlite";
    static constexpr auto outboxFolderName = "outbox";

    // The messages shown unchanged by the pages.
    static constexpr auto invalidCredentials = "Invalid email or password.";
    static constexpr auto emailNotConfirmed = "Email not confirmed.";
    static constexpr auto alreadyRegistered = "User already registered.";
    static constexpr auto invalidEmail = "Unable to validate email address: invalid format.";
    static constexpr auto weakPassword = "Password should be at least 6 characters.";
    static constexpr auto codeInvalid = "Token has expired or is invalid.";
    static constexpr auto accessExpired = "Session expired: the access token has expired.";
    static constexpr auto accessInvalid = "Invalid access token.";
    static constexpr auto sessionMissing = "Auth session missing.";
    static constexpr auto refreshInvalid = "Invalid refresh token.";

    // The backend over the support folder of `config`. Its `initialize` opens (or creates) the
    // database and restores the stored session; until then every other call fails.
    static std::unique_ptr<LocalBackend> create(LocalBackendConfig config);

    QString databasePath() const;
    QString outboxPath() const;

    // The six-digit code of the newest message in the outbox addressed to `email`; none
    // without one. What a user reads from the delivered message.
    static std::optional<QString> latestCode(const QString& outboxPath, const QString& email);

protected:
    explicit LocalBackend(QString supportPath) : supportPath_(std::move(supportPath)) {}

private:
    QString supportPath_;
};

} // namespace mirelo
