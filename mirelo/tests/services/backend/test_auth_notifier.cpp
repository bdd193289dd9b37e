// The sign-in state's table of changes: against the embedded backend on a temporary support
// folder for the roads a user takes, and against a scripted client for the failures a real
// backend rarely gives (other errors, answers without a user).
#include "services/backend/auth_notifier.h"
#include "services/backend/local_backend.h"

#include "local_accounts.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace mirelo {

// Failures name the state in words.
void PrintTo(const AuthState& s, std::ostream* os) {
    *os << authScreenText(s.screen).toStdString()
        << " error=" << s.errorMessage.value_or(QStringLiteral("none")).toStdString()
        << " email=" << s.userEmail.value_or(QStringLiteral("none")).toStdString();
}

namespace {

using testing_support::awaitTask;
using testing_support::email;
using testing_support::localBackendConfig;
using testing_support::password;

// The error comes before the address, so state(AuthScreen::verify, {}, email) means no error with
// an address kept. A bare {} gives an empty optional here, not an empty string.
AuthState state(AuthScreen screen, std::optional<QString> error = std::nullopt,
                std::optional<QString> userEmail = std::nullopt) {
    return AuthState{screen, std::move(error), std::move(userEmail)};
}

TEST(AuthStateTest, ACopyKeepsScreenAndEmailUnlessGivenAndAlwaysReplacesTheError) {
    // The start value has every field set, so each copy below shows which fields were carried over
    // and which were dropped.
    const AuthState start = state(AuthScreen::verify, QStringLiteral("bad code"), email);
    // Naming only the screen gives signup, the same address and no error: "bad code" belongs to
    // the attempt that caused it and must not follow the user to the next page.
    EXPECT_EQ(start.copyWith({.screen = AuthScreen::signup}), state(AuthScreen::signup, {}, email));
    EXPECT_EQ(start.copyWith({}), state(AuthScreen::verify, {}, email));
    // A plain nullopt for the address counts as not given, so the old address stays.
    EXPECT_EQ(start.copyWith({.errorMessage = QStringLiteral("x"), .userEmail = std::nullopt}),
              state(AuthScreen::verify, QStringLiteral("x"), email));
    // An empty optional wrapped as a value counts as given, so it clears the address. This is the
    // one form here that removes it, and mixing it up with nullopt would silently keep the old
    // address.
    EXPECT_EQ(start.copyWith({.userEmail = std::optional<QString>()}), state(AuthScreen::verify));
    EXPECT_EQ(authScreenText(AuthScreen::signedIn), QLatin1String("AuthScreen.signedIn"));
}

class AuthWithLocalBackend : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    // Plays a restart of the application: both objects are built anew while the folder and the
    // clock stay, so whatever survives must have come from disk. The notifier goes first because
    // it was built on a reference to the backend, and the old backend is gone before a new one
    // opens the same files.
    void restart() {
        auth.reset();
        backend.reset();
        LocalBackendConfig config = localBackendConfig(folder.path());
        // The backend asks for the time through this function, so a test moves the clock of a
        // running backend just by assigning to the member.
        config.now = [this] { return now; };
        backend = LocalBackend::create(std::move(config));
        ASSERT_TRUE(awaitTask(backend->initialize()));
        auth = std::make_unique<AuthNotifier>(*backend, [this](const QString& l) { printed << l; });
    }
    // Gives the code as a user would read it from the message in the outbox. With no message for
    // the address the result is an empty string.
    QString deliveredCode() {
        return LocalBackend::latestCode(backend->outboxPath(), email).value_or(QString());
    }

    // Declared before the backend and the notifier, so it is destroyed after them and the
    // directory is removed only when nobody has files open in it.
    QTemporaryDir folder;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::unique_ptr<LocalBackend> backend;
    std::unique_ptr<AuthNotifier> auth;
    QStringList printed;
};

TEST_F(AuthWithLocalBackend, SignUpVerifyRestartAndSignOut) {
    // Building the notifier looks nothing up: it stays on loading until tryAutoLogin has run.
    EXPECT_EQ(auth->value(), state(AuthScreen::loading));
    awaitTask(auth->tryAutoLogin());
    EXPECT_EQ(auth->value(), state(AuthScreen::signup)) << "no session: the sign-up page";
    EXPECT_TRUE(printed.contains(QLatin1String("[Auth] No session, going to signup")));

    QList<AuthScreen> seen;
    // The listener is told of changes only. Had listening itself reported the current value, the
    // list checked below would begin with signup.
    auto watch = auth->listen([&](const AuthState& s) { seen << s.screen; });
    awaitTask(auth->signUp(email, password, QStringLiteral("Ada"), QStringLiteral("L")));
    EXPECT_EQ(auth->value(), state(AuthScreen::verify, {}, email));
    // Loading is announced before the backend's answer, so a page can show that work is going on.
    // The final value alone would not reveal that step.
    EXPECT_EQ(seen, (QList<AuthScreen>{AuthScreen::loading, AuthScreen::verify}));

    // A refused code leaves the user on the verify page with the address still filled in and the
    // backend's own message as the error, ready for another try.
    awaitTask(auth->verifyOtp(email, QStringLiteral("99999x")));
    EXPECT_EQ(auth->value(),
              state(AuthScreen::verify, QLatin1String(LocalBackend::codeInvalid), email));
    auth->goToSignup();
    EXPECT_EQ(auth->value(), state(AuthScreen::signup, {}, email)) << "the address is kept";
    auth->goToLogin();
    // The account exists but its code is still open, so even the right password is refused. The
    // address in the result was already in the state from the sign-up; compare the failed sign-in
    // after signing out, where it is absent.
    awaitTask(auth->login(email, password));
    EXPECT_EQ(auth->value(),
              state(AuthScreen::login, QLatin1String(LocalBackend::emailNotConfirmed), email));

    // The one wrong try above has not used up the delivered code, and verifying works although the
    // screen is now login.
    awaitTask(auth->verifyOtp(email, deliveredCode()));
    EXPECT_EQ(auth->value(), state(AuthScreen::signedIn, {}, email));
    EXPECT_TRUE(printed.contains(QStringLiteral("[Auth] OTP verified for ") + email));

    // Nothing but the files in the folder links the new objects to the old ones, so signedIn here
    // proves that the session was stored.
    restart();
    awaitTask(auth->tryAutoLogin());
    EXPECT_EQ(auth->value(), state(AuthScreen::signedIn, {}, email));

    // Signing out drops the address as well as the session. The restart after it shows that the
    // stored session is gone too, not just the one in memory.
    ASSERT_TRUE(awaitTask(auth->logout()));
    EXPECT_EQ(auth->value(), state(AuthScreen::signup));
    restart();
    awaitTask(auth->tryAutoLogin());
    EXPECT_EQ(auth->value(), state(AuthScreen::signup));

    // After signing out the state holds no address, and a failed sign-in does not put the typed
    // one there. The expected state therefore has an error but no address.
    awaitTask(auth->login(email, QStringLiteral("wrong")));
    EXPECT_EQ(auth->value(),
              state(AuthScreen::login, QLatin1String(LocalBackend::invalidCredentials)));
    awaitTask(auth->login(email, password));
    EXPECT_EQ(auth->value(), state(AuthScreen::signedIn, {}, email));
}

TEST_F(AuthWithLocalBackend, AnExpiredAccessTokenIsRefreshedOnceAtStartUp) {
    testing_support::signUpAndVerify(*backend);
    // Two hours is past the 3600 seconds after which the backend refuses an access token, so
    // signedIn can only be reached by using the refresh token.
    now = now.addSecs(2 * 3600);
    restart();
    awaitTask(auth->tryAutoLogin());
    EXPECT_EQ(auth->value(), state(AuthScreen::signedIn, {}, email));

    // A session the backend no longer knows (signed out elsewhere) leads to the sign-up page.
    const BackendSession stale = *backend->currentSession();
    // The session is copied before signing out because signing out clears it. Saving the copy back
    // into the folder then leaves a file that looks usable but holds tokens the backend has given
    // up.
    ASSERT_TRUE(awaitTask(backend->signOut()));
    ASSERT_TRUE(awaitTask(FileSessionStore(folder.path()).save(stale)));
    // The access token is now past its time as well, so start-up depends on the refresh token,
    // which signing out has already made useless.
    now = now.addSecs(2 * 3600);
    restart();
    awaitTask(auth->tryAutoLogin());
    EXPECT_EQ(auth->value(), state(AuthScreen::signup));
}

TEST_F(AuthWithLocalBackend, ADeepLinkTokenSignsInAndARefusedOneFallsBackToTheStoredSession) {
    testing_support::signUpAndVerify(*backend);
    // Taken while the session is alive; the sign-out on the next line turns it into a token that
    // will be refused.
    const QString token = backend->currentSession()->refreshToken;
    ASSERT_TRUE(awaitTask(auth->logout()));
    // A sign-in elsewhere gives a token the way the web page hands one over.
    const QString fresh = testing_support::signInElsewhere(folder.path());
    ASSERT_FALSE(fresh.isEmpty());

    // With no session to fall back on, a refused token ends on the login page with the fixed text,
    // not with the backend's message.
    awaitTask(auth->loginWithToken(token));
    EXPECT_EQ(auth->value(),
              state(AuthScreen::login, QLatin1String(auth_text::googleSignInFailed)));
    awaitTask(auth->loginWithToken(fresh));
    EXPECT_EQ(auth->value(), state(AuthScreen::signedIn, {}, email));
    // The same kind of refusal now meets a live session from the token before it, so the user
    // stays signed in and sees no error. The printed line is the only trace.
    awaitTask(auth->loginWithToken(QStringLiteral("made-up")));
    EXPECT_EQ(auth->value(), state(AuthScreen::signedIn, {}, email));
    EXPECT_TRUE(printed.contains(QLatin1String("[Auth] Falling back to existing session")));
}

// A client whose every answer the test sets.
class ScriptedBackend final : public BackendClient {
public:
    template <class T> using R = BackendResult<T>;
    // Drives hasSession and currentSession together, so the two cannot disagree. No method changes
    // it: a successful signInWithPassword or signOut leaves it as the test set it.
    bool session = false;
    R<void> signInAnswer = R<void>{};
    // Differs from the address the tests sign in with, so an expected state shows whether its
    // address came from this answer or from the caller's argument.
    R<BackendUser> userAnswer = BackendUser{QStringLiteral("someone@example.com")};
    R<void> signUpAnswer = R<void>{};
    // A success without a user, as is the token answer below. A test that wants a sign-in through
    // either must put a user in.
    R<BackendSignIn> verifyAnswer = BackendSignIn{};
    R<BackendSignIn> tokenAnswer = BackendSignIn{};
    R<void> resendAnswer = R<void>{};
    R<void> signOutAnswer = R<void>{};

    QCoro::Task<R<void>> initialize() override { co_return R<void>{}; }
    bool hasSession() const override { return session; }
    std::optional<BackendSession> currentSession() const override {
        return session ? std::optional(BackendSession{}) : std::nullopt;
    }
    QCoro::Task<R<BackendUser>> currentUser() override { co_return userAnswer; }
    // Refreshing fails here whatever the test sets, so a start-up whose user is refused cannot
    // recover and must end on the sign-up page.
    QCoro::Task<R<BackendSession>> refreshSession() override { co_return other(); }
    QCoro::Task<R<void>> signInWithPassword(QString, QString) override { co_return signInAnswer; }
    QCoro::Task<R<void>> signUp(QString, QString, QString, QString) override {
        co_return signUpAnswer;
    }
    QCoro::Task<R<BackendSignIn>> verifyCode(QString, QString) override { co_return verifyAnswer; }
    QCoro::Task<R<void>> resendCode(QString) override { co_return resendAnswer; }
    QCoro::Task<R<BackendSignIn>> sessionFromToken(QString) override { co_return tokenAnswer; }
    QCoro::Task<R<void>> signOut() override { co_return signOutAnswer; }
    QCoro::Task<R<void>> insertRow(QString, QString, Json) override { co_return other(); }
    QCoro::Task<R<QList<Json>>> readTable(QString, QString) override { co_return other(); }

    // The two kinds lead to different texts: an error of kind other is replaced by a fixed text,
    // while the message of a refused sign-in is shown as it came.
    static BackendError other() { return {BackendError::Kind::other, QStringLiteral("offline")}; }
    static BackendError auth(const char* m) { return {BackendError::Kind::auth, QLatin1String(m)}; }
};

TEST(AuthWithScriptedBackend, OtherErrorsAndMissingUsersShowTheFixedTexts) {
    const BackendSignIn noUser{};
    const BackendSignIn withUser{{}, BackendUser{QStringLiteral("g@example.com")}};
    struct Case {
        const char* what;
        // Runs before the notifier is built, so the answers and the session flag are in place for
        // its first call.
        std::function<void(ScriptedBackend&)> script;
        std::function<QCoro::Task<>(AuthNotifier&)> run;
        AuthState expected;
    };
    // Signing in takes two answers, first for the password and then for the user, and a failure of
    // either gives loginFailed. Verifying a code puts the address it was called with into the
    // state even when it fails; a failed sign-in does not.
    const Case cases[] = {
        {"sign-in offline", [](ScriptedBackend& b) { b.signInAnswer = ScriptedBackend::other(); },
         [](AuthNotifier& a) { return a.login(email, password); },
         state(AuthScreen::login, QLatin1String(auth_text::loginFailed))},
        {"signed in but no user",
         [](ScriptedBackend& b) { b.userAnswer = ScriptedBackend::other(); },
         [](AuthNotifier& a) { return a.login(email, password); },
         state(AuthScreen::login, QLatin1String(auth_text::loginFailed))},
        {"sign-in refused",
         [](ScriptedBackend& b) { b.signInAnswer = ScriptedBackend::auth("Invalid login"); },
         [](AuthNotifier& a) { return a.login(email, password); },
         state(AuthScreen::login, QStringLiteral("Invalid login"))},
        {"sign-up offline", [](ScriptedBackend& b) { b.signUpAnswer = ScriptedBackend::other(); },
         [](AuthNotifier& a) { return a.signUp(email, password, "A", "B"); },
         state(AuthScreen::signup, QLatin1String(auth_text::signUpFailed))},
        {"code offline", [](ScriptedBackend& b) { b.verifyAnswer = ScriptedBackend::other(); },
         [](AuthNotifier& a) { return a.verifyOtp(email, "123456"); },
         state(AuthScreen::verify, QLatin1String(auth_text::verificationFailed), email)},
        {"code answer without user", [&](ScriptedBackend& b) { b.verifyAnswer = noUser; },
         [](AuthNotifier& a) { return a.verifyOtp(email, "123456"); },
         state(AuthScreen::verify, QLatin1String(auth_text::verificationFailed), email)},
        {"token answer without user", [&](ScriptedBackend& b) { b.tokenAnswer = noUser; },
         [](AuthNotifier& a) { return a.loginWithToken("t"); },
         state(AuthScreen::login, QLatin1String(auth_text::invalidToken))},
        {"token refused, no session",
         [](ScriptedBackend& b) { b.tokenAnswer = ScriptedBackend::auth("bad token"); },
         [](AuthNotifier& a) { return a.loginWithToken("t"); },
         state(AuthScreen::login, QLatin1String(auth_text::googleSignInFailed))},
        {"token refused, session kept",
         [](ScriptedBackend& b) {
             b.tokenAnswer = ScriptedBackend::auth("bad token");
             b.session = true;
         },
         [](AuthNotifier& a) { return a.loginWithToken("t"); },
         state(AuthScreen::signedIn, {}, QStringLiteral("someone@example.com"))},
        {"token accepted", [&](ScriptedBackend& b) { b.tokenAnswer = withUser; },
         [](AuthNotifier& a) { return a.loginWithToken("t"); },
         state(AuthScreen::signedIn, {}, QStringLiteral("g@example.com"))},
        {"session but the user refused",
         [](ScriptedBackend& b) {
             b.session = true;
             b.userAnswer = ScriptedBackend::auth("JWT expired");
         },
         [](AuthNotifier& a) { return a.tryAutoLogin(); }, state(AuthScreen::signup)},
        {"a sign-up answer with a session still asks for the code",
         [&](ScriptedBackend& b) { b.session = true; },
         [](AuthNotifier& a) { return a.signUp(email, password, "A", "B"); },
         state(AuthScreen::verify, {}, email)},
    };
    // Each case gets its own backend and notifier, so it starts from loading with no address and
    // cannot inherit an answer or an error from the case before.
    for (const Case& c : cases) {
        ScriptedBackend backend;
        c.script(backend);
        AuthNotifier auth(backend, [](const QString&) {});
        awaitTask(c.run(auth));
        EXPECT_EQ(auth.value(), c.expected) << c.what;
    }
}

TEST(AuthWithScriptedBackend, AFailedResendIsOnlyPrintedAndAFailedSignOutKeepsTheState) {
    ScriptedBackend backend;
    QStringList printed;
    AuthNotifier auth(backend, [&](const QString& l) { printed << l; });
    backend.session = true;
    awaitTask(auth.tryAutoLogin());
    const AuthState signedIn = auth.value();
    // The checks below compare with this state, so they would prove little if the start-up had not
    // signed in.
    ASSERT_EQ(signedIn.screen, AuthScreen::signedIn);

    backend.resendAnswer = ScriptedBackend::other();
    awaitTask(auth.resendOtp(email));
    // The user keeps the page unchanged when a resend fails; the backend's message goes to the
    // printed line instead.
    EXPECT_EQ(auth.value(), signedIn);
    EXPECT_TRUE(printed.contains(QLatin1String("[Auth] Resend OTP failed: offline")));

    backend.signOutAnswer = ScriptedBackend::other();
    // The failure is reported through the return value alone. Showing the sign-up page here would
    // claim a sign-out that did not happen.
    EXPECT_FALSE(awaitTask(auth.logout()));
    EXPECT_EQ(auth.value(), signedIn);
}

} // namespace
} // namespace mirelo
