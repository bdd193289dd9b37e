// The sign-in gate and its pages offscreen, over the embedded backend on a temporary support
// folder: the validation texts, the six code boxes (typing, paste, going back, auto-submit),
// "Code resent!" with an injected timer, the progress indicator while an operation runs, a
// whole sign-up read from the outbox and a restart that comes back signed in, the remote
// sign-in button, and deep links. Screenshots of the three pages go to ui-review/.
#include "ui/auth/auth_gate.h"

#include "core/support/detached_task.h"
#include "services/backend/local_backend.h"
#include "services/backend/log_service.h"
#include "ui/app/theme.h"
#include "ui/auth/deep_links.h"

#include "local_accounts.h"
#include "recording_backend.h"
#include "screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::awaitTask;
using testing_support::email;
using testing_support::localBackendConfig;
using testing_support::password;
using testing_support::saveForReview;

// Runs the event loop while it asks again and again, so timers and coroutines move on meanwhile.
// It gives false once the time is up and reports nothing itself, so the caller has to check the
// result.
template <class Step> bool waitUntil(Step step, int ms = 5000) {
    return QTest::qWaitFor(step, ms);
}

// Saved as ui-review/<name>.png, or <name>-xvfb.png on a virtual X display.
void shot(QWidget& widget, const QString& name) {
    // "xcb" is Qt's X11 platform. The suffix keeps its pictures from overwriting those of an
    // offscreen run.
    const bool xvfb = QGuiApplication::platformName() == QLatin1String("xcb");
    QTest::qWait(50); // the layout of a page built a moment ago settles
    saveForReview(widget, name + (xvfb ? QStringLiteral("-xvfb") : QString()));
}

// Selecting everything lets the first key replace the old text. An empty text sends no key at all,
// so it leaves the field as it was; clear() is the way to empty one.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

// The assertion returns from this helper alone: when the button is missing the test is marked as
// failed but goes on after the call.
void click(QWidget* root, const char* name) {
    auto* button = root->findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// One run of the application's sign-in: backend, state, usage events and the gate in a window.
struct GateRun {
    explicit GateRun(const QString& supportPath)
        : backend(LocalBackend::create(localBackendConfig(supportPath))) {
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and a
        // constructor does not allow that. The backend is ready before the gate is built on it.
        EXPECT_TRUE(awaitTask(backend->initialize()));
        AuthGatePartners partners;
        // A plain label stands for the home page; the tests only ask whether it is there, shown or
        // gone.
        partners.makeHome = [](QWidget* parent) {
            auto* home = new QLabel(QStringLiteral("home"), parent);
            home->setObjectName(QStringLiteral("home"));
            return home;
        };
        partners.pages.backend = backend.get();
        partners.pages.openUrl = [this](const QUrl& url) { opened << url; };
        partners.pages.resetPasswordAddress =
            QUrl(QStringLiteral("https://maker.example/reset-password"));
        // Delayed actions are written down instead of started, so a test can check the delay asked
        // for and run the action at once with fireTimers().
        partners.pages.singleShot = [this](std::chrono::milliseconds delay, QObject* context,
                                           std::function<void()> action) {
            timers.append({delay, QPointer<QObject>(context), std::move(action)});
        };
        partners.pages.print = [this](const QString& l) { printed << l; };
        partners.events = &events;
        partners.links = &links;
        window.resize(630, 780);
        gate = new AuthGate(auth, std::move(partners), &window);
        window.setCentralWidget(gate);
        window.show();
    }
    // Waits for the start-up restore.
    void settle() {
        EXPECT_TRUE(waitUntil([&] { return gate->ready(); }));
    }
    // Null when the gate shows a page of another type, so the tests also use it to ask which page
    // is up.
    template <class Page> Page* page() { return qobject_cast<Page*>(gate->page()); }
    // Fires the delayed actions asked for so far.
    void fireTimers() {
        // The list is emptied before the first action runs, so an action that asks for another
        // delay adds to the new list and not to the one being walked. An action whose context has
        // been destroyed is dropped, as Qt's own single-shot timer does.
        for (auto& timer : std::exchange(timers, {}))
            if (timer.context)
                timer.action();
    }

    struct Timer {
        std::chrono::milliseconds delay;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    // The order of the members matters. The notifier and the event log are built from the backend,
    // so it comes first. Members go in reverse order, so the window, and with it the gate it owns,
    // is destroyed before the links, the events, the notifier and the backend that the gate was
    // given.
    std::unique_ptr<LocalBackend> backend;
    AuthNotifier auth{*backend, [](const QString&) {}};
    LogService events{*backend, [](const QString&) {}};
    DeepLinkReceiver links;
    QMainWindow window;
    AuthGate* gate = nullptr;
    QList<QUrl> opened;
    QList<Timer> timers;
    QStringList printed;
};

class AuthGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        applyDarkTheme(*qApp);
    }
    // The newest code sent to the test's address, or an empty text if there is none, which a check
    // for six characters then catches.
    QString deliveredCode() {
        return LocalBackend::latestCode(
                   folder.filePath(QLatin1String(LocalBackend::outboxFolderName)), email)
            .value_or(QString());
    }
    QTemporaryDir folder;
};

// Two runs share one support folder. The inner block ends the first run completely, so the second
// can only know the user from what was stored in the folder.
TEST_F(AuthGateTest, SignUpWithTheCodeFromTheOutboxAndComeBackSignedInAfterARestart) {
    {
        GateRun run(folder.path());
        EXPECT_TRUE(run.gate->showsProgress()) << "nothing but the indicator before the restore";
        run.settle();
        auto* signUp = run.page<SignUpPage>();
        ASSERT_NE(signUp, nullptr) << "no stored session: the sign-up page";

        // The indicator takes the page's place while the operation runs.
        QList<bool> progressWhileLoading;
        // Every loading state adds an entry, so the list shows how often the state was entered as
        // well as what the gate showed at that moment.
        auto watch = run.auth.listen([&](const AuthState& s) {
            if (s.screen == AuthScreen::loading)
                progressWhileLoading << run.gate->showsProgress();
        });
        type(signUp->firstNameField(), QStringLiteral(" Ada "));
        type(signUp->lastNameField(), QStringLiteral("Lovelace"));
        // The address is typed with a space in front, while the state is later expected to hold it
        // without one.
        type(signUp->emailField(), QStringLiteral(" ") + email);
        type(signUp->passwordField(), password);
        type(signUp->confirmField(), password);
        // Return in the last field sends the form, with no click on the button.
        QTest::keyClick(signUp->confirmField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return run.page<VerifyPage>() != nullptr; }))
            << run.auth.value().errorMessage.value_or("").toStdString();
        // Exactly one entry: the sign-up went through loading once, and the gate had the indicator
        // up by the time this listener was told.
        EXPECT_EQ(progressWhileLoading, QList<bool>{true});

        auto* verify = run.page<VerifyPage>();
        EXPECT_TRUE(verify->findChild<QLabel*>(QStringLiteral("sentTo"))->text().endsWith(email));
        const QString code = deliveredCode();
        ASSERT_EQ(code.size(), 6);
        // Typed one digit after another, the code goes off without a click.
        verify->boxes()[0]->setFocus();
        // The focus widget is asked for again at each digit, because a digit moves the focus to
        // the next box. If the focus did not move, the code would never be complete and the wait
        // below would run out.
        for (const QChar digit : code)
            QTest::keyClick(run.window.focusWidget(), digit.toLatin1());
        // The home page is null until somebody is signed in; testing it first keeps two null
        // pointers from counting as a match.
        ASSERT_TRUE(
            waitUntil([&] { return run.gate->home() && run.gate->shown() == run.gate->home(); }));
        EXPECT_EQ(run.auth.value().userEmail, email);
        // Signed in by hand: no "login" event.
        const auto logs =
            awaitTask(run.backend->readTable(QStringLiteral("mirel"), QStringLiteral("logs")));
        ASSERT_TRUE(logs);
        EXPECT_TRUE(logs->isEmpty());
    }

    GateRun again(folder.path());
    again.settle();
    EXPECT_EQ(again.gate->shown(), again.gate->home());
    EXPECT_EQ(again.auth.value().screen, AuthScreen::signedIn);
    EXPECT_TRUE(again.printed.contains(
        QLatin1String("[AuthGate] tryAutoLogin completed, screen: AuthScreen.signedIn")));
    // Nothing here awaits the writing of the event, so the table is read until a row appears. A
    // refused read counts as empty and is tried again, and the last read stays in the list for the
    // checks below.
    QList<Json> logs;
    ASSERT_TRUE(waitUntil([&] {
        auto read =
            awaitTask(again.backend->readTable(QStringLiteral("mirel"), QStringLiteral("logs")));
        logs = read ? *read : QList<Json>{};
        return !logs.isEmpty();
    }));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0]["event_name"], "login");
    EXPECT_EQ(logs[0]["email"], email.toStdString());
    EXPECT_EQ(logs[0]["event_body"]["platform"], "linux");

    // Signing out leads to the sign-up page with no address and no error; the home page goes.
    QPointer<QWidget> home = again.gate->home();
    ASSERT_TRUE(awaitTask(again.auth.logout()));
    EXPECT_NE(again.page<SignUpPage>(), nullptr);
    EXPECT_EQ(again.auth.value(), (AuthState{AuthScreen::signup, std::nullopt, std::nullopt}));
    EXPECT_TRUE(waitUntil([&] { return home.isNull(); }));
    EXPECT_FALSE(again.backend->hasSession());
}

// Each refused case breaks one more rule than the next one, which fixes the order of the checks:
// empty fields first, then differing passwords, then the length.
TEST_F(AuthGateTest, TheSignUpAndLogInPagesCheckTheirFieldsInOrder) {
    GateRun run(folder.path());
    run.settle();
    struct Case {
        const char* what;
        QString first, last, address, pass, confirm;
        const char* error; // none: the sign-up goes ahead
    };
    const QString six = QStringLiteral("123456");
    // The second case has both a blank name and differing passwords, and the empty-field message
    // wins; two spaces count as empty. Five equal characters are too short and six are enough, so
    // the limit sits between the last two cases.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}, {}, auth_page_text::fillAllFields},
        {"blank first name, passwords differ", QStringLiteral("  "), QStringLiteral("B"), email,
         six, QStringLiteral("x"), auth_page_text::fillAllFields},
        {"passwords differ", QStringLiteral("A"), QStringLiteral("B"), email, six,
         QStringLiteral("1234567"), auth_page_text::passwordsDiffer},
        {"five characters", QStringLiteral("A"), QStringLiteral("B"), email,
         QStringLiteral("12345"), QStringLiteral("12345"), auth_page_text::passwordTooShort},
        {"six characters", QStringLiteral("A"), QStringLiteral("B"), email, six, six, nullptr},
    };
    for (const Case& c : cases) {
        run.auth.goToSignup();
        // Asked for anew in each round, as the gate may have built another page since the last
        // one.
        auto* page = run.page<SignUpPage>();
        ASSERT_NE(page, nullptr) << c.what;
        type(page->firstNameField(), c.first);
        type(page->lastNameField(), c.last);
        type(page->emailField(), c.address);
        type(page->passwordField(), c.pass);
        type(page->confirmField(), c.confirm);
        click(page, "signUp");
        if (c.error) {
            EXPECT_EQ(page->shownError(), QLatin1String(c.error)) << c.what;
            // A refusal by the page itself leaves the state at sign-up: no operation was started.
            EXPECT_EQ(run.auth.value().screen, AuthScreen::signup) << c.what;
            // Compares the characters; a plain == between two char pointers would compare
            // addresses.
            if (QByteArrayView(c.what) == "passwords differ")
                shot(run.window, QStringLiteral("auth-signup-error"));
        } else {
            EXPECT_TRUE(waitUntil([&] { return run.page<VerifyPage>() != nullptr; })) << c.what;
        }
    }

    run.auth.goToLogin();
    auto* login = run.page<LoginPage>();
    ASSERT_NE(login, nullptr);
    type(login->emailField(), QStringLiteral("   "));
    type(login->passwordField(), password);
    click(login, "signIn");
    EXPECT_EQ(login->shownError(), QLatin1String(auth_page_text::fillAllFields));
    login->emailField()->clear(); // the hint shows in the picture
    shot(run.window, QStringLiteral("auth-login-error"));
    // The password's eye shows it and hides it again.
    QAction* eye = login->passwordField()->findChild<QAction*>(QStringLiteral("eye"));
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Password);
    eye->trigger();
    EXPECT_EQ(login->passwordField()->echoMode(), QLineEdit::Normal);
    // The page hands the reset address to the openUrl partner, so no browser starts and the list
    // holds exactly this one address.
    click(login, "forgotPassword");
    EXPECT_EQ(run.opened,
              QList<QUrl>{QUrl(QStringLiteral("https://maker.example/reset-password"))});

    // The backend's refusal comes back on a fresh page, unchanged.
    type(login->emailField(), email);
    // The last case above signed this address up with "123456", so this password does not match
    // it.
    type(login->passwordField(), QStringLiteral("wrong-one"));
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    // The old page may be gone by now, so its pointer is only compared and not followed. A
    // different address shows that the gate built a new page.
    ASSERT_TRUE(waitUntil([&] { return run.page<LoginPage>() && run.page<LoginPage>() != login; }));
    EXPECT_EQ(run.page<LoginPage>()->shownError(), QLatin1String(LocalBackend::invalidCredentials));
    EXPECT_TRUE(run.page<LoginPage>()->emailField()->text().isEmpty());
}

// The steps build on each other: what one leaves in the boxes, in the list of timers and in the
// outbox is what the next one starts from.
TEST_F(AuthGateTest, TheCodeBoxesTakeDigitsPasteGoBackAndResend) {
    GateRun run(folder.path());
    run.settle();
    // Signs up through the notifier and skips the form; the check for the code page below shows
    // whether it worked.
    awaitTask(run.auth.signUp(email, password, QStringLiteral("A"), QStringLiteral("B")));
    auto* verify = run.page<VerifyPage>();
    ASSERT_NE(verify, nullptr);
    // A reference into the page, good only until a wrong code makes the gate replace it.
    const auto& boxes = verify->boxes();

    // All six boxes are still empty, so the page itself refuses and nothing is sent.
    click(verify, "verify");
    EXPECT_EQ(verify->shownError(), QLatin1String(auth_page_text::fullCode));
    shot(run.window, QStringLiteral("auth-code-error"));

    // Letters are refused; a digit moves on; deleting it goes back (the window's focus widget:
    // the window need not be active).
    boxes[0]->setFocus();
    QTest::keyClicks(boxes[0], QStringLiteral("x"));
    EXPECT_TRUE(boxes[0]->text().isEmpty());
    QTest::keyClick(boxes[0], Qt::Key_7);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("7"));
    EXPECT_TRUE(run.window.focusWidget() == boxes[1]);
    QTest::keyClick(boxes[1], Qt::Key_3);
    EXPECT_TRUE(run.window.focusWidget() == boxes[2]);
    boxes[1]->setFocus();
    // Box 1 loses its 3 and the focus steps back to box 0, which keeps its 7.
    QTest::keyClick(boxes[1], Qt::Key_Backspace);
    EXPECT_TRUE(boxes[1]->text().isEmpty());
    EXPECT_TRUE(run.window.focusWidget() == boxes[0]);

    // A pasted code is cut to its first digit by the box.
    boxes[1]->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("483920"));
    // From "483920" only the 4 stays, and the other digits are not spread over the boxes. The
    // focus moves to box 2 just as it does after a typed digit.
    boxes[1]->paste();
    EXPECT_EQ(boxes[1]->text(), QStringLiteral("4"));
    EXPECT_TRUE(run.window.focusWidget() == boxes[2]);

    // "Resend code": a new message, "Code resent!" until the 3 s are up.
    click(verify, "resend");
    ASSERT_TRUE(waitUntil([&] { return verify->codeResent(); }));
    EXPECT_EQ(verify->resendLink()->text(), QLatin1String(auth_page_text::codeResent));
    EXPECT_FALSE(verify->resendLink()->isEnabled());
    // The only delay asked for so far. It is read from the record, so the test does not spend the
    // 3 seconds.
    ASSERT_EQ(run.timers.size(), 1);
    EXPECT_EQ(run.timers[0].delay, std::chrono::milliseconds(3000));
    run.fireTimers();
    EXPECT_FALSE(verify->codeResent());
    EXPECT_EQ(verify->resendLink()->text(), QLatin1String(auth_page_text::resendCode));
    EXPECT_TRUE(verify->resendLink()->isEnabled());
    // Two messages: one from the sign-up and one from the resend.
    EXPECT_EQ(QDir(folder.filePath(QLatin1String(LocalBackend::outboxFolderName)))
                  .entryList(QDir::Files)
                  .size(),
              2);

    // A wrong code: the page comes back empty with the backend's message and the address.
    const QString right = deliveredCode();
    // The code cannot be chosen, so the wrong one steps aside: it is "000000" unless that happens
    // to be the right code, and then "111111".
    const QString wrong =
        right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // Boxes 0 and 1 still hold 7 and 4 and are overwritten. The code is full only at i = 5, so it
    // goes off in the last round and no box is touched after that. setText() does not emit
    // textEdited, so the boxes have to notice the change in another way.
    for (int i = 0; i < 6; ++i)
        boxes[size_t(i)]->setText(wrong.mid(i, 1));
    ASSERT_TRUE(
        waitUntil([&] { return run.page<VerifyPage>() && run.page<VerifyPage>() != verify; }));
    auto* fresh = run.page<VerifyPage>();
    EXPECT_TRUE(fresh->code().isEmpty());
    EXPECT_EQ(fresh->shownError(), QLatin1String(LocalBackend::codeInvalid));
    EXPECT_EQ(run.auth.value().userEmail, email);
    click(fresh, "backToSignUp");
    EXPECT_NE(run.page<SignUpPage>(), nullptr);
    // Going back by hand keeps the address, unlike signing out, which clears it.
    EXPECT_EQ(run.auth.value().userEmail, email);
}

TEST_F(AuthGateTest, TheRemoteSignInButtonShowsOnlyWhenActiveAndOpensOnlyWebAddresses) {
    struct Case {
        const char* what;
        // No value makes the backend refuse the read, while an empty list is a read that works and
        // finds no row.
        std::optional<QList<Json>> rows;
        // The address that a click must open; no value means that the button stays hidden and
        // opens nothing.
        std::optional<QString> opens;
    };
    // Wraps the button's settings as the table holds them: row, then "dynamic_components", then
    // "login_button".
    const auto row = [](Json button) {
        Json components = Json::object();
        components["login_button"] = std::move(button);
        Json r = Json::object();
        r["dynamic_components"] = std::move(components);
        return QList<Json>{r};
    };
    const auto button = [](bool active, const char* url) {
        Json b = Json::object();
        b["is_active"] = active;
        b["url"] = url;
        b["button_color"] = 0xFFFFFFFF;
        return b;
    };
    // In the first case both places of {appname}, in the path and in the query, become "mirel".
    // The "no switch" case leaves out is_active, which counts as off, and the last case is
    // switched on but refused for its scheme.
    const Case cases[] = {
        {"active", row(button(true, "https://sign.example/{appname}/google?app={appname}")),
         QStringLiteral("https://sign.example/mirel/google?app=mirel")},
        {"inactive", row(button(false, "https://sign.example/")), std::nullopt},
        {"no switch", row(Json::object()), std::nullopt},
        {"no row", QList<Json>{}, std::nullopt},
        {"refused read", std::nullopt, std::nullopt},
        {"not a web address", row(button(true, "file:///etc/passwd")), std::nullopt},
    };
    for (const Case& c : cases) {
        testing_support::RecordingBackend backend;
        // Set before the button is made, since it may read its row as soon as it exists.
        backend.tableRows = c.rows;
        QList<QUrl> opened;
        AuthPagePartners partners;
        partners.backend = &backend;
        partners.openUrl = [&](const QUrl& url) { opened << url; };
        partners.print = [](const QString&) {};
        GoogleSignInButton signIn(partners);
        QCoreApplication::processEvents();
        EXPECT_EQ(signIn.active(), c.opens.has_value()) << c.what;
        // An inactive button has an empty size hint, so it asks for no room in the layout.
        EXPECT_EQ(signIn.sizeHint().isEmpty(), !c.opens.has_value()) << c.what;
        // click() works on a button that is not on screen, so the inactive cases also show that a
        // click opens nothing.
        signIn.click();
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1) << c.what;
            EXPECT_EQ(opened[0].toString(), *c.opens) << c.what;
        } else {
            EXPECT_TRUE(opened.isEmpty()) << c.what;
        }
    }
}

TEST(DeepLinkTest, LinksAreReadExactlyAndLoggedWithoutTheirValues) {
    struct Case {
        const char* link;
        DeepLink::Kind kind;
        const char* token;
    };
    // The scheme may be in either case and a slash may follow the host, but the host has to match
    // in full: "signinx" and "evil.example/signin" are other links, and their token is dropped.
    // "%2B" is decoded to "+". A sign-in link without a token is still a sign-in link, and it
    // stays one when it also names skip_onboarding.
    const Case cases[] = {
        {"mirel://signin?token=abc", DeepLink::Kind::signIn, "abc"},
        {"MIREL://signin/?token=a%2Bb", DeepLink::Kind::signIn, "a+b"},
        {"mirel://signin", DeepLink::Kind::signIn, ""},
        {"mirel://signin?skip_onboarding=1&token=t", DeepLink::Kind::signIn, "t"},
        {"mirel://skip_onboarding", DeepLink::Kind::skipOnboarding, ""},
        {"mirel://evil.example/signin?token=t", DeepLink::Kind::other, ""},
        {"mirel://signinx?token=t", DeepLink::Kind::other, ""},
        {"https://signin?token=t", DeepLink::Kind::other, ""},
        {"mirel://other/skip_onboarding", DeepLink::Kind::other, ""},
        {"not a link", DeepLink::Kind::other, ""},
    };
    for (const Case& c : cases) {
        const DeepLink parsed = parseDeepLink(QLatin1String(c.link));
        EXPECT_EQ(parsed.kind, c.kind) << c.link;
        EXPECT_EQ(parsed.token, QLatin1String(c.token)) << c.link;
    }
    // The names stay readable and each value is replaced, whether or not it is a token.
    EXPECT_EQ(redactedLink(QStringLiteral("mirel://signin?token=secret&x=1")),
              QStringLiteral("mirel://signin?token=…&x=…"));
    // The program's name and the option are left out. The link is found whatever the case of its
    // scheme and is passed on as it was written.
    EXPECT_EQ(deepLinkArguments({QStringLiteral("mirelo"), QStringLiteral("--x"),
                                 QStringLiteral("Mirel://signin?token=a")}),
              QStringList{QStringLiteral("Mirel://signin?token=a")});
}

TEST_F(AuthGateTest, ADeepLinkSignsInOnlyWhileNobodyIsAndNeverLogsTheToken) {
    // A sign-in elsewhere gives the token the web page would hand over.
    const auto tokenFromElsewhere = [&] { return testing_support::signInElsewhere(folder.path()); };
    {
        const auto setup = LocalBackend::create(localBackendConfig(folder.path()));
        ASSERT_TRUE(awaitTask(setup->initialize()));
        testing_support::signUpAndVerify(*setup);
        // The account has to exist but nobody may be signed in, or the gate would restore that
        // session and ignore the first link. The block ends this backend before the gate's own
        // opens the folder.
        ASSERT_TRUE(awaitTask(setup->signOut()));
    }
    GateRun run(folder.path());
    // A link that came before the gate listens waits for it.
    const QString first = tokenFromElsewhere();
    run.links.deliver(QStringLiteral("mirel://signin?token=") + first);
    run.settle();
    ASSERT_TRUE(waitUntil([&] { return run.auth.value().screen == AuthScreen::signedIn; }));
    EXPECT_EQ(run.gate->shown(), run.gate->home());

    const QString second = tokenFromElsewhere();
    // Called directly instead of through the receiver, and the refusal must be printed before the
    // call returns, since the next line does not wait.
    run.gate->handleDeepLink(QStringLiteral("mirel://signin?token=") + second);
    EXPECT_TRUE(run.printed.contains(
        QLatin1String("[AuthGate] Deep link sign-in ignored: a user is signed in")));
    EXPECT_EQ(run.auth.value().screen, AuthScreen::signedIn);
    EXPECT_EQ(run.backend->currentSession()->refreshToken.isEmpty(), false);

    // Joined into one text so that the search for the tokens covers every line the gate and its
    // pages printed.
    const QString all = run.printed.join(u'\n');
    EXPECT_TRUE(
        all.contains(QStringLiteral("[AuthGate] Deep link received: mirel://signin?token=…")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(first));
    EXPECT_FALSE(all.contains(second));
}

// The gate's skip link reaches the application's first-run page: an open page closes and is
// marked done; a sign-in link that also names it leaves it open.
TEST_F(AuthGateTest, TheSkipLinkClosesTheFirstRunPageAndMarksItDone) {
    const struct {
        const char* link;
        bool dismissed;
    } cases[] = {
        {"mirel://skip_onboarding", true},
        {"mirel://signin?skip_onboarding=1&token=", false},
    };
    // Made before the gate's window: a page still open when the window goes reaches them.
    QList<QUrl> loads;
    bool closed = false;
    testing_support::RecordingBackend pageBackend;
    // The one row a page can be loaded from: its name is "onboarding" and its content holds the
    // address.
    pageBackend.tableRows = QList<Json>{
        {{"name", "onboarding"}, {"content", {{"url", "https://welcome.tarvo.example/start"}}}}};
    GateRun run(folder.path());
    run.settle();
    OnboardingWebView::useSupportFolder(folder.path());
    // The folder is a static setting that outlives this test. The guard resets it on each way out,
    // including the early return of a failed ASSERT.
    const auto forget = qScopeGuard([] { OnboardingWebView::useSupportFolder(QString()); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // The first case leaves the flag behind, and the second one checks that there is none.
        QFile::remove(OnboardingWebView::flagFile());
        loads.clear();
        closed = false;
        // The page as the application opens it, with an address to load and a browser that
        // stays until the page is closed.
        OnboardingPartners partners = onboardingPartners(pageBackend, [](const QString&) {});
        // The callbacks are ignored, so the page hears nothing from its browser; it only gets a
        // plain widget and a function that notes each address.
        partners.makeBrowser = [&loads](QWidget& parent, EmbeddedBrowserCallbacks) {
            return Result<EmbeddedBrowser>(EmbeddedBrowser{
                new QWidget(&parent), [&loads](const QUrl& address) { loads << address; }});
        };
        // The lambda is mutable because the partners are moved out of it into the page. The flag
        // is set only when open() returns, which is after the page has closed.
        fireAndForget([&window = run.window, partners = std::move(partners),
                       &closed]() mutable -> QCoro::Task<> {
            co_await OnboardingWebView::open(window, std::move(partners));
            closed = true;
        });
        // There is no wait before this search, so open() must have built the page under the window
        // by the time it first suspends.
        QPointer<OnboardingWebView> page = run.window.findChild<OnboardingWebView*>();
        ASSERT_FALSE(page.isNull());
        ASSERT_TRUE(waitUntil([&] { return !loads.isEmpty(); })) << "the page loads its address";
        ASSERT_FALSE(closed);

        run.links.deliver(QString::fromLatin1(c.link));
        if (c.dismissed) {
            // Both have to happen: the coroutine goes on after open(), and the page itself is
            // deleted.
            EXPECT_TRUE(waitUntil([&] { return closed && page.isNull(); }));
            QFile flag(OnboardingWebView::flagFile());
            ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
            EXPECT_EQ(flag.readAll(), "1");
            EXPECT_TRUE(
                run.printed.contains(QLatin1String("[AuthGate] Deep link skip onboarding")));
        } else {
            // There is no event to wait for when nothing should happen, so pending work gets one
            // turn before the checks.
            QApplication::processEvents();
            EXPECT_FALSE(closed);
            EXPECT_TRUE(page && page->isVisible());
            EXPECT_FALSE(QFile::exists(OnboardingWebView::flagFile()));
            // Closed from outside all the same, so that the next case starts without it.
            OnboardingWebView::dismiss();
            // The task holds references to the window and to the flag, so it has to finish before
            // this test returns.
            EXPECT_TRUE(waitUntil([&] { return closed; }));
        }
    }
}

} // namespace
} // namespace mirelo
