// The first-run page: a page of the maker's service in an embedded web view over the whole
// window, shown once. It is due while no flag file says it was done and the machine can reach
// the internet; it hands the signed-in session to the page, and closes when the page (or a
// "skip_onboarding" link from outside) asks, when its address cannot be had, or when this build
// has no web view. Every way out marks it done.
#pragma once

#include "core/state/notifier.h"
#include "core/support/print.h"
#include "core/support/result.h"
#include "services/backend/backend_client.h"
#include "ui/common/cover_layer.h"

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace mirelo {

class ProgressRing;

// Where the page and its checks reach; placeholders on the maker's host like the backend's.
struct OnboardingSettings {
    // A well-known public host: when its name resolves the machine is taken to be online.
    QString lookupHost = QStringLiteral("example.com");
    // Only an https address on this host receives the session's tokens.
    QString makerHost = QStringLiteral("www.tarvo.example");
    // Opened when the backend row names no address.
    QUrl userManualAddress{QStringLiteral("https://docs.tarvo.example/mirel/user-manual")};
};

// Resolves a host name to the raw forms of its addresses; empty when it does not resolve.
using HostLookup = std::function<QCoro::Task<QStringList>(QString host)>;
// The system's resolver.
HostLookup systemHostLookup();

// The first-run address with the session added: "access_token" and "refresh_token",
// percent-encoded, after "?" or "&" — only for https on `makerHost`. Any other address, or no
// session, leaves it unchanged.
QUrl onboardingAddress(const QUrl& address, const std::optional<BackendSession>& session,
                       const QString& makerHost);

// Whether an address may be loaded or handed to the browser: http or https only.
bool isWebAddress(const QUrl& address);

// The embedded browser of the page: its widget and how to load an address into it.
struct EmbeddedBrowser {
    QWidget* view = nullptr;
    std::function<void(const QUrl&)> load;
};
struct EmbeddedBrowserCallbacks {
    // A navigation to a "mirel://" address, which the browser refused.
    std::function<void(const QUrl&)> deepLink;
    // The first page finished loading.
    std::function<void()> loaded;
};
using EmbeddedBrowserMaker =
    std::function<Result<EmbeddedBrowser>(QWidget& parent, EmbeddedBrowserCallbacks callbacks)>;
// Qt WebEngine's view with scripts allowed, or an error in a build without it.
EmbeddedBrowserMaker defaultEmbeddedBrowserMaker();

struct OnboardingPartners {
    // Where the address is read; null: the page closes at once.
    BackendClient* backend = nullptr;
    // The signed-in session, none when nobody is signed in.
    std::function<std::optional<BackendSession>()> session;
    OnboardingSettings settings;
    EmbeddedBrowserMaker makeBrowser = defaultEmbeddedBrowserMaker();
    std::chrono::milliseconds rowLimit{5000};
    PrintFn print = printToStdout;
};

// The application's partners: the address read from `backend`, the session it holds.
OnboardingPartners onboardingPartners(BackendClient& backend, PrintFn print);

// Counts the requests to close the page from outside.
class DismissNotifier : public Notifier<int> {
public:
    DismissNotifier() : Notifier<int>(0) {}
    void bump() { setState(value() + 1); }
};

class OnboardingWebView : public CoverLayer {
    Q_OBJECT
public:
    static constexpr auto flagFileName = "onboarding_done";
    static constexpr std::chrono::milliseconds lookupLimit{2000};
    static constexpr int bandHeight = 50;

    // The flag file lives in this folder from now on (the start-up names the support folder).
    static void useSupportFolder(const QString& supportPath);
    // The flag file's path; empty before a support folder was named.
    static QString flagFile();
    // Whether the page is due: no flag file, and `settings.lookupHost` resolves within `limit`.
    // With the flag file present nothing is looked up.
    static QCoro::Task<bool> shouldShow(OnboardingSettings settings = {},
                                        HostLookup lookup = systemHostLookup(),
                                        std::chrono::milliseconds limit = lookupLimit);
    // Writes the flag file ("1"), with any missing folders.
    static Result<void> markDone();
    // Marks the page done and closes an open page (a "skip_onboarding" link from outside).
    static void dismiss();
    static DismissNotifier& dismissNotifier();

    // Covers `host` with the page and completes when it has closed. With `resizeOnDismiss` the
    // window goes back to the compact profile when it closes.
    static QCoro::Task<> open(QWidget& host, OnboardingPartners partners,
                              bool resizeOnDismiss = true);

    OnboardingWebView(QWidget& host, OnboardingPartners partners, bool resizeOnDismiss);
    ~OnboardingWebView() override;

    bool isLoading() const { return loading_; }
    // The browser's widget; null when none could be made.
    QWidget* browserView() const { return browser_.view; }
    bool isClosing() const { return closing_; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> loadUrl();
    void handleDeepLink(const QUrl& address);
    void dismissPage();
    void setLoading(bool loading);
    void placeContent();

    OnboardingPartners partners_;
    bool resizeOnDismiss_;
    EmbeddedBrowser browser_;
    bool loading_ = true;
    bool closing_ = false;
    bool closedSignalled_ = false;
    ProgressRing* ring_ = nullptr;
    Subscription dismissSubscription_;
};

} // namespace mirelo
