/*
 * Shows a web page over the host window as onboarding and remembers in a flag file that it is
 * done. The decision to show it needs a missing flag and a host name that resolves in time; the
 * opened page then reads its address from a backend table and loads it in the embedded browser.
 * Deep links, outside dismissal and failed reads all end in one closing routine, which writes the
 * flag and wakes whoever awaits the page. Network waits race against a time limit, and since the
 * page can vanish during any of them, callbacks and resumed code check that it still exists.
 */
#include "ui/onboarding/onboarding_web_view.h"

#include "core/support/detached_task.h"
#include "ui/app/window_profile.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <QCoroSignal>

#ifdef MIRELO_WEBVIEW
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif

#include <memory>
#include <utility>

namespace mirelo {

// Fires once: whichever of two racing steps ends first gives it.
class OneShot : public QObject {
    Q_OBJECT
public:
    // Has to be asked before awaiting done(): the signal is not repeated, so a wait begun after it
    // would not end.
    bool isGiven() const { return given_; }
    void give() {
        if (given_)
            return;
        // Set before the signal goes out, so a slot that calls give() again has no effect.
        given_ = true;
        Q_EMIT done();
    }

Q_SIGNALS:
    void done();

private:
    bool given_ = false;
};

namespace {

constexpr auto deepLinkScheme = "mirel";

// The task's value when it ends within `limit`, none when the limit passes first. The task runs
// on to its end either way; its late value is dropped.
template <class T>
QCoro::Task<std::optional<T>> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    // Shared because the detached task can outlast this coroutine's frame and still needs
    // somewhere valid to refer to.
    auto value = std::make_shared<std::optional<T>>();
    auto shot = std::make_unique<OneShot>();
    QPointer<OneShot> weak(shot.get());
    fireAndForget([task = std::move(task), value, weak]() mutable -> QCoro::Task<> {
        T answer = co_await std::move(task);
        // `weak` is null once the waiting side has returned, and isGiven() is true once the limit
        // has passed; in both cases the late answer is not stored.
        if (weak && !weak->isGiven()) {
            *value = std::move(answer);
            weak->give();
        }
    });
    // With the shot as context object the timer's call is dropped when the shot is destroyed, so
    // `raw` cannot dangle.
    QTimer::singleShot(limit, shot.get(), [raw = shot.get()] { raw->give(); });
    // A task that ends without suspending has already given the shot by now.
    if (!shot->isGiven())
        co_await qCoro(shot.get(), &OneShot::done);
    co_return std::move(*value);
}

// One path for the whole process, empty until useSupportFolder() has been called.
QString& flagFileSlot() {
    static QString path;
    return path;
}

#ifdef MIRELO_WEBVIEW
// Refuses navigations to the application's own links and hands them over.
class DeepLinkPage : public QWebEnginePage {
public:
    DeepLinkPage(std::function<void(const QUrl&)> deepLink, QObject* parent)
        : QWebEnginePage(parent), deepLink_(std::move(deepLink)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // Returning false cancels the navigation, so the browser does not try to open a scheme
        // meant for the application. Other schemes are let through here.
        if (url.scheme() == QLatin1String(deepLinkScheme)) {
            deepLink_(url);
            return false;
        }
        return true;
    }

private:
    std::function<void(const QUrl&)> deepLink_;
};
#endif

} // namespace

bool isWebAddress(const QUrl& address) {
    return address.isValid() && (address.scheme() == QLatin1String("https") ||
                                 address.scheme() == QLatin1String("http"));
}

HostLookup systemHostLookup() {
    return [](QString host) -> QCoro::Task<QStringList> {
        auto shot = std::make_unique<OneShot>();
        auto addresses = std::make_shared<QStringList>();
        // A failed lookup still gives the shot but leaves the list empty, so callers see failure
        // as no addresses. The shot is the context object, which ties the callback to its
        // lifetime.
        QHostInfo::lookupHost(host, shot.get(),
                              [raw = shot.get(), addresses](const QHostInfo& info) {
                                  if (info.error() == QHostInfo::NoError)
                                      for (const QHostAddress& address : info.addresses())
                                          addresses->append(address.toString());
                                  raw->give();
                              });
        if (!shot->isGiven())
            co_await qCoro(shot.get(), &OneShot::done);
        co_return *addresses;
    };
}

QUrl onboardingAddress(const QUrl& address, const std::optional<BackendSession>& session,
                       const QString& makerHost) {
    // Tokens go only to the maker's host and only over https; an http address on the same host
    // comes back unchanged, as does any address when there is no session.
    if (!session || address.scheme() != QLatin1String("https") ||
        address.host().compare(makerHost, Qt::CaseInsensitive) != 0)
        return address;
    // Percent-encoding keeps a "&" or "=" inside a token from being read as the start of another
    // parameter.
    const QString tokens = QStringLiteral("access_token=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(session->accessToken)) +
                           QStringLiteral("&refresh_token=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(session->refreshToken));
    QUrl withTokens(address);
    const QString query = address.query(QUrl::FullyEncoded);
    // An existing query is kept in front: lang=en becomes lang=en&access_token=A&refresh_token=B.
    // Both parts are already encoded, hence the strict mode.
    withTokens.setQuery(address.hasQuery() ? query + u'&' + tokens : tokens, QUrl::StrictMode);
    return withTokens;
}

EmbeddedBrowserMaker defaultEmbeddedBrowserMaker() {
    return [](QWidget& parent, EmbeddedBrowserCallbacks callbacks) -> Result<EmbeddedBrowser> {
#ifdef MIRELO_WEBVIEW
        // Ownership follows the Qt parents: the given widget owns the view and the view owns the
        // page, so nothing here is deleted by hand.
        auto* view = new QWebEngineView(&parent);
        auto* page = new DeepLinkPage(std::move(callbacks.deepLink), view);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        view->setPage(page);
        // The success flag is ignored, so a load that failed also reports as loaded and the
        // progress ring goes away.
        QObject::connect(view, &QWebEngineView::loadFinished, view,
                         [loaded = std::move(callbacks.loaded)](bool) { loaded(); });
        return EmbeddedBrowser{view, [view](const QUrl& address) { view->setUrl(address); }};
#else
        Q_UNUSED(parent);
        Q_UNUSED(callbacks);
        return Error{QStringLiteral("this build has no embedded web view (Qt WebEngine)")};
#endif
    };
}

OnboardingPartners onboardingPartners(BackendClient& backend, PrintFn print) {
    OnboardingPartners partners;
    partners.backend = &backend;
    // Captures the backend by reference, as the pointer above does, so it must outlive the
    // partners and the page using them.
    partners.session = [&backend] { return backend.currentSession(); };
    partners.print = std::move(print);
    return partners;
}

// Call this before the flag is needed: without a path shouldShow() cannot find a flag and
// markDone() returns an error.
void OnboardingWebView::useSupportFolder(const QString& supportPath) {
    flagFileSlot() = QDir(supportPath).filePath(QString::fromLatin1(flagFileName));
}

QString OnboardingWebView::flagFile() {
    return flagFileSlot();
}

QCoro::Task<bool> OnboardingWebView::shouldShow(OnboardingSettings settings, HostLookup lookup,
                                                std::chrono::milliseconds limit) {
    // Only the file's existence counts; its content is not read.
    if (!flagFile().isEmpty() && QFileInfo::exists(flagFile()))
        co_return false;
    // The lookup serves as a test of the connection. A timeout, a failed lookup and an empty first
    // address all mean that the page is not shown.
    const std::optional<QStringList> addresses =
        co_await withinLimit(lookup(settings.lookupHost), limit);
    co_return addresses && !addresses->isEmpty() && !addresses->first().isEmpty();
}

Result<void> OnboardingWebView::markDone() {
    const QString path = flagFile();
    if (path.isEmpty())
        return Error{QStringLiteral("no support folder named for the onboarding flag")};
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Error{QStringLiteral("cannot create the folder of ") + path};
    // QSaveFile puts the file in place only on commit(), so a failed write does not leave a new
    // flag behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("1") != 1 || !file.commit())
        return Error{QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                     file.errorString()};
    return {};
}

void OnboardingWebView::dismiss() {
    (void)markDone();
    // Reaches a page through its subscription, which then closes itself. The flag was written
    // before, so it is set even when no page is open.
    dismissNotifier().bump();
}

DismissNotifier& OnboardingWebView::dismissNotifier() {
    static DismissNotifier notifier;
    return notifier;
}

QCoro::Task<> OnboardingWebView::open(QWidget& host, OnboardingPartners partners,
                                      bool resizeOnDismiss) {
    // Guarded, because the page schedules its own deletion and the host can delete it as its
    // child.
    QPointer<OnboardingWebView> page =
        new OnboardingWebView(host, std::move(partners), resizeOnDismiss);
    // A page without an address source closes as it starts; it is then never shown.
    if (!page->closing_) {
        page->show();
        page->raise();
    }
    // Awaited on an object of this frame: the page deletes itself as it closes, and an awaited
    // signal of its own would resume only after that.
    OneShot closed;
    QObject::connect(page.data(), &OnboardingWebView::closed, &closed, &OneShot::give);
    // The page may have closed inside its constructor, before the connection above existed;
    // waiting then would never end.
    if (page && !page->closedSignalled_)
        co_await qCoro(&closed, &OneShot::done);
}

OnboardingWebView::OnboardingWebView(QWidget& host, OnboardingPartners partners,
                                     bool resizeOnDismiss)
    : CoverLayer(host, QColor::fromRgba(look::pageGround)), partners_(std::move(partners)),
      resizeOnDismiss_(resizeOnDismiss) {
    setObjectName(QStringLiteral("onboardingWebView"));
    // Lets dismiss() close this page without holding a pointer to it; dismissPage() cancels the
    // subscription.
    dismissSubscription_ = dismissNotifier().listen([this](int) { dismissPage(); });
    applyWindowSizing(host, WindowProfile::full);

    // The browser callbacks hold this guarded pointer rather than `this`, so a call arriving after
    // the page is gone does nothing.
    QPointer<OnboardingWebView> self(this);
    Result<EmbeddedBrowser> made =
        partners_.makeBrowser(*this, {[self](const QUrl& address) {
                                          if (self)
                                              self->handleDeepLink(address);
                                      },
                                      [self] {
                                          if (self)
                                              self->setLoading(false);
                                      }});
    if (made) {
        browser_ = std::move(made.value());
    } else {
        partners_.print(QStringLiteral("[Onboarding] WebView unavailable, skipping onboarding: ") +
                        made.error());
        // Closed right after its first frame, as a page that failed to load.
        QTimer::singleShot(0, this, [this] { dismissPage(); });
    }
    ring_ = new ProgressRing(28, this);
    ring_->setVisible(browser_.view != nullptr);
    placeContent();
    // Comes last because the coroutine runs at once up to its first suspension: without a backend
    // it closes the page before the constructor returns, and by then the browser and the ring must
    // be set up.
    fireAndForget(loadUrl());
}

OnboardingWebView::~OnboardingWebView() {
    // Whoever awaits the page goes on, also when the window took the page with it.
    if (!closedSignalled_) {
        closedSignalled_ = true;
        Q_EMIT closed();
    }
}

QCoro::Task<> OnboardingWebView::loadUrl() {
    QPointer<OnboardingWebView> self(this);
    // Backend and limit are copied out of the members before the wait, after which the page may no
    // longer exist.
    BackendClient* backend = partners_.backend;
    const std::chrono::milliseconds limit = partners_.rowLimit;
    if (!backend) {
        dismissPage();
        co_return;
    }
    const auto read = co_await withinLimit(
        backend->readTable(QStringLiteral("mirel"), QStringLiteral("api")), limit);
    if (!self)
        co_return;
    const Json* row = nullptr;
    int matches = 0;
    // The outer test covers the time limit, the inner one an error from the backend; both leave
    // `matches` at 0.
    if (read && *read) {
        for (const Json& candidate : read->value()) {
            if (candidate.is_object() && candidate.value("name", Json()) == "onboarding") {
                row = &candidate;
                ++matches;
            }
        }
    }
    // Exactly one row must carry the name, so none and duplicates alike close the page. Closing
    // also writes the flag, which keeps shouldShow() from offering the page again.
    if (matches != 1) {
        dismissPage();
        co_return;
    }
    // A row without a usable address leads to the user manual instead. Only web addresses
    // are loaded: the page runs scripts.
    QUrl address = partners_.settings.userManualAddress;
    const auto content = row->find("content");
    if (content != row->end() && content->is_object()) {
        const auto url = content->find("url");
        if (url != content->end() && url->is_string()) {
            const QUrl named(QString::fromStdString(url->get<std::string>()));
            // An address with another scheme, such as file:, is passed over and the manual's
            // address stays.
            if (isWebAddress(named))
                address = named;
        }
    }
    // Asked for after the wait, so the tokens are those of the session current at loading time.
    const std::optional<BackendSession> session =
        partners_.session ? partners_.session() : std::nullopt;
    address = onboardingAddress(address, session, partners_.settings.makerHost);
    // The page can start closing while the table is read; loading now would replace the blank page
    // set by dismissPage().
    if (browser_.load && !closing_)
        browser_.load(address);
}

void OnboardingWebView::handleDeepLink(const QUrl& address) {
    // The text may stand anywhere in the link. Other deep links are ignored, though the browser
    // has already refused to navigate to them.
    if (address.toString().contains(QLatin1String("skip_onboarding")))
        dismissPage();
}

void OnboardingWebView::dismissPage() {
    // A second request while closing (from inside and from outside at once) is absorbed.
    if (closing_)
        return;
    // Set before anything else, so that a call coming back in from the steps below returns at
    // once.
    closing_ = true;
    dismissSubscription_.cancel();
    // Replaces the running page with a blank one, since the view itself lives on until the
    // deferred deletion.
    if (browser_.load)
        browser_.load(QUrl(QStringLiteral("about:blank")));
    // A flag that cannot be written is only reported; the page closes all the same and may be
    // offered again at a later check.
    if (const Result<void> done = markDone(); !done)
        partners_.print(QStringLiteral("[Onboarding] ") + done.error());
    if (resizeOnDismiss_ && parentWidget())
        applyWindowSizing(*parentWidget(), WindowProfile::compact);
    hide();
    // Deferred, because the call can come from the page's own constructor or from a browser
    // callback that is still running.
    deleteLater();
    if (!closedSignalled_) {
        // Marked before the signal, so the destructor does not send it a second time.
        closedSignalled_ = true;
        Q_EMIT closed();
    }
}

void OnboardingWebView::setLoading(bool loading) {
    loading_ = loading;
    // The ring is created after the browser, so a load reported during the browser's creation
    // finds none yet. Without a view it stays hidden.
    if (ring_)
        ring_->setVisible(loading_ && browser_.view);
}

void OnboardingWebView::paintEvent(QPaintEvent* event) {
    CoverLayer::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRectF(0, bandHeight, width(), 1), look::white(0.12));
}

void OnboardingWebView::resizeEvent(QResizeEvent* event) {
    CoverLayer::resizeEvent(event);
    placeContent();
}

void OnboardingWebView::placeContent() {
    // Starts one pixel below the band to leave the painted separator line uncovered. The height is
    // held at 0 when the window is shorter than the band.
    const QRect below(0, bandHeight + 1, width(), std::max(0, height() - bandHeight - 1));
    if (browser_.view)
        browser_.view->setGeometry(below);
    if (ring_) {
        const QSize size = ring_->sizeHint();
        ring_->setGeometry(
            QRect(below.center() - QPoint(size.width() / 2, size.height() / 2), size));
        // The ring and the browser view are siblings in the same area, so the ring has to be on
        // top to be seen.
        ring_->raise();
    }
}

} // namespace mirelo

#include "onboarding_web_view.moc"
