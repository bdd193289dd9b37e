// The two pages that embed outside web forms, one for feature requests and one for issue
// reports (the settings dialog shows them). A heading with an "Open in browser" icon over a
// rounded area holding the form in a web view. Without a web view (a build without Qt
// WebEngine, or one that fails to start) the area offers to open the form in the browser.
#pragma once

#include "core/support/print.h"
#include "core/support/result.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace mirelo {

// Addresses of the outside form service; placeholders on the maker's host.
struct FeedbackFormSettings {
    QUrl featureRequestAddress{QStringLiteral("https://forms.tarvo.example/mirel/feature-request")};
    QUrl reportIssueAddress{QStringLiteral("https://forms.tarvo.example/mirel/report-issue")};
};

// Opens an address outside the application; the default asks the desktop (the user's browser).
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener desktopUrlOpener();

// Makes the web view for a page: loads `address` into a widget under `parent` and calls
// `loaded` after the first finished load; an error text when no web view can be made.
using WebViewMaker = std::function<Result<QWidget*>(QWidget& parent, const QUrl& address,
                                                    std::function<void()> loaded)>;

// Whether this build embeds Qt WebEngine's web view.
bool webViewBuilt();
// The web view of this build: Qt WebEngine's with scripts allowed, or an error saying there is
// none.
WebViewMaker defaultWebViewMaker();

class FeedbackFormPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        UrlOpener opener = desktopUrlOpener();
        WebViewMaker makeWebView = defaultWebViewMaker();
        PrintFn print = printToStdout;
    };

    static constexpr auto unavailableText = "Could not load the form.";
    static constexpr auto openInBrowserText = "Open in browser";

    // `logTag` names the page in the line printed when the web view cannot be made.
    FeedbackFormPage(QString title, QString logTag, QUrl address, Options options,
                     QWidget* parent = nullptr);

    const QUrl& address() const { return address_; }
    // True until the form's first load finished (and while no web view was tried).
    bool isLoading() const { return loading_; }
    // The web view once made; null before the page was first shown and when none could be made.
    QWidget* webView() const { return webView_; }
    // Opens the form's address in the browser.
    void openInBrowser();

Q_SIGNALS:
    void loadingChanged(bool loading);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createContent();
    void showFallback();

    QString logTag_;
    QUrl address_;
    Options options_;
    bool created_ = false;
    bool loading_ = true;
    QWidget* area_;
    QStackedLayout* areaStack_;
    QWidget* webView_ = nullptr;
};

class FeatureRequestPage : public FeedbackFormPage {
    Q_OBJECT
public:
    FeatureRequestPage(const FeedbackFormSettings& settings, Options options,
                       QWidget* parent = nullptr);
};

class ReportIssuePage : public FeedbackFormPage {
    Q_OBJECT
public:
    ReportIssuePage(const FeedbackFormSettings& settings, Options options,
                    QWidget* parent = nullptr);
};

} // namespace mirelo
