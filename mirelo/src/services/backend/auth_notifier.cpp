/*
 * Moves a single AuthState from screen to screen as the backend answers. The sign-in operations
 * first show the loading screen, then await the backend and end on the signed-in or verify screen,
 * or on a page that can carry an error text. Failures arrive as result values and are checked
 * after each await. The coroutines use the notifier again after suspending, so it must outlive
 * them; strings are taken by value so that they live in the coroutine frame.
 */
#include "services/backend/auth_notifier.h"

#include <utility>

namespace mirelo {

QString authScreenText(AuthScreen screen) {
    switch (screen) {
    case AuthScreen::loading:
        return QStringLiteral("AuthScreen.loading");
    case AuthScreen::signup:
        return QStringLiteral("AuthScreen.signup");
    case AuthScreen::login:
        return QStringLiteral("AuthScreen.login");
    case AuthScreen::verify:
        return QStringLiteral("AuthScreen.verify");
    case AuthScreen::signedIn:
        return QStringLiteral("AuthScreen.signedIn");
    }
    // Reached only for a value outside the enumerators. With no default case, compilers can warn
    // when a new screen is not handled.
    return {};
}

AuthState AuthState::copyWith(Change change) const {
    AuthState next;
    next.screen = change.screen.value_or(screen);
    next.errorMessage = std::move(change.errorMessage);
    // The outer optional says whether to change the address, the inner one what to: an outer none
    // keeps it, while an outer value holding none clears it.
    next.userEmail = change.userEmail ? std::move(*change.userEmail) : userEmail;
    return next;
}

namespace {

// What a page shows for a failure: an auth refusal's own message, else the fixed text.
QString shownText(const BackendError& error, const char* fixed) {
    return error.kind == BackendError::Kind::auth ? error.message : QLatin1String(fixed);
}

// Starts from nothing, unlike copyWith: an address or error that is not passed in is gone from the
// new state.
AuthState stateOf(AuthScreen screen, std::optional<QString> error = std::nullopt,
                  std::optional<QString> email = std::nullopt) {
    return AuthState{screen, std::move(error), std::move(email)};
}

} // namespace

AuthNotifier::AuthNotifier(BackendClient& backend, PrintFn print)
    : Notifier<AuthState>(AuthState{}), backend_(backend), print_(std::move(print)) {}

QCoro::Task<std::optional<BackendUser>> AuthNotifier::getUser() {
    auto user = co_await backend_.currentUser();
    if (user)
        co_return *user;
    // Only an auth error whose message contains "expired", in lower case, is worth a refresh.
    // Other failures give none at once, and the second currentUser call is not followed by another
    // refresh, so this cannot loop.
    if (user.error().kind != BackendError::Kind::auth ||
        !user.error().message.contains(QLatin1String("expired")))
        co_return std::nullopt;
    if (!co_await backend_.refreshSession())
        co_return std::nullopt;
    auto again = co_await backend_.currentUser();
    if (!again)
        co_return std::nullopt;
    co_return *again;
}

// Ends on signedIn or signup. Failures show no error text, since the user has not asked for
// anything yet; only the log tells a missing session from a failed lookup.
QCoro::Task<> AuthNotifier::tryAutoLogin() {
    print_(QStringLiteral("[Auth] tryAutoLogin starting..."));
    setState(stateOf(AuthScreen::loading));
    const bool session = backend_.hasSession();
    print_(QStringLiteral("[Auth] currentSession: ") +
           (session ? QStringLiteral("exists") : QStringLiteral("null")));
    if (!session) {
        print_(QStringLiteral("[Auth] No session, going to signup"));
        setState(stateOf(AuthScreen::signup));
        co_return;
    }
    print_(QStringLiteral("[Auth] Getting user..."));
    const auto user = co_await getUser();
    print_(QStringLiteral("[Auth] getUser result: ") +
           (user ? QStringLiteral("ok (%1)").arg(user->email) : QStringLiteral("null")));
    if (!user) {
        setState(stateOf(AuthScreen::signup));
        co_return;
    }
    setState(stateOf(AuthScreen::signedIn, std::nullopt, user->email));
    print_(QStringLiteral("[Auth] Final screen: ") + authScreenText(value().screen));
}

QCoro::Task<> AuthNotifier::login(QString email, QString password) {
    setState(value().copyWith({.screen = AuthScreen::loading}));
    // Both awaits below fail in the same way: back to the login page with a message, keeping the
    // address the state already had.
    const auto refuse = [this](const BackendError& error) {
        // Designated initialisers must follow the order of the fields in Change, so errorMessage
        // comes before screen.
        setState(value().copyWith({.errorMessage = shownText(error, auth_text::loginFailed),
                                   .screen = AuthScreen::login}));
    };
    const auto signedIn = co_await backend_.signInWithPassword(email, password);
    if (!signedIn) {
        refuse(signedIn.error());
        co_return;
    }
    // Signing in returns no user, so the record is fetched separately. This calls currentUser and
    // not getUser, because getUser drops the error that refuse needs.
    const auto user = co_await backend_.currentUser();
    if (!user) {
        refuse(user.error());
        co_return;
    }
    setState(stateOf(AuthScreen::signedIn, std::nullopt, user->email));
}

QCoro::Task<> AuthNotifier::signUp(QString email, QString password, QString firstName,
                                   QString lastName) {
    setState(value().copyWith({.screen = AuthScreen::loading}));
    const auto created = co_await backend_.signUp(email, password, firstName, lastName);
    if (!created) {
        setState(
            value().copyWith({.errorMessage = shownText(created.error(), auth_text::signUpFailed),
                              .screen = AuthScreen::signup}));
        co_return;
    }
    // An account is not signed in yet at this point; the verify state carries the address the code
    // belongs to.
    setState(stateOf(AuthScreen::verify, std::nullopt, email));
}

QCoro::Task<> AuthNotifier::verifyOtp(QString email, QString code) {
    setState(value().copyWith({.screen = AuthScreen::loading}));
    const auto verified = co_await backend_.verifyCode(email, code);
    if (!verified) {
        // stateOf forgets the address, so it is passed again to keep it in the state for another
        // try.
        setState(stateOf(AuthScreen::verify,
                         shownText(verified.error(), auth_text::verificationFailed), email));
        co_return;
    }
    // An accepted code without a user counts as a failure, as the signed-in state needs the user's
    // address.
    if (!verified->user) {
        setState(stateOf(AuthScreen::verify, QLatin1String(auth_text::verificationFailed), email));
        co_return;
    }
    print_(QStringLiteral("[Auth] OTP verified for ") + verified->user->email);
    setState(stateOf(AuthScreen::signedIn, std::nullopt, verified->user->email));
}

// Leaves the state alone whatever happens; a failure only reaches the log.
QCoro::Task<> AuthNotifier::resendOtp(QString email) {
    const auto sent = co_await backend_.resendCode(email);
    if (!sent)
        print_(QStringLiteral("[Auth] Resend OTP failed: ") + sent.error().message);
}

QCoro::Task<> AuthNotifier::loginWithToken(QString token) {
    setState(value().copyWith({.screen = AuthScreen::loading}));
    const auto signedIn = co_await backend_.sessionFromToken(token);
    // Tested before the success case, which reads the user without checking it.
    if (signedIn && !signedIn->user) {
        setState(stateOf(AuthScreen::login, QLatin1String(auth_text::invalidToken)));
        co_return;
    }
    if (signedIn) {
        setState(stateOf(AuthScreen::signedIn, std::nullopt, signedIn->user->email));
        co_return;
    }
    print_(QStringLiteral("[Auth] loginWithToken failed: ") + signedIn.error().message);
    // A failed token need not sign the user out: if the backend still has a session, tryAutoLogin
    // decides the screen. Only without one does the login page show an error.
    if (!backend_.hasSession()) {
        setState(stateOf(AuthScreen::login, QLatin1String(auth_text::googleSignInFailed)));
        co_return;
    }
    print_(QStringLiteral("[Auth] Falling back to existing session"));
    co_await tryAutoLogin();
}

QCoro::Task<BackendResult<void>> AuthNotifier::logout() {
    auto signedOut = co_await backend_.signOut();
    if (!signedOut)
        co_return signedOut;
    // A fresh state, so the old address and any error do not stay behind.
    setState(stateOf(AuthScreen::signup));
    co_return signedOut;
}

void AuthNotifier::goToSignup() {
    // The copy drops the error of the page being left and keeps the address.
    setState(value().copyWith({.screen = AuthScreen::signup}));
}

void AuthNotifier::goToLogin() {
    setState(value().copyWith({.screen = AuthScreen::login}));
}

} // namespace mirelo
