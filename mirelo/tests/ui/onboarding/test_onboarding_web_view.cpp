// The first-run page: when it is due, the address it loads with the session, and every way it
// closes; with injected look-ups, a backend that answers its table from a list and a browser
// that records what it is asked to load.
#include "ui/onboarding/onboarding_web_view.h"

#include "core/support/detached_task.h"
#include "ui/app/theme.h"
#include "ui/app/window_profile.h"
#include "ui/common/feedback_pages.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// Answers "api" of "mirel" with its rows (or never, or with a failure); refuses the rest.
class TableBackend final : public BackendClient {
public:
    QList<Json> rows;
    bool silent = false;
    std::optional<QString> failure;
    QStringList reads;

    template <class T> using R = BackendResult<T>;
    // One error serves every refusing stub, because BackendResult<T> can be built from a
    // BackendError whatever T is.
    static BackendError no() { return {BackendError::Kind::other, QStringLiteral("no")}; }
    QCoro::Task<R<void>> initialize() override { co_return no(); }
    bool hasSession() const override { return false; }
    std::optional<BackendSession> currentSession() const override { return std::nullopt; }
    QCoro::Task<R<BackendUser>> currentUser() override { co_return no(); }
    QCoro::Task<R<BackendSession>> refreshSession() override { co_return no(); }
    QCoro::Task<R<void>> signInWithPassword(QString, QString) override { co_return no(); }
    QCoro::Task<R<void>> signUp(QString, QString, QString, QString) override { co_return no(); }
    QCoro::Task<R<BackendSignIn>> verifyCode(QString, QString) override { co_return no(); }
    QCoro::Task<R<void>> resendCode(QString) override { co_return no(); }
    QCoro::Task<R<BackendSignIn>> sessionFromToken(QString) override { co_return no(); }
    QCoro::Task<R<void>> signOut() override { co_return no(); }
    QCoro::Task<R<void>> insertRow(QString, QString, Json) override { co_return no(); }
    QCoro::Task<R<QList<Json>>> readTable(QString schema, QString table) override {
        // The names are recorded but not checked, so any table gets the same answer; a test that
        // cares compares `reads` with "mirel.api". Recording comes first, so a read that then
        // stalls or fails is still counted.
        reads << schema + u'.' + table;
        // `silent` is tested before `failure` and so wins when both are set. An hour counts as
        // never here, since the tests wait 5 seconds at most.
        if (silent)
            co_await QCoro::sleepFor(1h);
        if (failure)
            co_return BackendError{BackendError::Kind::other, *failure};
        co_return rows;
    }
};

// The content may be any JSON value, not just an object, which lets tests build malformed rows
// such as one whose content is the number 7.
Json row(const char* name, Json content) {
    Json r = Json::object();
    r["name"] = name;
    r["content"] = std::move(content);
    return r;
}
Json urlContent(const char* url) {
    Json content = Json::object();
    content["url"] = url;
    return content;
}

// GoogleTest builds a new fixture for each test, so `loads`, `printed` and `closed` start fresh
// there. A test that opens several pages in a loop has to reset them itself between rounds.
class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        ASSERT_TRUE(support.isValid());
        // The folder is a static setting, set before a test touches the flag so that the flag
        // lands in the temporary folder. TearDown sets it again because it would otherwise outlive
        // this fixture's folder.
        OnboardingWebView::useSupportFolder(support.path());
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The page is a descendant of the window and is destroyed with it. Doing this here, and
        // then running pending events, happens while the backend and the lists that the partners'
        // lambdas write to still exist.
        window.reset();
        QApplication::processEvents();
        OnboardingWebView::useSupportFolder(QString());
    }

    // A missing file reads as not written, and any content other than exactly "1" does too. The
    // path is asked for on each call, so the check follows a later useSupportFolder.
    bool flagWritten() const {
        QFile flag(OnboardingWebView::flagFile());
        return flag.open(QIODevice::ReadOnly) && flag.readAll() == "1";
    }
    // A browser that records the addresses it is asked to load.
    EmbeddedBrowserMaker recordingBrowser() {
        // The callbacks are kept so that the test can play the browser's part, reporting a
        // finished load or a clicked link. Each new page overwrites those of the page before.
        return [this](QWidget& parent, EmbeddedBrowserCallbacks callbacks) {
            callbacks_ = std::move(callbacks);
            // The view is a plain widget owned by its Qt parent, so no web engine is needed and
            // nothing here deletes it.
            auto* view = new QWidget(&parent);
            return Result<EmbeddedBrowser>(
                EmbeddedBrowser{view, [this](const QUrl& address) { loads << address; }});
        };
    }
    // The result points at the fixture's backend and its lambdas capture the fixture, so the page
    // must not outlive it. Tests adjust the returned copy before handing it to `open`.
    OnboardingPartners partners() {
        OnboardingPartners p;
        p.backend = &backend;
        p.makeBrowser = recordingBrowser();
        p.print = [this](const QString& line) { printed << line; };
        // The same host as in the "onboarding" rows below, so that an address from such a row
        // qualifies for the session's tokens.
        p.settings.makerHost = QStringLiteral("welcome.tarvo.example");
        return p;
    }
    // Opens the page over the window; `closed` turns true when `open` completes.
    OnboardingWebView* open(OnboardingPartners p, bool resizeOnDismiss = true) {
        // `mutable` is needed because captured values are otherwise const, and the partners could
        // then not be moved into the page.
        fireAndForget([this, p = std::move(p), resizeOnDismiss]() mutable -> QCoro::Task<> {
            co_await OnboardingWebView::open(*window, std::move(p), resizeOnDismiss);
            closed = true;
        });
        // This relies on the page being created before the task first suspends. The pointer is
        // null when no page exists, so tests that use it assert that first.
        return window->findChild<OnboardingWebView*>();
    }
    // A failed ASSERT leaves only this helper, not the calling test, so the checks after a
    // time-out still run and may fail as well.
    void waitClosed() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return closed; }, 5000));
    }

    QTemporaryDir support;
    std::unique_ptr<QWidget> window;
    TableBackend backend;
    QList<QUrl> loads;
    QStringList printed;
    bool closed = false;
    EmbeddedBrowserCallbacks callbacks_;
};

TEST_F(OnboardingTest, IsDueOnlyWithoutTheFlagAndWhileTheLookUpAnswers) {
    struct Case {
        const char* name;
        std::optional<QStringList> answer; // none: never answers
        bool due;
    };
    // The first address alone decides: {"", "::1"} is not due although its second entry is filled.
    // An empty list and a look-up that never answers are also "not due", so being offline does not
    // bring up the page.
    const Case cases[] = {
        {"resolves", QStringList{QStringLiteral("93.184.215.14")}, true},
        {"no addresses", QStringList{}, false},
        {"an empty first address", QStringList{QString(), QStringLiteral("::1")}, false},
        {"slower than the limit", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        // The answer is copied into the closure, while `asked` is a reference to this round's
        // list; waitFor below finishes within the round.
        HostLookup lookup = [&asked, answer = c.answer](QString host) -> QCoro::Task<QStringList> {
            asked << host;
            // The hour far exceeds the 50 ms limit passed below, so for this case shouldShow has
            // to give up by itself. The value_or fallback is not reached in time.
            if (!answer)
                co_await QCoro::sleepFor(1h);
            co_return answer.value_or(QStringList{});
        };
        OnboardingSettings settings;
        settings.lookupHost = QStringLiteral("public.example");
        EXPECT_EQ(QCoro::waitFor(OnboardingWebView::shouldShow(settings, lookup, 50ms)), c.due);
        // Comparing the whole list shows that the configured host was asked for exactly once.
        EXPECT_EQ(asked, QStringList{QStringLiteral("public.example")});
    }

    // With the flag present nothing is looked up at all.
    ASSERT_TRUE(OnboardingWebView::markDone());
    int lookups = 0;
    // This look-up would answer with a usable address, so a false result can come only from the
    // flag and not from the network.
    HostLookup counting = [&lookups](QString) -> QCoro::Task<QStringList> {
        ++lookups;
        co_return QStringList{QStringLiteral("10.0.0.1")};
    };
    EXPECT_FALSE(QCoro::waitFor(OnboardingWebView::shouldShow({}, counting)));
    EXPECT_EQ(lookups, 0);
}

TEST_F(OnboardingTest, AHostThatDoesNotResolveIsNotDueWithinTheLimit) {
    OnboardingSettings settings;
    // The top-level domain "invalid" is reserved and does not resolve. No look-up is injected
    // here, so this runs the default one.
    settings.lookupHost = QStringLiteral("first-run-check.invalid");
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(QCoro::waitFor(OnboardingWebView::shouldShow(settings)));
    // Loosely: the 2 s limit, not the resolver's own time-outs (which run to tens of seconds).
    EXPECT_LT(elapsed.elapsed(), 15000);
}

TEST_F(OnboardingTest, MarkDoneWritesTheFlagWithItsFolders) {
    // Neither "new" nor "new/support" exists yet, so markDone has to create both levels before it
    // can write the file.
    OnboardingWebView::useSupportFolder(support.filePath(QStringLiteral("new/support")));
    EXPECT_EQ(OnboardingWebView::flagFile(),
              support.filePath(QStringLiteral("new/support/onboarding_done")));
    ASSERT_TRUE(OnboardingWebView::markDone());
    EXPECT_TRUE(flagWritten());
    // Writing it again does no harm.
    ASSERT_TRUE(OnboardingWebView::markDone());
    EXPECT_TRUE(flagWritten());
    // An outside close while no page is open only writes the flag.
    OnboardingWebView::useSupportFolder(support.filePath(QStringLiteral("other")));
    // The notifier is static and may have been raised by earlier tests in the same process, so
    // only the difference of one is meaningful.
    const int before = OnboardingWebView::dismissNotifier().value();
    OnboardingWebView::dismiss();
    EXPECT_TRUE(flagWritten());
    EXPECT_EQ(OnboardingWebView::dismissNotifier().value(), before + 1);
}

TEST_F(OnboardingTest, TheSessionGoesOnlyToHttpsOnTheMakersHostEncoded) {
    // The tokens hold characters with a meaning in an address: a raw "&" would start another
    // parameter, "#" would start the fragment and "+" is often read as a space. Each must arrive
    // percent-encoded, for example "+" as %2B.
    const BackendSession session{QStringLiteral("acc+ess/=&x"), QStringLiteral("ref resh#1")};
    const QString host = QStringLiteral("welcome.tarvo.example");
    struct Case {
        const char* address;
        bool withSession;
        const char* expected;
    };
    // Without a query the tokens start one with "?"; after "lang=en" they follow with "&"; and
    // "#intro" stays behind them. The host is compared whole and without regard to case, so a
    // longer name that merely begins with it gets nothing.
    const Case cases[] = {
        {"https://welcome.tarvo.example/start", true,
         "https://welcome.tarvo.example/start?access_token=acc%2Bess%2F%3D%26x"
         "&refresh_token=ref%20resh%231"},
        {"https://welcome.tarvo.example/start?lang=en", true,
         "https://welcome.tarvo.example/start?lang=en&access_token=acc%2Bess%2F%3D%26x"
         "&refresh_token=ref%20resh%231"},
        {"https://WELCOME.tarvo.example/start#intro", true,
         "https://welcome.tarvo.example/start?access_token=acc%2Bess%2F%3D%26x"
         "&refresh_token=ref%20resh%231#intro"},
        // Another host, a look-alike host, plain http: unchanged, no tokens.
        {"https://elsewhere.example/start", true, "https://elsewhere.example/start"},
        {"https://welcome.tarvo.example.evil.example/start", true,
         "https://welcome.tarvo.example.evil.example/start"},
        {"http://welcome.tarvo.example/start", true, "http://welcome.tarvo.example/start"},
        // Nobody signed in: unchanged.
        {"https://welcome.tarvo.example/start", false, "https://welcome.tarvo.example/start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QUrl address = onboardingAddress(
            QUrl(QString::fromLatin1(c.address)),
            c.withSession ? std::optional<BackendSession>(session) : std::nullopt, host);
        // The default form of toString decodes some escapes, such as %20 to a space, which would
        // hide an encoding mistake from the comparison.
        EXPECT_EQ(address.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected));
    }
}

TEST_F(OnboardingTest, LoadsTheRowsAddressWithTheSessionAndClosesOnItsSkipLink) {
    // The wanted row comes second, which shows that it is picked by its name and not by its
    // position.
    backend.rows = {row("login_button", urlContent("https://x.example")),
                    row("onboarding", urlContent("https://welcome.tarvo.example/start"))};
    OnboardingPartners p = partners();
    p.session = [] {
        return std::optional<BackendSession>(
            BackendSession{QStringLiteral("a"), QStringLiteral("r")});
    };
    OnboardingWebView* page = open(std::move(p));
    ASSERT_NE(page, nullptr);
    // The full size is applied by the time `open` returns, before any address is loaded.
    EXPECT_EQ(window->size(), windowSizing(WindowProfile::full).size);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !loads.isEmpty(); }, 5000));
    EXPECT_EQ(backend.reads, QStringList{QStringLiteral("mirel.api")});
    EXPECT_EQ(loads, QList<QUrl>{QUrl(QStringLiteral(
                         "https://welcome.tarvo.example/start?access_token=a&refresh_token=r"))});
    // The page counts as loading until the browser reports back, and here the test sends that
    // report itself.
    EXPECT_TRUE(page->isLoading());
    callbacks_.loaded();
    EXPECT_FALSE(page->isLoading());

    // Another link of the application does nothing; the skip link closes the page.
    callbacks_.deepLink(QUrl(QStringLiteral("mirel://signin?token=t")));
    // Pending events run first, so a close wrongly started by the other link would have a chance
    // to show before the checks.
    QApplication::processEvents();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(flagWritten());
    callbacks_.deepLink(QUrl(QStringLiteral("mirel://skip_onboarding")));
    waitClosed();
    // Closing replaces the page's address with a blank one, which is why the last load is not the
    // row's address.
    EXPECT_EQ(loads.last(), QUrl(QStringLiteral("about:blank")));
    EXPECT_TRUE(flagWritten());
    EXPECT_EQ(window->size(), windowSizing(WindowProfile::compact).size);
}

TEST_F(OnboardingTest, WithoutAUsableRowThePageClosesAndCountsAsDone) {
    struct Case {
        const char* name;
        std::function<void(TableBackend&)> set;
    };
    // Two rows of the same name are treated like none, as neither is preferred. A failed read and
    // a late one end the same way, so a backend problem cannot hold the user on this page.
    const Case cases[] = {
        {"no row", [](TableBackend& b) { b.rows = {row("other", urlContent("https://x"))}; }},
        {"two rows",
         [](TableBackend& b) {
             b.rows = {row("onboarding", urlContent("https://a")),
                       row("onboarding", urlContent("https://b"))};
         }},
        {"a failed read", [](TableBackend& b) { b.failure = QStringLiteral("offline"); }},
        {"later than the limit", [](TableBackend& b) { b.silent = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting clears the failure or silence left by the previous case. The object stays in
        // place, so the pointer handed out by partners() remains valid.
        backend = {};
        c.set(backend);
        loads.clear();
        closed = false;
        // The previous case wrote the flag, and without removing it the check below would pass
        // even if this page wrote nothing.
        QFile::remove(OnboardingWebView::flagFile());
        OnboardingPartners p = partners();
        // This matters only for the silent backend, whose hour-long wait is cut off after 50 ms.
        p.rowLimit = 50ms;
        open(std::move(p));
        waitClosed();
        EXPECT_TRUE(flagWritten());
        // Nothing but the blank page that stops it was loaded.
        EXPECT_EQ(loads, QList<QUrl>{QUrl(QStringLiteral("about:blank"))});
    }
    // No backend at all: closed as it starts.
    loads.clear();
    closed = false;
    OnboardingPartners p = partners();
    p.backend = nullptr;
    open(std::move(p));
    waitClosed();
}

TEST_F(OnboardingTest, ARowWithoutAWebAddressOpensTheUserManual) {
    // Here the row exists but its address is unusable: no "url", a scheme other than the web's,
    // content that is not an object, and a "url" that is a number. Unlike a missing row, these
    // lead to the manual and do not close the page.
    const Json contents[] = {Json::object(), urlContent("javascript:alert(1)"), Json(7), [] {
                                 Json c = Json::object();
                                 c["url"] = 3;
                                 return c;
                             }()};
    for (const Json& content : contents) {
        SCOPED_TRACE(content.dump());
        backend.rows = {row("onboarding", content)};
        loads.clear();
        closed = false;
        OnboardingPartners p = partners();
        // Read before the partners are moved into `open`, after which `p` must not be relied on.
        const QUrl manual = p.settings.userManualAddress;
        OnboardingWebView* page = open(std::move(p));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !loads.isEmpty(); }, 5000));
        EXPECT_EQ(loads.first(), manual);
        // An outside "skip_onboarding" closes it too, and it stays at the full size when asked.
        Q_UNUSED(page);
        OnboardingWebView::dismiss();
        waitClosed();
    }
}

TEST_F(OnboardingTest, OpenedFromTheSettingsItKeepsTheWindowSizeWhenSkipped) {
    backend.rows = {row("onboarding", urlContent("https://welcome.tarvo.example/start"))};
    open(partners(), /*resizeOnDismiss=*/false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !loads.isEmpty(); }, 5000));
    OnboardingWebView::dismiss();
    OnboardingWebView::dismiss(); // a second request while closing is absorbed
    waitClosed();
    EXPECT_EQ(window->size(), windowSizing(WindowProfile::full).size);
    // Exactly one blank load shows that the second dismiss did not start the closing over again.
    EXPECT_EQ(loads.count(QUrl(QStringLiteral("about:blank"))), 1);
}

TEST_F(OnboardingTest, WithoutAWebViewThePageSaysSoAndClosesAsDone) {
    backend.rows = {row("onboarding", urlContent("https://welcome.tarvo.example/start"))};
    OnboardingPartners p = partners();
    p.makeBrowser = [](QWidget&, EmbeddedBrowserCallbacks) -> Result<EmbeddedBrowser> {
        return Error{QStringLiteral("no web engine")};
    };
    OnboardingWebView* page = open(std::move(p));
    ASSERT_NE(page, nullptr);
    // The page exists without a view for a while before it closes itself, so it must be inspected
    // before waitClosed.
    EXPECT_EQ(page->browserView(), nullptr);
    waitClosed();
    EXPECT_TRUE(flagWritten());
    EXPECT_EQ(printed,
              QStringList{QStringLiteral(
                  "[Onboarding] WebView unavailable, skipping onboarding: no web engine")});
    // Only a build without a web view can run this part, since elsewhere the default maker would
    // try to create a real browser.
    if (!webViewBuilt()) {
        // This build's own maker takes the same path.
        QFile::remove(OnboardingWebView::flagFile());
        printed.clear();
        closed = false;
        OnboardingPartners own = partners();
        own.makeBrowser = defaultEmbeddedBrowserMaker();
        open(std::move(own));
        waitClosed();
        ASSERT_EQ(printed.size(), 1);
        // Only the beginning is compared, because the reason after it is worded by the maker.
        EXPECT_TRUE(printed[0].startsWith(
            QStringLiteral("[Onboarding] WebView unavailable, skipping onboarding: ")));
        EXPECT_TRUE(flagWritten());
    }
}

} // namespace
} // namespace mirelo
