/*
 * Shows a page laid over a whole window, with session options on the left, template matching on
 * the right and a bar of buttons below, then leads on to the splitter and an import or organise
 * dialog. Both columns work on the same session data, project and manifest notifiers, so they
 * share state without knowing each other. The forward button ends in splitThenRun, a coroutine
 * that waits for the splitter, closes the page and opens the dialog. The page may be closed or
 * destroyed during that wait, so it is held by QPointer and checked again afterwards.
 */
#include "ui/session_data/session_data_page.h"

#include "core/splitter/category_utils.h"
#include "core/support/detached_task.h"
#include "ui/app/app_context.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/common/qt_file_dialogs.h"
#include "ui/import/import_runner.h"
#include "ui/import/organize_screen_dialog.h"
#include "ui/session_data/match_template.h"
#include "ui/session_data/session_data_content.h"
#include "ui/session_data/session_data_fields.h"
#include "ui/splitter/ptx_splitter_screen.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirelo {
namespace {

constexpr int pageMargin = 28;
constexpr int columnGap = 28;

// A column's heading: a bold title, a lighter continuation on its line, a subtitle below. The
// two parts are one paragraph, so a narrow window wraps them as one line of text.
QWidget* columnTitle(const char* title, const char* tail, const char* subtitle) {
    auto* heading = new QWidget;
    auto* column = new QVBoxLayout(heading);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The label is rich text, so both parts are escaped before they go into the markup. The
    // three-argument arg() fills all places in one pass, so a "%2" inside the title would stay as
    // text.
    auto* line = look::textLabel(QStringLiteral("%1<span style=\"color: %2\">%3</span>")
                                     .arg(QString::fromUtf8(title).toHtmlEscaped(),
                                          look::disabledText().name(QColor::HexArgb),
                                          QString::fromUtf8(tail).toHtmlEscaped()),
                                 look::font(20, QFont::DemiBold), look::primaryText());
    line->setTextFormat(Qt::RichText);
    line->setWordWrap(true);
    column->addWidget(line);
    auto* under =
        look::textLabel(QString::fromUtf8(subtitle), look::font(12.5), look::secondaryText());
    under->setWordWrap(true);
    column->addWidget(under);
    return heading;
}

// A column of the body that scrolls on its own over the page's ground.
QScrollArea* scrolling(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, which lets labels wrap instead of running past the
    // edge; the stretch below the content keeps a short column at the top.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(look::thinScrollAreaStyle());
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 10, 0); // room for the scroll bar
    column->setSpacing(0);
    column->addWidget(content);
    column->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

} // namespace

SessionDataPage* SessionDataPage::push(QWidget& context, AppContext& app,
                                       SessionDataPageOptions options,
                                       SessionDataPagePartners partners) {
    // The page becomes a child of the top-level window, not of the widget passed in, so it covers
    // everything and the window owns it. A child added to a window already on screen starts
    // hidden, hence the explicit show, and raise puts it above its siblings.
    auto* page =
        new SessionDataPage(*context.window(), app, std::move(options), std::move(partners));
    page->show();
    page->raise();
    return page;
}

SessionDataPage* SessionDataPage::shownOver(QWidget& context) {
    // A closed page stays a child until its deferred deletion runs, so the visibility test keeps a
    // page on its way out from being taken for an open one.
    for (auto* page : context.window()->findChildren<SessionDataPage*>(Qt::FindDirectChildrenOnly))
        if (page->isVisible())
            return page;
    return nullptr;
}

SessionDataPage::SessionDataPage(QWidget& window, AppContext& app, SessionDataPageOptions options,
                                 SessionDataPagePartners partners)
    : QWidget(&window), app_(app), options_(std::move(options)), partners_(std::move(partners)) {
    setObjectName(QStringLiteral("sessionDataPage"));
    setGeometry(window.rect());
    // No layout of the window manages the page, so its size follows the window through this
    // filter.
    window.installEventFilter(this);
    if (!partners_.fileDialogs)
        partners_.fileDialogs = std::make_shared<QtFileDialogs>(&window);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* top = new QWidget;
    auto* headings = new QGridLayout(top);
    headings->setContentsMargins(pageMargin, 32, pageMargin, 16);
    headings->setHorizontalSpacing(columnGap);
    headings->setVerticalSpacing(12);
    headings->addWidget(columnTitle(leftTitle, leftTitleTail, leftSubtitle), 0, 0);
    headings->addWidget(columnTitle(rightTitle, rightTitleTail, rightSubtitle), 0, 1);
    // Starts empty; refresh fills in the text at the end of the constructor.
    source_ = buildEllipsisText(QString(), look::disabledText());
    headings->addWidget(source_, 1, 0, 1, 2);
    headings->setColumnStretch(0, 1);
    headings->setColumnStretch(1, 1);
    page->addWidget(top);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(pageMargin, 0, pageMargin - 6, 16);
    body->setSpacing(columnGap - 6);
    content_ = new SessionDataContent({app_.settings().sessionData(), app_.project().project,
                                       app_.multiAafManifest(), partners_.print},
                                      options_.organize);
    body->addWidget(scrolling(content_), 1);
    match_ = new MatchTemplate({app_.project().project, app_.settings().sessionData(),
                                app_.settings().importSettings(), app_.settings().templateTracks(),
                                app_.settings().ptxTemplate(), app_.multiAafManifest(),
                                liveTemplateTracks(app_.proTools()), partners_.print},
                               options_.organize ? MatchMode::organize : MatchMode::import);
    body->addWidget(scrolling(match_), 1);
    page->addLayout(body, 1);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setStyleSheet(QStringLiteral(
        "#bottomBar { border-top: 1px solid rgba(255,255,255,20); background: transparent; }"));
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(pageMargin - 8, 14, pageMargin, 16);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    settings_ = new SettingsBarButton(options_.fromAaf, partners_.openSettings);
    line->addWidget(settings_);
    line->addStretch(1);
    previous_ = new OnboardingButton(QStringLiteral("Previous"), [this] { close(); },
                                     OnboardingButtonVariant::back,
                                     {.leading = Glyph::arrowLeft, .trailing = std::nullopt});
    previous_->setObjectName(QStringLiteral("previousButton"));
    line->addWidget(previous_);
    line->addSpacing(12);
    const bool hasNext = bool(options_.next);
    // Whether a next action was given decides both the caption and, in the click handler, the path
    // taken: the given action, or the page's own forwardAction.
    forward_ = new OnboardingButton(hasNext ? QStringLiteral("Next") : QStringLiteral("Import"),
                                    [this, self = QPointer<SessionDataPage>(this)] {
                                        if (!self)
                                            return;
                                        if (options_.next)
                                            options_.next();
                                        else
                                            fireAndForget(forwardAction());
                                    },
                                    OnboardingButtonVariant::primary,
                                    {.leading = std::nullopt, .trailing = Glyph::arrowRight});
    forward_->setObjectName(QStringLiteral("forwardButton"));
    line->addWidget(forward_);
    grid->addLayout(line, 0, 0);
    steps_ = new StepBlocks(2, 3);
    // The step blocks share the grid cell of the button row, so they sit in the middle of the bar
    // however wide the buttons on either side are.
    grid->addWidget(steps_, 0, 0, Qt::AlignCenter);
    page->addWidget(bar);

    // Both listeners ignore the value passed and let refresh read the current state, so one
    // function serves either change. The direct call after them sets the first values, whether or
    // not listening reports at once.
    subscriptions_.push_back(app_.project().project.listen([this](const auto&) { refresh(); }));
    subscriptions_.push_back(app_.multiAafManifest().listen([this](const auto&) { refresh(); }));
    refresh();
}

SessionDataPage::~SessionDataPage() {
    // Dropped before the rest of the page is torn down, so no notification can call refresh on a
    // half-destroyed page.
    subscriptions_.clear();
}

QString SessionDataPage::sourceLine() const {
    return source_->fullText();
}

void SessionDataPage::refresh() {
    const Project* project = app_.project().project.project();
    // With no project the name is empty, and the line is just "From AAF" or "From PTX".
    source_->setFullText(
        sessionDataSourceLine(options_.fromAaf, project ? project->name() : QString()));
    const auto [filled, count] = sessionDataSteps(app_.multiAafManifest().value().has_value());
    steps_->setSteps(filled, count);
}

void SessionDataPage::close() {
    // Hiding takes effect at once while deletion waits for the event loop, so a button handler or
    // callback that closes the page can still return through it. Until then a QPointer to the page
    // is not null, which is why other code also tests isVisible.
    hide();
    deleteLater();
}

QCoro::Task<> SessionDataPage::forwardAction() {
    // The page's own action always takes the AAF import path.
    co_await splitThenRun(app_, *window(), QPointer<SessionDataPage>(this), true, options_.startNew,
                          partners_);
}

// Gives true once a dialog has been opened, and false when the splitter ends without a hand-over
// or the page or window is gone. The page, action and partners are taken by value and so live
// through the wait; app is a reference and must outlast it.
QCoro::Task<bool> splitThenRun(AppContext& app, QWidget& window, QPointer<SessionDataPage> page,
                               bool fromAaf, Action startNew, SessionDataPagePartners partners) {
    // The project is read in full before the wait, and this pointer is not used after it, since
    // the project may change while the splitter is open.
    const Project* project = app.project().project.project();
    SplitterScreenInputs inputs{
        clipCountsFromProject(project), fromAaf,
        deriveProjectName(project ? std::optional(project->name()) : std::nullopt),
        trackCountsFromProject(project)};
    if (!partners.fileDialogs)
        partners.fileDialogs = std::make_shared<QtFileDialogs>(&window);
    // The splitter's partners are built from the object itself, so this shared pointer keeps the
    // dialogs alive while the coroutine is suspended.
    const std::shared_ptr<FileDialogs> dialogs = partners.fileDialogs;
    QPointer<QWidget> host(&window);
    // Built outside the awaiting expression: the compiler destroys temporaries of a co_await
    // expression wrongly (twice), so nothing with a destructor is made inside it.
    SplitterPagePartners pagePartners{*dialogs,
                                      partners.openSettings,
                                      partners.openImportSettings,
                                      [page] {
                                          if (page)
                                              page->close();
                                      },
                                      {}};
    QCoro::Task<std::optional<bool>> showing = PtxSplitterScreen::show(
        window, std::move(inputs), splitterScreenPartners(app, partners.split),
        std::move(pagePartners));
    const std::optional<bool> result = co_await std::move(showing);
    // An empty result and false both stop here; just an explicit true goes on.
    if (result != std::optional<bool>(true)) {
        partners.print(QStringLiteral("[SessionData] splitter closed without a hand-over"));
        co_return false;
    }
    // Anything may have happened during the wait: the page deleted, closed but not yet deleted, or
    // the window destroyed. The host pointer is needed because the window reference cannot show
    // that its object is gone.
    if (!page || !page->isVisible() || !host) {
        partners.print(QStringLiteral("[SessionData] page gone; no run opened"));
        co_return false;
    }
    page->close();
    // Read after the splitter has finished, so it reflects the choices made there.
    const bool templateFlag = importTemplateTracksForHandOver(app.ptxSplitter().value());
    if (fromAaf) {
        ImportDialogPartners dialog{app.backend(),
                                    app.project().project,
                                    app.settings().sessionData(),
                                    app.multiAafManifest(),
                                    partners.importRun ? *partners.importRun : importRunner(app),
                                    {},
                                    partners.print};
        ImportingScreenDialog::show(*host, std::move(dialog), templateFlag, std::move(startNew));
    } else {
        OrganizeDialogPartners dialog{app.proTools(),
                                      app.project().project,
                                      app.settings().importSettings(),
                                      app.settings().sessionData(),
                                      app.settings().ptxTemplate(),
                                      app.backend(),
                                      {},
                                      {},
                                      partners.print,
                                      {}};
        OrganizeScreenDialog::show(*host, std::move(dialog), templateFlag, std::move(startNew));
    }
    co_return true;
}

SessionDataPage* openSessionDataPageFromHome(QWidget& home, AppContext& app, SessionDataEntry entry,
                                             bool isFromAaf, Action startNew,
                                             SessionDataPagePartners partners) {
    // A second press of the hot key finds the page already there.
    if (SessionDataPage* shown = SessionDataPage::shownOver(home)) {
        // The page already open is returned as it is; the entry, action and partners of this call
        // are dropped.
        shown->raise();
        return shown;
    }
    SessionDataPageOptions options{startNew};
    if (entry == SessionDataEntry::next) {
        options.fromAaf = isFromAaf;
        options.organize = !isFromAaf;
        // The next action needs the page, but the page is made from options that already hold the
        // action. This shared box breaks the circle: the action captures it empty, and it is
        // filled once push returns. It holds a QPointer, so the page does not keep itself alive.
        auto page = std::make_shared<QPointer<SessionDataPage>>();
        // The partners are copied here, before they are moved into the page below. With isFromAaf
        // false the page opens in organise mode, and this action later leads to the organise
        // dialog.
        options.next = [&app, window = QPointer<QWidget>(home.window()), page, isFromAaf, startNew,
                        partners] {
            if (!window || !*page)
                return;
            fireAndForget(splitThenRun(app, *window, *page, isFromAaf, startNew, partners));
        };
        *page = SessionDataPage::push(home, app, std::move(options), std::move(partners));
        return *page;
    }
    return SessionDataPage::push(home, app, std::move(options), std::move(partners));
}

bool SessionDataPage::eventFilter(QObject* watched, QEvent* event) {
    // The new size is applied and the event passed on, so the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SessionDataPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The scrolling columns do not fill their own backgrounds, so this ground shows behind them
    // and covers the window's content underneath.
    painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
}

} // namespace mirelo
