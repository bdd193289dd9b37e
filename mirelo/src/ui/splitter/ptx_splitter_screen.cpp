/*
 * Draws the splitter page and turns presses into calls on SplitterScreenState or the splitter
 * notifier. Two streams redraw it: a model change goes through refresh() to the body, the bottom
 * bar and the overlay, while a change reported by the state goes to refreshOverlay() alone. The
 * editor and the outputs' rows are kept from one redraw to the next, whereas the tabs and counters
 * are made anew. On closing, the state's close callback reaches closeWith(), whose signal passes
 * through an Answer to the caller awaiting show().
 */
#include "ui/splitter/ptx_splitter_screen.h"

#include "core/support/detached_task.h"
#include "services/protools/split_engine.h"
#include "ui/app/app_context.h"
#include "ui/app/focus.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/common/snack_bar.h"
#include "ui/import/import_steps_panel.h"
#include "ui/import/run_overlay.h"
#include "ui/splitter/split_mode_tabs.h"

#include <QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace mirelo {
namespace {

constexpr int pageMargin = 28;

// "1 session", "2 sessions".
QString sessionsWord(int count) {
    // Zero takes the plural as well: "0 sessions".
    return count == 1 ? QStringLiteral("session") : QStringLiteral("sessions");
}

// The column heads of the list, over the rows' columns.
QWidget* buildListHeader() {
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    // The left margin stands in for the rows' chevron and folder icon, the right one (12 + 28 + 8
    // = 48) for their side padding, delete button and the gap before it. The heads have no widgets
    // of their own for these, so a change to the rows' columns must keep both sums in step.
    line->setContentsMargins(
        OutputRowColumns::lead, 10,
        OutputRowColumns::sidePadding + OutputRowColumns::remove + OutputRowColumns::spacing, 6);
    line->setSpacing(OutputRowColumns::spacing);
    const QFont font = look::font(10, QFont::DemiBold, 0.08);
    const auto head = [&](const char* text, Qt::Alignment alignment, int width) {
        QLabel* label = look::textLabel(QString::fromUtf8(text), font, look::disabledText());
        label->setAlignment(alignment | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        // A width of 0 marks the one column that stretches; the others are fixed, so the name
        // takes up whatever the window leaves.
        line->addWidget(label, width > 0 ? 0 : 1);
    };
    head("SESSION NAME", Qt::AlignLeft, 0);
    head("DESTINATION", Qt::AlignHCenter, OutputRowColumns::destination);
    head("CONTENTS", Qt::AlignLeft, OutputRowColumns::contents);
    head("CLIPS \u00B7 TRACKS", Qt::AlignRight, OutputRowColumns::clips);
    return header;
}

// Carries the page's answer to the caller awaiting it. The page deletes itself as it answers,
// and an awaited signal arrives through a call queued on its sender: a flush of pending
// deletions in between (a nested loop, a test's wait) would drop it from a deleted page and
// leave the caller waiting for good.
class Answer : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void given(int result);
};

// The rounded box the list lies in.
class ListPanel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        look::paintContentBox(painter, QRectF(rect()));
    }
};

} // namespace

SplitterScreenPartners splitterScreenPartners(AppContext& app, SplitFunction split) {
    return {app.ptxSplitter(),
            app.project().project,
            app.multiAafManifest(),
            app.settings().ptxTemplate(),
            app.settings().sessionData(),
            app.settings().importSettings(),
            splitterProTools(app.proToolsManager(), app.proTools()),
            split ? std::move(split)
                  : SplitEngine::function(app.proTools(), app.aafService(), app.print())};
}

QCoro::Task<std::optional<bool>> PtxSplitterScreen::show(QWidget& context,
                                                         SplitterScreenInputs inputs,
                                                         SplitterScreenPartners partners,
                                                         SplitterPagePartners page) {
    // The page is parented to the top-level window, so it covers the whole of it even when context
    // is a widget deep inside.
    auto* screen = new PtxSplitterScreen(*context.window(), std::move(inputs), std::move(partners),
                                         std::move(page));
    // The static show() of this class hides the inherited one, hence the qualified call.
    screen->QWidget::show();
    screen->raise();
    // After the first frame, as the page is on screen.
    QTimer::singleShot(0, screen, [screen] { screen->startProbe(); });
    Answer answer;
    // The Answer lives in this coroutine's frame and so outlasts the page until the result is
    // taken. It must be connected before the first suspension, or a page that closed early would
    // answer nobody.
    connect(screen, &PtxSplitterScreen::finished, &answer, &Answer::given);
    const int result = co_await qCoro(&answer, &Answer::given);
    co_return result == 1 ? std::optional<bool>(true) : std::nullopt;
}

// The members are initialised in the order they are declared: rowPartners_ reads from state_ and
// page_, because by then the parameters have been moved from. It keeps references into the state's
// partners, so moving it ahead of either member would break it.
PtxSplitterScreen::PtxSplitterScreen(QWidget& window, SplitterScreenInputs inputs,
                                     SplitterScreenPartners partners, SplitterPagePartners page)
    : QWidget(&window),
      state_(std::make_shared<SplitterScreenState>(std::move(inputs), std::move(partners))),
      page_(std::move(page)), rowPartners_{
                                  state_->partners().splitter, page_.fileDialogs,
                                  state_->partners().templatePath, page_.openImportSettings,
                                  [this](const QString& text, std::chrono::milliseconds duration) {
                                      snack(text, duration);
                                  }} {
    setObjectName(QStringLiteral("ptxSplitterScreen"));
    setGeometry(window.rect());
    // The page is in no layout of the window, so it has to watch the window's resizes itself; see
    // eventFilter().
    window.installEventFilter(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The page paints its ground under the scrolled column.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    // Taller than the window, the column scrolls rather than squeezing its controls.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    scroll->viewport()->setAutoFillBackground(false);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(pageMargin, 36, pageMargin, 24);
    body_->setSpacing(0);
    body_->addWidget(buildTitle());
    body_->addSpacing(24);
    // This stretch must stay the last item: refreshBody() inserts the loading ring or the editor
    // at count() - 1, just before it.
    body_->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    // Built before the first refresh(), which already uses the step blocks and the primary button
    // made in here.
    bottomBar_ = buildBottomBar();
    column->addWidget(bottomBar_);

    // These callbacks hold a bare this, while the state is shared and can outlive the page; the
    // destructor replaces them with empty ones for that reason.
    state_->setView({
        // The state's own changes (overlay, status, steps); the model has its listener below.
        .changed = [this] { refreshOverlay(); },
        .snack = [this](const QString& text) { snack(text, SnackBar::defaultDuration); },
        .close = [this](std::optional<bool> result) { closeWith(result); },
        .backToHome = page_.backToHome,
        .goToProTools = page_.goToProTools,
    });
    modelSubscription_ =
        state_->partners().splitter.listen([this](const PtxSplitterState&) { refresh(); });
    // The first drawing; it needs the body, the bottom bar and the callbacks set up above.
    refresh();
}

PtxSplitterScreen::~PtxSplitterScreen() {
    // A run may go on without the page; it must not reach it any more.
    state_->setShown(false);
    state_->setView({});
}

void PtxSplitterScreen::startProbe() {
    // The capture is a share of the state and not the page, since the user may close the page
    // while the probe is still waiting.
    fireAndForget([state = state_]() -> QCoro::Task<> { co_await state->open(); });
}

QWidget* PtxSplitterScreen::buildTitle() {
    auto* title = new QWidget;
    auto* column = new QVBoxLayout(title);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    const QFont big = look::font(24, QFont::DemiBold);
    line->addWidget(look::textLabel(QString::fromUtf8(titleLead), big, look::primaryText()));
    line->addWidget(look::textLabel(QString::fromUtf8(titleTail), big, look::disabledText()));
    line->addStretch();
    column->addLayout(line);
    auto* under = look::textLabel(QString::fromUtf8(subtitle), look::font(13), look::secondaryText());
    under->setWordWrap(true);
    column->addWidget(under);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return title;
}

QWidget* PtxSplitterScreen::buildBottomBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setStyleSheet(QStringLiteral(
        "#bottomBar { border-top: 1px solid rgba(255,255,255,20); background: transparent; }"));
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(pageMargin - 8, 14, pageMargin, 16);
    line->setSpacing(10);
    line->addWidget(new SettingsBarButton(state_->inputs().fromAaf, page_.openSettings));
    line->addStretch(1);
    stepBlocks_ = new StepBlocks(3, 3);
    line->addWidget(stepBlocks_);
    line->addStretch(1);
    previous_ = new OnboardingButton(QStringLiteral("Previous"), [this] { state_->_back(); },
                                     OnboardingButtonVariant::back,
                                     {.leading = Glyph::arrowLeft, .trailing = std::nullopt});
    line->addWidget(previous_);
    primary_ = new OnboardingButton(
        state_->inputs().fromAaf ? QStringLiteral("Import") : QStringLiteral("Organize"),
        [this] {
            fireAndForget([state = state_]() -> QCoro::Task<> { co_await state->_primary(); });
        },
        OnboardingButtonVariant::primary, {.leading = std::nullopt, .trailing = Glyph::arrowRight});
    line->addWidget(primary_);
    return bar;
}

void PtxSplitterScreen::refresh() {
    const PtxSplitterState& model = state_->partners().splitter.value();
    const bool manifest = state_->partners().manifest.value().has_value();
    // The blocks are made with 3 of 3; with a manifest present the page counts as step 4 of 4.
    // This runs on each refresh, so the blocks follow a manifest that comes or goes.
    stepBlocks_->setSteps(manifest ? 4 : 3, manifest ? 4 : 3);
    primary_->setEnabled(model.canExport());
    refreshBody(model);
    refreshOverlay();
}

// Shows one of two bodies: a progress ring until the state is ready, then the editor. The editor
// is built once and updated in place afterwards; building it anew on every model change would take
// the focus and the unsaved text from an open filename field.
void PtxSplitterScreen::refreshBody(const PtxSplitterState& model) {
    if (!state_->ready()) {
        // With the ring already up nothing is touched, so repeated refreshes do not restart it.
        if (!loading_) {
            retireWidget(editor_);
            // The rows are children of the editor and go with it; pointers left in the map would
            // dangle.
            rows_.clear();
            const int at = body_->count() - 1; // before the closing stretch
            auto* holder = new QWidget;
            holder->setFixedHeight(280);
            auto* centre = new QVBoxLayout(holder);
            centre->addWidget(new ProgressRing(28), 0, Qt::AlignCenter);
            body_->insertWidget(at, holder);
            loading_ = holder;
        }
        return;
    }
    retireWidget(loading_);
    if (!editor_) {
        const int at = body_->count() - 1;
        auto* editor = new QWidget;
        auto* column = new QVBoxLayout(editor);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(new QWidget); // tabs and counters, replaced on every refresh
        listPanel_ = new ListPanel;
        listColumn_ = new QVBoxLayout(listPanel_);
        listColumn_->setContentsMargins(0, 0, 0, 6);
        listColumn_->setSpacing(0);
        listHeader_ = buildListHeader();
        listColumn_->addWidget(listHeader_);
        emptyList_ =
            look::textLabel(QString::fromUtf8(emptyListText), look::font(13), look::secondaryText());
        emptyList_->setAlignment(Qt::AlignCenter);
        emptyList_->setMinimumHeight(96);
        listColumn_->addWidget(emptyList_);
        column->addWidget(listPanel_);
        addButton_ = new OnboardingButton(
            QStringLiteral("Add output session"),
            [this] { state_->partners().splitter.addCustomSession(); },
            OnboardingButtonVariant::ghost, {.leading = Glyph::plus, .trailing = std::nullopt});
        column->addWidget(addButton_, 0, Qt::AlignLeft);
        body_->insertWidget(at, editor);
        editor_ = editor;
    }

    auto* column = static_cast<QVBoxLayout*>(editor_->layout());
    // The old top is looked up before the new one goes in at 0. From then on index 0 is the
    // current top, even while the old one is still waiting to be deleted.
    QWidget* oldTop = column->itemAt(0)->widget();
    // The label over the tabs, so that tabs and counters share one line at the smallest width.
    auto* top = new QWidget;
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(8);
    topColumn->addWidget(look::textLabel(QStringLiteral("SPLIT MODE"),
                                   look::font(11, QFont::DemiBold, 0.08), look::disabledText()));
    auto* topLine = new QHBoxLayout;
    topLine->setSpacing(12);
    tabs_ = new SplitModeTabs(
        model.mode, [this](SplitMode mode) { state_->partners().splitter.setMode(mode); });
    topLine->addWidget(tabs_);
    topLine->addStretch();
    topLine->addWidget(buildCounters(model), 0, Qt::AlignVCenter);
    topColumn->addLayout(topLine);
    column->insertWidget(0, top);
    // A tab press leads through setMode() and the model's listener to this line, so the tabs being
    // replaced may still be running their own handler. Deleting them directly would destroy the
    // caller.
    retireWidget(oldTop);
    refreshList(model);
}

// Builds the coloured labels and, from the same chunks, the plain line in counterText_, so the two
// cannot drift apart. One output with 5 of 5 clips routed and none skipped gives "1 session · 5 /
// 5 clips routed"; the amber part is added only when clips are skipped.
QWidget* PtxSplitterScreen::buildCounters(const PtxSplitterState& model) {
    auto* counters = new QWidget;
    auto* line = new QHBoxLayout(counters);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    const QFont valueFont = look::font(13, QFont::DemiBold);
    const QFont wordFont = look::font(12);
    QStringList parts;
    const auto chunk = [&](const QString& value, const QString& word, const QColor& valueColour,
                           const QColor& wordColour) {
        line->addWidget(look::textLabel(value, valueFont, valueColour));
        line->addWidget(look::textLabel(u' ' + word, wordFont, wordColour));
        parts.append(value + u' ' + word);
    };
    const auto dot = [&] {
        line->addWidget(look::textLabel(QStringLiteral("  \u00B7  "), wordFont, look::disabledText()));
    };
    const int sessions = int(model.sessions.size());
    chunk(QString::number(sessions), sessionsWord(sessions), look::primaryText(),
          look::secondaryText());
    dot();
    chunk(QString::number(model.routedClipsCount()) + QStringLiteral(" / ") +
              QString::number(model.totalClips()),
          QStringLiteral("clips routed"), look::primaryText(), look::secondaryText());
    if (model.skippedClips() > 0) {
        dot();
        const QColor warning = QColor::fromRgba(look::warningAmber);
        chunk(QString::number(model.skippedClips()), QStringLiteral("skipped"), warning, warning);
    }
    counterText_ = parts.join(QStringLiteral(" \u00B7 "));
    return counters;
}

// Matches the rows to the model by output id, so ids must be distinct. With rows A, B, C and a
// model of C, A: C is refreshed and put at index 2, A at index 3, and B, never taken out of rows_,
// is retired at the end. Reusing rows keeps the text and focus of an open panel.
void PtxSplitterScreen::refreshList(const PtxSplitterState& model) {
    const bool empty = model.sessions.isEmpty();
    listHeader_->setVisible(!empty);
    emptyList_->setVisible(empty);
    QHash<QString, OutputSessionRow*> kept;
    for (qsizetype i = 0; i < model.sessions.size(); ++i) {
        const OutputSession& output = model.sessions[i];
        const bool expanded = model.expandedSessionId == output.id();
        // take() both finds the row and strikes it off, and gives null for an id that has no row
        // yet.
        OutputSessionRow* row = rows_.take(output.id());
        if (row) {
            row->refresh(output, expanded, model);
            listColumn_->removeWidget(row);
        } else {
            row = new OutputSessionRow(rowPartners_, output, expanded, model);
        }
        // After the heads and the empty text, in list order.
        listColumn_->insertWidget(int(i) + 2, row);
        kept.insert(output.id(), row);
    }
    // Whatever is still in rows_ belongs to outputs the model has dropped.
    for (OutputSessionRow* gone : std::as_const(rows_))
        retireWidget(gone);
    rows_ = std::move(kept);
}

QList<OutputSessionRow*> PtxSplitterScreen::rows() const {
    QList<OutputSessionRow*> ordered;
    // Walks the model because the hash has no order of its own. While the ring is shown the map is
    // empty, and so is the result.
    for (const OutputSession& output : state_->partners().splitter.value().sessions) {
        if (OutputSessionRow* row = rows_.value(output.id()))
            ordered.append(row);
    }
    return ordered;
}

bool PtxSplitterScreen::showsLoading() const {
    return loading_ != nullptr;
}

bool PtxSplitterScreen::showsEmptyList() const {
    // isHidden() asks for the label's own flag, so the answer does not depend on whether the page
    // itself is on screen.
    return emptyList_ && !emptyList_->isHidden();
}

// Brings the overlay in line with the state, in three cases: no run, no overlay; a run without
// steps, a ring with the status text; a run with steps, the steps panel. It may be called at any
// time and as often as needed, since it builds only what is not there yet.
void PtxSplitterScreen::refreshOverlay() {
    const SplitterScreenState& state = *state_;
    if (!state._running) {
        if (overlay_)
            retireWidget(overlay_);
        // Reset by hand, as the deletion comes later and the pointer would until then still name
        // the retired overlay.
        overlay_ = nullptr;
        stepsPanel_ = nullptr;
        panelKey_.clear();
        return;
    }
    if (!overlay_) {
        overlay_ = new RunOverlay(*this);
        overlay_->show();
    }
    overlay_->raise();
    if (state._steps.isEmpty()) {
        // The ring is built when nothing is shown yet or when it has to replace a steps panel.
        // Otherwise it stays, and only its text changes below.
        if (stepsPanel_ || !overlayContent_) {
            retireWidget(overlayContent_);
            stepsPanel_ = nullptr;
            panelKey_.clear();
            auto* holder = new QWidget;
            auto* column = new QVBoxLayout(holder);
            column->setSpacing(14);
            column->addWidget(new ProgressRing(32), 0, Qt::AlignHCenter);
            statusLabel_ = look::textLabel(QString(), look::font(13), look::primaryText());
            statusLabel_->setAlignment(Qt::AlignCenter);
            column->addWidget(statusLabel_, 0, Qt::AlignHCenter);
            overlay_->setPanel(holder);
            overlayContent_ = holder;
        }
        statusLabel_->setText(state._statusText.value_or(QString()));
        statusLabel_->setVisible(state._statusText.has_value());
        return;
    }
    // The panel's texts and actions are fixed when it is made: a new one when they change.
    const QString key = state.panelSubtitle() + u'|' + QString::number(state._done) + u'|' +
                        state.successText() + u'|' + QString::number(state._stepsExpanded);
    if (!stepsPanel_ || key != panelKey_) {
        retireWidget(overlayContent_);
        ImportStepsPanelConfig config;
        config.title = QStringLiteral("Importing");
        config.groupTitle = state.panelSubtitle();
        config.expanded = state._stepsExpanded;
        config.onToggleExpanded = [this] { state_->toggleStepsExpanded(); };
        config.completedText = state.successText();
        config.failedText = state.successText();
        // Until the run is done the panel gets neither a close handler nor buttons. Afterwards
        // closing it and "Start new" do the same thing.
        if (state._done) {
            config.onClose = [this] { state_->_dismissDonePanel(); };
            config.actions = {{QStringLiteral("Start new"), TarvoButtonVariant::secondary,
                               [this] { state_->_dismissDonePanel(); }},
                              {QStringLiteral("Go to Pro Tools"), TarvoButtonVariant::primary,
                               [go = page_.goToProTools] {
                                   if (go)
                                       go();
                                   else
                                       fireAndForget(focusCustomApplication());
                               }}};
        }
        stepsPanel_ = new ImportStepsPanel(std::move(config));
        overlay_->setPanel(stepsPanel_);
        overlayContent_ = stepsPanel_;
        panelKey_ = key;
    }
    // Reached by new and kept panels alike; a new one has no steps until this call.
    stepsPanel_->setSteps(state._steps);
}

QString PtxSplitterScreen::overlayStatusText() const {
    // statusLabel_ is a plain pointer to a label that goes away with the ring, so it may be read
    // only while the overlay is up and no steps panel has taken the ring's place.
    return overlay_ && statusLabel_ && !stepsPanel_ ? statusLabel_->text() : QString();
}

void PtxSplitterScreen::closeWith(std::optional<bool> result) {
    // The order matters: first no model change can redraw the page any more, then it leaves the
    // screen, then it answers while it is still whole. Deletion is deferred because the call may
    // come from one of the page's own buttons.
    modelSubscription_.cancel();
    hide();
    // False and no value both become 0, which show() turns into no value.
    Q_EMIT finished(result.value_or(false) ? 1 : 0);
    deleteLater();
}

void PtxSplitterScreen::snack(const QString& text, std::chrono::milliseconds duration) {
    // The offset lifts the notice clear of the bottom bar: a bar 60 high gives 72.
    SnackBar::show(*this, text, duration, bottomBar_->height() + 12);
}

void PtxSplitterScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The page lies over the window's other content and its scroll area is transparent, so without
    // this fill that content would show through.
    painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
}

bool PtxSplitterScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The resize is only observed; the window must still receive it.
    return QWidget::eventFilter(watched, event);
}

} // namespace mirelo

#include "ptx_splitter_screen.moc"
