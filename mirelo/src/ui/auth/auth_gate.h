// The home of the window: restores the stored session once at start-up, then shows what the
// sign-in state names: a progress indicator, the sign-up, log-in or code page, or the
// application's home page once a user is signed in. It also takes the deep links: a sign-in
// link with a token (only while nobody is signed in) and the link that closes the first-run
// page.
#pragma once

#include "core/state/notifier.h"
#include "services/backend/auth_notifier.h"
#include "ui/auth/auth_pages.h"
#include "ui/onboarding/onboarding_web_view.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace mirelo {

class DeepLinkReceiver;
class LogService;

struct AuthGatePartners {
    // Builds the home page shown while a user is signed in.
    std::function<QWidget*(QWidget* parent)> makeHome;
    AuthPagePartners pages;
    // Records the login event when the start-up restore ends signed in; none: not recorded.
    LogService* events = nullptr;
    // Where deep links arrive; none: no links.
    DeepLinkReceiver* links = nullptr;
    // Closes the first-run page and marks it done; empty: the link is only printed.
    std::function<void()> skipOnboarding = [] { OnboardingWebView::dismiss(); };
};

class AuthGate : public QWidget {
    Q_OBJECT
public:
    AuthGate(AuthNotifier& auth, AuthGatePartners partners, QWidget* parent = nullptr);
    ~AuthGate() override;

    // Set once the start-up restore has finished.
    bool ready() const { return ready_; }
    // What is shown: the progress page, a sign-in page or the home page.
    QWidget* shown() const { return shown_; }
    AuthPage* page() const;
    QWidget* home() const { return home_; }
    bool showsProgress() const { return shown_ == progress_; }

    void handleDeepLink(const QString& link);

private:
    QCoro::Task<> init();
    void showState(const AuthState& state);
    void replaceShown(QWidget* next);

    AuthNotifier& auth_;
    AuthGatePartners partners_;
    QStackedLayout* stack_;
    QWidget* progress_;
    QWidget* shown_ = nullptr;
    QWidget* home_ = nullptr;
    bool ready_ = false;
    Subscription subscription_;
};

} // namespace mirelo
