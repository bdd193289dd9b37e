/*
 * Shows one page at a time, chosen by the sign-in state. The constructor subscribes to that state
 * and starts init, which tries the automatic sign-in; until it ends, ready_ is false and the
 * progress ring stands for whatever state arrives. From then on showState picks or builds the page
 * and replaceShown swaps it in and discards the old one. Deep links are heard only once init is
 * through.
 */
#include "ui/auth/auth_gate.h"

#include "core/support/detached_task.h"
#include "services/backend/log_service.h"
#include "ui/auth/deep_links.h"
#include "ui/common/indicators.h"

#include <QCoroTimer>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace mirelo {

AuthGate::AuthGate(AuthNotifier& auth, AuthGatePartners partners, QWidget* parent)
    : QWidget(parent), auth_(auth), partners_(std::move(partners)) {
    setObjectName(QStringLiteral("authGate"));
    stack_ = new QStackedLayout(this);
    progress_ = new QWidget(this);
    progress_->setObjectName(QStringLiteral("authProgress"));
    auto* centre = new QVBoxLayout(progress_);
    centre->addStretch();
    centre->addWidget(new ProgressRing(32, progress_), 0, Qt::AlignCenter);
    centre->addStretch();
    stack_->addWidget(progress_);
    shown_ = progress_;
    subscription_ = auth_.listen([this](const AuthState& state) { showState(state); });
    fireAndForget(init());
}

AuthGate::~AuthGate() {
    // The link handler holds a bare pointer to this gate, so it must be dropped before the gate
    // goes.
    if (partners_.links)
        partners_.links->stopListening();
}

AuthPage* AuthGate::page() const {
    return qobject_cast<AuthPage*>(shown_);
}

QCoro::Task<> AuthGate::init() {
    // The gate may be destroyed during an await, so what is needed afterwards is copied or bound
    // here, and members are touched only after checking self.
    QPointer<AuthGate> self(this);
    AuthNotifier& auth = auth_;
    const PrintFn print = partners_.pages.print;
    // Goes back to the event loop once, so the constructor finishes before the sign-in begins.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    print(QStringLiteral("[AuthGate] _init starting..."));
    co_await auth.tryAutoLogin();
    print(QStringLiteral("[AuthGate] tryAutoLogin completed, screen: ") +
          authScreenText(auth.value().screen));
    if (!self)
        co_return;
    // Set before showState, which would otherwise keep the ring; the explicit call catches up with
    // states that arrived while it was false.
    ready_ = true;
    showState(auth.value());
    if (auth.value().screen == AuthScreen::signedIn && partners_.events)
        partners_.events->login();
    // Comes last so that a sign-in link is judged against the outcome of the automatic sign-in.
    if (partners_.links)
        partners_.links->listen([this](const QString& link) { handleDeepLink(link); });
}

void AuthGate::handleDeepLink(const QString& link) {
    const PrintFn& print = partners_.pages.print;
    print(QStringLiteral("[AuthGate] Deep link received: ") + redactedLink(link));
    const DeepLink parsed = parseDeepLink(link);
    switch (parsed.kind) {
    case DeepLink::Kind::signIn:
        if (parsed.token.isEmpty())
            return;
        // A web page must not switch a signed-in user to another account.
        if (auth_.value().screen == AuthScreen::signedIn || auth_.backend().hasSession()) {
            print(QStringLiteral("[AuthGate] Deep link sign-in ignored: a user is signed in"));
            return;
        }
        print(QStringLiteral("[AuthGate] Deep link sign-in with token"));
        fireAndForget(auth_.loginWithToken(parsed.token));
        return;
    case DeepLink::Kind::skipOnboarding:
        print(QStringLiteral("[AuthGate] Deep link skip onboarding"));
        if (partners_.skipOnboarding)
            partners_.skipOnboarding();
        return;
    case DeepLink::Kind::other:
        return;
    }
}

void AuthGate::showState(const AuthState& state) {
    if (!ready_ || state.screen == AuthScreen::loading) {
        replaceShown(progress_);
        return;
    }
    if (state.screen == AuthScreen::signedIn) {
        // A repeated signed-in state keeps the existing home; without makeHome the ring stays.
        if (!home_ && partners_.makeHome) {
            partners_.pages.print(QStringLiteral("[AuthGate] Signed in; showing the home page"));
            home_ = partners_.makeHome(this);
        }
        replaceShown(home_ ? home_ : progress_);
        return;
    }
    // The same page stays and shows the new state; another one is built afresh.
    if (AuthPage* current = page(); current && current->screen() == state.screen) {
        current->showState(state);
        return;
    }
    AuthPage* next = nullptr;
    switch (state.screen) {
    case AuthScreen::signup:
        next = new SignUpPage(auth_, partners_.pages, this);
        break;
    case AuthScreen::login:
        next = new LoginPage(auth_, partners_.pages, this);
        break;
    case AuthScreen::verify:
        next = new VerifyPage(auth_, partners_.pages, this);
        break;
    // Both have returned above.
    case AuthScreen::loading:
    case AuthScreen::signedIn:
        break;
    }
    replaceShown(next);
}

void AuthGate::replaceShown(QWidget* next) {
    // Without this, the page on show would be removed and deleted below.
    if (next == shown_)
        return;
    QWidget* previous = shown_;
    if (stack_->indexOf(next) < 0)
        stack_->addWidget(next);
    // The new page is current before the old one leaves, so the layout never has to pick a
    // substitute.
    stack_->setCurrentWidget(next);
    shown_ = next;
    // The ring stays in the stack for reuse; other pages are dropped when replaced.
    if (previous && previous != progress_) {
        stack_->removeWidget(previous);
        previous->hide();
        // Later: the page may be inside its own button's click.
        previous->deleteLater();
        // Cleared so that the next sign-in builds a new home; even a passing loading state
        // discards the current one.
        if (previous == home_)
            home_ = nullptr;
    }
}

} // namespace mirelo
