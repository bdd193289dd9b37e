// The application's one sign-in state and every account operation: restoring the stored session
// at start-up, signing up, confirming the e-mailed code, signing in with a password or with a
// token from a deep link, and signing out. The sign-in gate shows the page the state names.
#pragma once

#include "core/state/notifier.h"
#include "core/support/print.h"
#include "services/backend/backend_client.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mirelo {

enum class AuthScreen { loading, signup, login, verify, signedIn };

// "AuthScreen.loading", … as the log lines print it.
QString authScreenText(AuthScreen screen);

struct AuthState {
    AuthScreen screen = AuthScreen::loading;
    std::optional<QString> errorMessage;
    std::optional<QString> userEmail;

    // What a copy changes: `screen` and `userEmail` are kept when not given; `errorMessage` is
    // always replaced, so a copy without one has none.
    struct Change {
        std::optional<QString> errorMessage = std::nullopt;
        std::optional<AuthScreen> screen = std::nullopt;
        std::optional<std::optional<QString>> userEmail = std::nullopt;
    };
    AuthState copyWith(Change change) const;

    friend bool operator==(const AuthState&, const AuthState&) = default;
};

namespace auth_text {
inline constexpr auto loginFailed = "Login failed. Please try again.";
inline constexpr auto signUpFailed = "Sign up failed. Please try again.";
inline constexpr auto verificationFailed = "Verification failed. Please try again.";
inline constexpr auto invalidToken = "Invalid token. Please try again.";
inline constexpr auto googleSignInFailed = "Google sign-in failed. Please try again.";
} // namespace auth_text

class AuthNotifier : public Notifier<AuthState> {
public:
    explicit AuthNotifier(BackendClient& backend, PrintFn print = printToStdout);

    // The backend client the sign-in state and the usage events use.
    BackendClient& backend() { return backend_; }

    QCoro::Task<> tryAutoLogin();
    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> signUp(QString email, QString password, QString firstName, QString lastName);
    QCoro::Task<> verifyOtp(QString email, QString code);
    QCoro::Task<> resendOtp(QString email);
    QCoro::Task<> loginWithToken(QString token);
    // A failing sign-out leaves the state as it was and returns the error.
    QCoro::Task<BackendResult<void>> logout();
    void goToSignup();
    void goToLogin();

private:
    // The signed-in user's record, refreshing an expired session once; none on any failure.
    QCoro::Task<std::optional<BackendUser>> getUser();

    BackendClient& backend_;
    PrintFn print_;
};

} // namespace mirelo
