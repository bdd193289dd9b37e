// The feedback pages: with a web view (a stand-in, or Qt WebEngine's where this build has it)
// and without one, where they offer the browser. Screenshots go to ui-review/feedback-*.png.
#include "screenshots.h"
#include "ui/app/theme.h"
#include "ui/common/buttons.h"
#include "ui/common/feedback_pages.h"
#include "ui/common/look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo {
namespace {

using testing_support::saveForReview;

// Hosts a page at the size the settings dialog gives it.
class Host : public testing_support::DialogGround {
public:
    // The layout sits on the host, so addWidget makes the host the page's parent: tests create
    // pages with a bare new and the host deletes them. With margins of 24 on each side of 640 by
    // 520, the page gets 592 by 472.
    explicit Host(FeedbackFormPage* page) {
        resize(640, 520);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(page);
    }
};

// Pages report back through callbacks that write into this fixture's lists. Each test keeps its
// host as a local, so the page is gone before the fixture that its callbacks capture.
class FeedbackPages : public ::testing::Test {
protected:
    void SetUp() override { applyDarkTheme(*qApp); }

    FeedbackFormPage::Options options(WebViewMaker maker) {
        FeedbackFormPage::Options made;
        made.opener = [this](const QUrl& address) { opened.append(address); };
        made.makeWebView = std::move(maker);
        made.print = [this](const QString& line) { printed.append(line); };
        return made;
    }

    // Returns the error without touching the parent widget or the load callback. Its text comes
    // back at the end of the line the page prints, which the fallback test compares in full.
    static WebViewMaker failing() {
        return [](QWidget&, const QUrl&, std::function<void()>) -> Result<QWidget*> {
            return Error{QStringLiteral("no web engine here")};
        };
    }

    // Searches nested children too and returns the first button whose text matches exactly, or
    // null. The fallback page has two ways to open the browser: one is found by its text, the
    // other through buttonWithTip.
    static QAbstractButton* buttonWithText(QWidget& page, const QString& text) {
        for (auto* button : page.findChildren<QAbstractButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    static QAbstractButton* buttonWithTip(QWidget& page, const QString& tip) {
        for (auto* button : page.findChildren<QAbstractButton*>())
            if (button->toolTip() == tip)
                return button;
        return nullptr;
    }
    // isVisibleTo asks whether the label would show if the page did, so a label that is present
    // but hidden does not count, and the answer does not depend on the host being on screen.
    static bool showsText(QWidget& page, const QString& text) {
        for (auto* label : page.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&page))
                return true;
        return false;
    }

    FeedbackFormSettings settings;
    QList<QUrl> opened;
    QStringList printed;
};

TEST_F(FeedbackPages, WithoutAWebViewTheyOfferTheBrowser) {
    const struct {
        const char* name;
        std::function<FeedbackFormPage*(FeedbackFormPage::Options)> make;
        QString title;
        QUrl address;
        QString line;
    } cases[] = {
        {"feedback-feature-request-fallback",
         [this](auto o) { return new FeatureRequestPage(settings, std::move(o)); },
         QStringLiteral("Feature request"), settings.featureRequestAddress,
         QStringLiteral("[FeatureRequest] WebView unavailable: no web engine here")},
        {"feedback-report-issue-fallback",
         [this](auto o) { return new ReportIssuePage(settings, std::move(o)); },
         QStringLiteral("Report issue"), settings.reportIssueAddress,
         QStringLiteral("[ReportIssue] WebView unavailable: no web engine here")},
    };
    for (const auto& c : cases) {
        // Both cases share the fixture's lists, and the checks below compare whole lists, so
        // anything left from the first page would fail the second.
        opened.clear();
        printed.clear();
        FeedbackFormPage* page = c.make(options(failing()));
        Host host(page);
        EXPECT_TRUE(printed.isEmpty()) << "nothing is made before the page is shown";
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

        EXPECT_EQ(printed, QStringList{c.line});
        EXPECT_EQ(page->webView(), nullptr);
        EXPECT_TRUE(showsText(*page, c.title));
        EXPECT_TRUE(showsText(*page, QStringLiteral("Could not load the form.")));
        QAbstractButton* open = buttonWithText(*page, QStringLiteral("Open in browser"));
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(qobject_cast<TarvoTextButton*>(open)->variant(), TarvoButtonVariant::secondary);
        QAbstractButton* icon = buttonWithTip(*page, QStringLiteral("Open in browser"));
        ASSERT_NE(icon, nullptr);
        saveForReview(host, QLatin1String(c.name));

        // Both buttons must go through the opener with the page's own address, so two clicks leave
        // that address in the list twice.
        QTest::mouseClick(open, Qt::LeftButton);
        QTest::mouseClick(icon, Qt::LeftButton);
        EXPECT_EQ(opened, (QList<QUrl>{c.address, c.address}));

        host.hide();
        host.show(); // shown again: the view is not tried twice
        EXPECT_EQ(printed.size(), 1);
    }
}

TEST_F(FeedbackPages, AWebViewLoadsTheFormOnceWithTheSpinnerUntilItsFirstLoad) {
    // The maker captures these by reference and the page keeps the callbacks, so they are declared
    // before the host and outlive it.
    int made = 0;
    std::function<void()> finishLoad;
    QUrl loadedAddress;
    auto maker = [&](QWidget& parent, const QUrl& address,
                     std::function<void()> loaded) -> Result<QWidget*> {
        ++made;
        loadedAddress = address;
        // Keeping the callback lets the test decide when the load ends, so the loading state can
        // be checked for as long as needed without a real engine.
        finishLoad = std::move(loaded);
        auto* view = new QLabel(QStringLiteral("the form"), &parent);
        view->setAlignment(Qt::AlignCenter);
        return view;
    };
    auto* page = new FeatureRequestPage(settings, options(maker));
    Host host(page);
    // The page counts as loading even before it is shown, when no view has been made yet.
    EXPECT_TRUE(page->isLoading());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(loadedAddress, settings.featureRequestAddress);
    ASSERT_NE(page->webView(), nullptr);
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->webView()->isVisible()) << "the form shows once it has loaded";
    QTest::qWait(100);
    saveForReview(host, QStringLiteral("feedback-feature-request-loading"));

    finishLoad();
    EXPECT_FALSE(page->isLoading());
    EXPECT_TRUE(page->webView()->isVisible());
    saveForReview(host, QStringLiteral("feedback-feature-request-loaded"));
    // A web view can finish loading more than once, for instance after following a link, so the
    // callback must bear being called again.
    finishLoad(); // later loads change nothing
    EXPECT_FALSE(page->isLoading());
    host.hide();
    host.show();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(printed.isEmpty());
}

// The web view of this build: Qt WebEngine's loads a local form, or, without it, the page says
// it has none.
TEST_F(FeedbackPages, TheBuildsOwnWebView) {
    // The folder deletes its files when it is destroyed. Declared before the host, it outlives the
    // page that loads the form from it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile form(folder.filePath("form.html"));
    ASSERT_TRUE(form.open(QIODevice::WriteOnly));
    form.write("<html><body style='background:#222;color:#eee'><h1>Form</h1>"
               "<script>document.title = 'scripts run';</script></body></html>");
    // Closing flushes the buffered text to disk, so the view reads a complete form.
    form.close();
    FeedbackFormSettings local;
    local.reportIssueAddress = QUrl::fromLocalFile(form.fileName());

    auto* page = new ReportIssuePage(local, options(defaultWebViewMaker()));
    Host host(page);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    if (webViewBuilt()) {
        ASSERT_NE(page->webView(), nullptr);
        // A real engine loads asynchronously, so this runs the event loop until the page stops
        // loading, for at most 30 seconds. The short wait after it leaves time to paint before the
        // screenshot.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); }, 30000));
        QTest::qWait(200);
        saveForReview(host, QStringLiteral("feedback-report-issue-webview"));
    } else {
        EXPECT_EQ(page->webView(), nullptr);
        ASSERT_EQ(printed.size(), 1);
        // The reason after the prefix comes from this build's own maker, so just the prefix is
        // compared.
        EXPECT_TRUE(printed[0].startsWith(QStringLiteral("[ReportIssue] WebView unavailable: ")));
        EXPECT_TRUE(showsText(*page, QStringLiteral("Could not load the form.")));
    }
}

} // namespace
} // namespace mirelo
