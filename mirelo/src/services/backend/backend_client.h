// The one client of the hosted backend: accounts, the signed-in session, the usage-event table
// and the table of remote switches. main creates it and initialises it once; a failure there
// is ignored, and every later call then fails on its own.
#pragma once

#include "core/support/json_fields.h"
#include "core/support/print.h"

#include "common/result.hpp"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace mirelo {

// Deployment settings of the backend; the values here are placeholders on the maker's host.
// The embedded local backend keeps its accounts in the support folder and needs neither the
// address nor the key; they stay settings for a hosted client.
struct BackendSettings {
    QString baseAddress = QStringLiteral("https://backend.tarvo.example");
    QString anonymousKey = QStringLiteral("anonymous-client-key");
    // The maker's page where a forgotten password is reset.
    QString resetPasswordAddress = QStringLiteral("https://backend.tarvo.example/reset-password");
    // The first-run page's address, which the local backend answers as the "api" row
    // "onboarding"; empty: no such row.
    QString onboardingAddress;
};

// The settings from "backend.json" in the support folder (keys "base_address",
// "anonymous_key", "reset_password_address", "onboarding_address"); a missing file or key keeps the default, and an
// unreadable file or a value that is no web address is printed and left out.
BackendSettings loadBackendSettings(const QString& supportPath, const PrintFn& print);

struct BackendUser {
    QString email;
};

struct BackendSession {
    QString accessToken;
    QString refreshToken;
};

// What a code check or a token sign-in gives: the session (which the client keeps) and the user
// record when the answer had one.
struct BackendSignIn {
    BackendSession session;
    std::optional<BackendUser> user;
};

// An auth refusal carries the backend's message, shown to the user unchanged; any other failure
// (no network, a client never initialised) is `other`.
struct BackendError {
    enum class Kind { auth, other };
    Kind kind = Kind::other;
    QString message;
};

template <class T> using BackendResult = common::BasicResult<T, BackendError>;

class BackendClient {
public:
    virtual ~BackendClient() = default;

    virtual QCoro::Task<BackendResult<void>> initialize() = 0;

    // Whether a session is held (restored at initialisation or set by a sign-in); no request.
    virtual bool hasSession() const = 0;
    // The held session (the first-run page is handed its tokens); none without one.
    virtual std::optional<BackendSession> currentSession() const = 0;
    virtual QCoro::Task<BackendResult<BackendUser>> currentUser() = 0;
    virtual QCoro::Task<BackendResult<BackendSession>> refreshSession() = 0;
    virtual QCoro::Task<BackendResult<void>> signInWithPassword(QString email,
                                                                QString password) = 0;
    virtual QCoro::Task<BackendResult<void>> signUp(QString email, QString password,
                                                    QString firstName, QString lastName) = 0;
    virtual QCoro::Task<BackendResult<BackendSignIn>> verifyCode(QString email, QString code) = 0;
    virtual QCoro::Task<BackendResult<void>> resendCode(QString email) = 0;
    virtual QCoro::Task<BackendResult<BackendSignIn>> sessionFromToken(QString token) = 0;
    // Forgets the session on this device.
    virtual QCoro::Task<BackendResult<void>> signOut() = 0;

    // One row into a table ("logs" of the schema "mirel" for usage events).
    virtual QCoro::Task<BackendResult<void>> insertRow(QString schema, QString table, Json row) = 0;
    // Every row of a table (the remote switches of "utils").
    virtual QCoro::Task<BackendResult<QList<Json>>> readTable(QString schema, QString table) = 0;
};

// A client whose initialisation failed: it holds no session and every call fails with
// "not initialised", recording nothing.
class NullBackendClient final : public BackendClient {
public:
    static constexpr auto notInitialised = "not initialised";

    QCoro::Task<BackendResult<void>> initialize() override;
    bool hasSession() const override { return false; }
    std::optional<BackendSession> currentSession() const override { return std::nullopt; }
    QCoro::Task<BackendResult<BackendUser>> currentUser() override;
    QCoro::Task<BackendResult<BackendSession>> refreshSession() override;
    QCoro::Task<BackendResult<void>> signInWithPassword(QString email, QString password) override;
    QCoro::Task<BackendResult<void>> signUp(QString email, QString password, QString firstName,
                                            QString lastName) override;
    QCoro::Task<BackendResult<BackendSignIn>> verifyCode(QString email, QString code) override;
    QCoro::Task<BackendResult<void>> resendCode(QString email) override;
    QCoro::Task<BackendResult<BackendSignIn>> sessionFromToken(QString token) override;
    QCoro::Task<BackendResult<void>> signOut() override;
    QCoro::Task<BackendResult<void>> insertRow(QString schema, QString table, Json row) override;
    QCoro::Task<BackendResult<QList<Json>>> readTable(QString schema, QString table) override;
};

} // namespace mirelo
