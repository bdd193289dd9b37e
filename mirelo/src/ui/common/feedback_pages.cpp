/*
 * Builds a page with a title row over a rounded area, where a stack shows first a spinner and then
 * either the web form or a fallback. The web view is made when the page is first shown, not in the
 * constructor. Its loaded callback ends the loading state and brings the view to the front, and
 * may run while the view is still being made. If the maker returns an error, the page prints it
 * and puts up the fallback, whose button opens the address the same way as the icon in the
 * heading. The two derived pages supply just a title, a log tag and an address.
 */
#include "ui/common/feedback_pages.h"

#include "ui/common/buttons.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#ifdef MIRELO_WEBVIEW
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif

#include <utility>

namespace mirelo {
namespace {

// The rounded area that holds the form.
class FormArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        look::paintContentBox(painter, QRectF(rect()));
    }
};

} // namespace

UrlOpener desktopUrlOpener() {
    return [](const QUrl& address) { QDesktopServices::openUrl(address); };
}

bool webViewBuilt() {
#ifdef MIRELO_WEBVIEW
    return true;
#else
    return false;
#endif
}

WebViewMaker defaultWebViewMaker() {
    return
        [](QWidget& parent, const QUrl& address, std::function<void()> loaded) -> Result<QWidget*> {
#ifdef MIRELO_WEBVIEW
            auto* view = new QWebEngineView(&parent);
            view->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
            // Connected before the address is set, so that no finish is missed. The success flag
            // is dropped: a failed load also counts as finished, and the view is then shown with
            // whatever it holds. The signal comes again with later loads, which the page's
            // callback ignores.
            QObject::connect(view, &QWebEngineView::loadFinished, view,
                             [loaded = std::move(loaded)](bool) { loaded(); });
            view->setUrl(address);
            return view;
#else
            Q_UNUSED(parent);
            Q_UNUSED(address);
            Q_UNUSED(loaded);
            return Error{QStringLiteral("this build has no embedded web view (Qt WebEngine)")};
#endif
        };
}

FeedbackFormPage::FeedbackFormPage(QString title, QString logTag, QUrl address, Options options,
                                   QWidget* parent)
    : QWidget(parent), logTag_(std::move(logTag)), address_(std::move(address)),
      options_(std::move(options)) {
    auto* heading = new QHBoxLayout;
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setFont(look::font(20, QFont::Bold));
    look::setTextColour(*titleLabel, look::primaryText());
    // The "Open in browser" icon of the heading.
    auto* open = new GlyphButton(Glyph::openInBrowser, 28, 16,
                                 QLatin1String(FeedbackFormPage::openInBrowserText), this);
    connect(open, &QAbstractButton::clicked, this, &FeedbackFormPage::openInBrowser);
    heading->addWidget(titleLabel);
    heading->addStretch(1);
    heading->addWidget(open);

    area_ = new FormArea(this);
    // One page at a time: the spinner until the form has loaded, so that a half-drawn form
    // never shows under it; then the form, or the fallback.
    areaStack_ = new QStackedLayout(area_);
    // Leaves one pixel of the area's own painting visible around the page on top.
    areaStack_->setContentsMargins(1, 1, 1, 1);
    auto* spinner = new QWidget(area_);
    auto* spinnerLayout = new QVBoxLayout(spinner);
    spinnerLayout->addWidget(new ProgressRing(28, spinner), 0, Qt::AlignCenter);
    // The first widget added to a stacked layout becomes the current one, so the spinner shows
    // without a further call.
    areaStack_->addWidget(spinner);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addLayout(heading);
    // The area takes the spare height; the heading keeps its own.
    column->addWidget(area_, 1);
}

// An empty opener is allowed and makes this do nothing.
void FeedbackFormPage::openInBrowser() {
    if (options_.opener)
        options_.opener(address_);
}

// Show events come again whenever the page reappears; created_ limits the making to the first.
void FeedbackFormPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!created_)
        createContent();
}

void FeedbackFormPage::createContent() {
    // Set before the maker runs, so a show event arriving meanwhile cannot start a second view. It
    // stays set after a failure too: the page keeps its fallback and does not try again.
    created_ = true;
    // The callback may outlive the page, for it belongs to whatever the maker built; the guarded
    // pointer turns null when the page is destroyed.
    QPointer<FeedbackFormPage> self(this);
    auto made = options_.makeWebView(*area_, address_, [self] {
        if (!self || !self->loading_)
            return;
        // Cleared before the signal goes out, so listeners already see isLoading() as false and a
        // repeated call stops at the check above.
        self->loading_ = false;
        // Still null when the maker calls back before returning; the check after addWidget then
        // brings the view up.
        if (self->webView_)
            self->areaStack_->setCurrentWidget(self->webView_);
        Q_EMIT self->loadingChanged(false);
    });
    if (!made) {
        options_.print(QStringLiteral("[%1] WebView unavailable: %2").arg(logTag_, made.error()));
        showFallback();
        return;
    }
    webView_ = *made;
    areaStack_->addWidget(webView_);
    // A view that finished loading while it was made goes up at once.
    if (!loading_)
        areaStack_->setCurrentWidget(webView_);
}

void FeedbackFormPage::showFallback() {
    auto* fallback = new QWidget(area_);
    auto* column = new QVBoxLayout(fallback);
    // Equal stretches here and at the end hold message and button in the middle of the height.
    column->addStretch(1);
    auto* message = new QLabel(QLatin1String(unavailableText), fallback);
    message->setFont(look::font(14));
    look::setTextColour(*message, look::secondaryText());
    column->addWidget(message, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    // Capturing the page is sound because the button is its descendant and is destroyed with it.
    column->addWidget(new TarvoTextButton(
                          QLatin1String(openInBrowserText), [this] { openInBrowser(); },
                          TarvoButtonVariant::secondary, fallback),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    areaStack_->addWidget(fallback);
    areaStack_->setCurrentWidget(fallback);
}

FeatureRequestPage::FeatureRequestPage(const FeedbackFormSettings& settings, Options options,
                                       QWidget* parent)
    : FeedbackFormPage(QStringLiteral("Feature request"), QStringLiteral("FeatureRequest"),
                       settings.featureRequestAddress, std::move(options), parent) {}

// Without a web view this page says and offers what the feature-request page does.
ReportIssuePage::ReportIssuePage(const FeedbackFormSettings& settings, Options options,
                                 QWidget* parent)
    : FeedbackFormPage(QStringLiteral("Report issue"), QStringLiteral("ReportIssue"),
                       settings.reportIssueAddress, std::move(options), parent) {}

} // namespace mirelo
