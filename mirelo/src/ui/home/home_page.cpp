/*
 * Hosts the main page: it joins the starting page, the analysis dialog and dropped files to one
 * workflow, and shows a timeline with a bottom bar while a project is open. User actions start
 * coroutines on workflow_; its changed signal and the project notifier lead back to
 * refreshContent(), which builds or drops the timeline and bar to fit the state. The overlays lie
 * outside the page's layout, so layoutOverlays() sets their size and stacking. The page can be
 * destroyed while a coroutine waits, so the coroutines here check a QPointer before they touch it
 * again.
 */
#include "ui/home/home_page.h"

#include "core/support/detached_task.h"
#include "services/host/waveform_loader.h"
#include "services/host/waveform_service.h"
#include "services/pdf/aaf_check_pdf_export.h"
#include "services/playback/player_notifier.h"
#include "ui/analysing/analyzing_dialog.h"
#include "ui/app/app_context.h"
#include "ui/app/window_profile.h"
#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/common/qt_file_dialogs.h"
#include "ui/import/importing_screen_dialog.h"
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"
#include "ui/timeline/key_mapping.h"
#include "ui/timeline/player_commands.h"
#include "ui/timeline/timeline_keys.h"
#include "ui/timeline/visualizer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace mirelo {
namespace {

// A dimmed layer over the whole page.
class DimLayer : public QWidget {
public:
    DimLayer(qreal opacity, const QString& name, QWidget* parent)
        : QWidget(parent), opacity_(opacity) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), look::black(opacity_));
    }

private:
    qreal opacity_;
};

// The card of the drop overlay: a round badge with a download arrow, a title and a hint.
class DropCard : public QWidget {
public:
    static constexpr int cardWidth = 320;

    explicit DropCard(QWidget* parent) : QWidget(parent) {
        setFixedWidth(cardWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 28, 24, 28);
        column->setSpacing(6);
        // paintEvent() draws the badge from y = 28, the top margin, to 92. Keeping 64 + 14 = 78
        // pixels free puts the title at 106 or lower.
        column->addSpacing(badge + 14); // the painted badge
        for (const auto& [text, font, colour] :
             {std::tuple{QStringLiteral("Drop your .aaf file here"),
                         look::font(17, QFont::DemiBold), look::primaryText()},
              std::tuple{QStringLiteral("Release to import"), look::font(12.5),
                         look::secondaryText()}}) {
            auto* label = new QLabel(text, this);
            label->setFont(font);
            label->setAlignment(Qt::AlignCenter);
            look::setTextColour(*label, colour);
            column->addWidget(label);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look::white(0.10), 1));
        painter.setBrush(QColor::fromRgba(look::dialogGround));
        // The half-pixel inset centres the one-pixel outline on the pixels, so it is drawn sharp
        // and is not cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        const QRectF circle(width() / 2.0 - badge / 2.0, 28, badge, badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look::withOpacity(look::accent, 0.16));
        painter.drawEllipse(circle);
        // Leaves 16 pixels on each side, so the arrow fills a square of 32 within the badge of 64.
        paintGlyph(painter, Glyph::save, circle.adjusted(16, 16, -16, -16),
                   QColor::fromRgba(look::accent));
    }

private:
    static constexpr int badge = 64;
};

// "Cmd+…" as the timeline maps Command.
QKeySequence cmd(QKeyCombination keys) {
    // Adds the modifier to those already given, so a Shift in the combination is kept.
    return QKeySequence(QKeyCombination(keys.keyboardModifiers() | commandModifier, keys.key()));
}

} // namespace

HomePage::HomePage(AppContext& context, HomeWorkflowHooks hooks, QWidget* parent, PrintFn print,
                   HomePagePartners partners)
    : QWidget(parent), context_(context), print_(std::move(print)), partners_(std::move(partners)),
      initialScreen_(context, partners_.starting, print_) {
    setObjectName(QStringLiteral("homePage"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);

    // Only hooks the caller left empty are filled in, which lets a caller replace each one
    // separately.
    if (!hooks.exportReport) {
        hooks.exportReport = [this](qint64 analysisMs, AafCheckResult result,
                                    QString aafName) -> QCoro::Task<ExportOutcome> {
            // Lives in the coroutine's frame, and so for as long as the export that refers to it
            // is awaited.
            QtFileDialogs dialogs(this);
            co_return AafCheckPdfExport::exportAndSave(
                analysisMs, result, aafName, dialogs,
                defaultPdfReportSettings(QCoreApplication::applicationDirPath()));
        };
    }
    if (!hooks.hideStartingPage)
        hooks.hideStartingPage = [this] { initialScreen_.hide(); };
    if (!hooks.showStartingPageIfNeeded)
        hooks.showStartingPageIfNeeded = [this] { showInitialDialogIfNeeded(); };
    if (!hooks.addRecentAaf) {
        hooks.addRecentAaf = [&context](const QString& filename, const QString& filepath,
                                        const QDateTime& lastOpenedAt, int trackCount) {
            context.settings().recentAafs().add({filename, filepath, lastOpenedAt, trackCount});
        };
    }
    if (!hooks.clearTimelineSelection)
        hooks.clearTimelineSelection = [&context] {
            context.visualizer().clearProjectScopedSelection();
        };
    if (!hooks.stopPlayer)
        hooks.stopPlayer = [&context] { fireAndForget(context.player().stop()); };
    // Has to follow the defaults above, because the hooks are moved into the workflow here.
    workflow_ = new HomeWorkflow(context, std::move(hooks), print_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(0, timelineGap, 0, 0);
    contentColumn->setSpacing(0);
    column->addWidget(content_);

    dropOverlay_ = new DimLayer(0.55, QStringLiteral("dropOverlay"), this);
    auto* overlayCentre = new QVBoxLayout(dropOverlay_);
    overlayCentre->addWidget(new DropCard(dropOverlay_), 0, Qt::AlignCenter);
    // Mouse handling looks through the overlay to the page beneath it.
    dropOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropOverlay_->hide();

    layer_ = new DimLayer(0.6, QStringLiteral("analyzingLayer"), this);
    auto* centre = new QVBoxLayout(layer_);
    // A child of the dimmed layer, so showing or hiding the layer does the same for the dialog.
    dialog_ = new AnalyzingDialog(layer_, print_);
    centre->addWidget(dialog_, 0, Qt::AlignCenter);
    layer_->hide();

    // The dialog comes first: refreshDialog() settles whether the layer is up before the content
    // below it is rebuilt.
    connect(workflow_, &HomeWorkflow::changed, this, [this] {
        refreshDialog();
        refreshContent();
    });
    subscriptions_.push_back(context_.project().project.listen([this](const auto&) {
        const bool hasProject = context_.project().project.project() != nullptr;
        // Acts only on the step from no project to one. Later edits also arrive here, and they
        // must not pull the keyboard away from a field in use.
        if (hasProject && !hadProject_) {
            // The keyboard goes to the timeline once there is one, after it is laid out.
            QTimer::singleShot(0, this, [this] {
                // Asked again because the project may have been closed before the timer fires.
                if (context_.project().project.project())
                    setFocus(Qt::OtherFocusReason);
            });
        }
        hadProject_ = hasProject;
        refreshContent();
    }));
    subscriptions_.push_back(
        context_.multiAafManifest().listen([this](const auto&) { refreshBottomBar(); }));

    registerHotKeys();
    // A filter on the application sees presses meant for child widgets too, which the page's own
    // mouse events would miss.
    qApp->installEventFilter(this);
    // The import dialog's "start new" leads back here.
    ImportingScreenDialog::_onStartNew = [self = QPointer<HomePage>(this)] {
        // The hook is static and can outlive this page, so it looks whether the page is still
        // there.
        if (self)
            fireAndForget(self->startNewFlow());
    };
    // After the first frame: onboarding and the permission probes, or the starting page.
    QTimer::singleShot(0, this, [this] { checkAndShowPermissionsOrStart(); });
    // Brings the content in line with a project that was open before the page was made, as the
    // listener above reacts to changes.
    refreshContent();
}

HomePage::~HomePage() {
    // The hot keys go with the page (its children); the notifiers stop calling it first.
    subscriptions_.clear();
}

void HomePage::checkAndShowPermissionsOrStart() {
    // Without start-up partners there is no sequence to run, and the starting page comes up
    // directly.
    if (!partners_.startUp) {
        showInitialDialogIfNeeded();
        return;
    }
    QPointer<HomePage> self(this);
    // The update check runs beside the sequence, and its dialog may lie over any of its pages.
    fireAndForget(runUpdateCheck(QPointer<QWidget>(this), *partners_.startUp));
    fireAndForget(runStartUpSequence(
        QPointer<QWidget>(this), *partners_.startUp,
        [self] {
            // The sequence may end after the page is gone, so both callbacks test the pointer
            // first.
            if (self)
                self->showInitialDialogIfNeeded();
        },
        [self] {
            if (self)
                self->initialScreen_.hide();
        }));
}

// Each action starts a workflow coroutine and returns at once. The starting page may keep the
// actions for longer than this page lives, hence the check before workflow_ is read.
StartingPageActions HomePage::startingActions() {
    QPointer<HomePage> self(this);
    StartingPageActions actions;
    actions.onLoadFromProTools = [this, self] {
        if (self)
            fireAndForget(workflow_->loadFromProToolsSession());
    };
    actions.onAnalyzeAAF = [this, self](const QString& path) {
        if (self)
            fireAndForget(workflow_->analyzeAAF(path));
    };
    actions.onAnalyzeMultiAaf = [this, self](const MultiAafArrangeSpec& arrangement) {
        if (self)
            fireAndForget(workflow_->analyzeMultiAaf(arrangement));
    };
    return actions;
}

void HomePage::showInitialDialogIfNeeded() {
    // Makes the call harmless while a project is open, so callers such as a drag that was broken
    // off need not check first.
    if (context_.project().project.project())
        return;
    applyWindowSizing(*this, WindowProfile::full);
    initialScreen_.show(*this, startingActions());
    // The page exists only after show(), so it is fitted and stacked now.
    layoutOverlays();
}

// Returns to the empty state. The player is stopped and awaited first, so that playback has ended
// before the project is taken away.
QCoro::Task<> HomePage::startNewFlow() {
    print_(QStringLiteral("[DEBUG] onStartNew called"));
    QPointer<HomePage> self(this);
    QCoro::Task<> stopping = context_.player().stop();
    co_await std::move(stopping);
    // The page may have been destroyed during the wait; no member may be used before this check.
    if (!self)
        co_return;
    // Must come before showInitialDialogIfNeeded(), which does nothing while there is still a
    // project.
    context_.project().project.clear();
    context_.project().project.setAafPath(QString());
    context_.multiAafManifest().clear();
    context_.multiAafArrange().clear();
    workflow_->clearClassificationJson();
    workflow_->releaseMultiAafRun();
    showInitialDialogIfNeeded();
    refreshContent();
}

// Leaves the current project in place while the arrangement is shown, and replaces it only through
// a new analysis or a fresh start.
QCoro::Task<> HomePage::backToArrangeScreen() {
    QPointer<HomePage> self(this);
    QCoro::Task<> stopping = context_.player().stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    // No new paths: the arrangement kept by its notifier is shown again.
    QCoro::Task<std::optional<MultiAafArrangeSpec>> arranging =
        MultiAafArrangeScreen::show(context_, *this, {}, arrangeHooks(), print_);
    std::optional<MultiAafArrangeSpec> arrangement = co_await std::move(arranging);
    if (!self)
        co_return;
    // Cancelling leads to the empty state here, unlike in analyzeSeveral(), where an open project
    // is kept.
    if (!arrangement) {
        co_await startNewFlow();
        co_return;
    }
    QCoro::Task<> analysis = workflow_->analyzeMultiAaf(std::move(*arrangement));
    co_await std::move(analysis);
}

ArrangeScreenHooks HomePage::arrangeHooks() const {
    return {.pickAafs = partners_.starting.pickAafs,
            .openSettings = partners_.starting.openSettings};
}

void HomePage::openSessionDataPage(SessionDataEntry entry) {
    QPointer<HomePage> self(this);
    openSessionDataPageFromHome(
        *this, context_, entry, workflow_->state().isFromAaf,
        [self] {
            if (self)
                fireAndForget(self->startNewFlow());
        },
        {.openSettings = partners_.starting.openSettings, .fileDialogs = {}, .print = print_});
}

// Switches between the two stored versions of the project. Without both of them the key press has
// no effect and the flag is not flipped.
void HomePage::toggleOriginalView() {
    const HomeWorkflowState& state = workflow_->state();
    if (!state.originalProject || !state.classifiedProject)
        return;
    // The returned value picks the project, so flag and content are decided in one step.
    const bool original = context_.project().showingOriginal.toggle();
    const Project& selected = original ? *state.originalProject : *state.classifiedProject;
    const int sampleRate = selected.sampleRate();
    // The rate is part of the cache key, so a project without a positive rate is shown with the
    // waveforms it has.
    if (sampleRate > 0) {
        for (const std::shared_ptr<Clip>& clip : selected.clips()) {
            if (!clip)
                continue;
            // Takes over peaks that are already in the cache and starts no loading. The clips are
            // shared objects, so the stored project sees the peaks as well. Clips without cached
            // peaks keep what they have.
            if (const QList<double>* peaks =
                    context_.waveforms().cached(clipWaveformKey(*clip, sampleRate)))
                clip->setCustomWaveform(*peaks);
        }
    }
    // Selection and solos belong to the version being left, so they are dropped before the other
    // one is published.
    context_.visualizer().clearProjectScopedSelection();
    context_.player().clearAllSolos();
    context_.project().project.update({selected, std::nullopt}, MovementLog::keep);
}

// The shortcuts are children of the page. The actions capture this or the project notifier
// directly, and the connection ends with the page.
void HomePage::registerHotKeys() {
    struct HotKey {
        QKeySequence keys;
        std::function<void()> action;
    };
    ProjectNotifier& project = context_.project().project;
    // The table is local: connect() copies each action, so nothing refers to it after the loop.
    const HotKey table[] = {
        {cmd(Qt::Key_Z),
         [&project] {
             if (project.canUndo())
                 project.undo();
         }},
        {cmd(Qt::ShiftModifier | Qt::Key_Z),
         [&project] {
             if (project.canRedo())
                 project.redo();
         }},
        {cmd(Qt::ShiftModifier | Qt::Key_G), [this] { toggleOriginalView(); }},
        {cmd(Qt::ShiftModifier | Qt::Key_I),
         [this] {
             print_(QStringLiteral("[DEBUG] Hotkey triggered, registering onStartNew"));
             // There is a single hook for the whole application, so it is set to this page again
             // right before the session data page opens.
             ImportingScreenDialog::_onStartNew = [self = QPointer<HomePage>(this)] {
                 if (self)
                     fireAndForget(self->startNewFlow());
             };
             openSessionDataPage(SessionDataEntry::hotKey);
         }},
        {cmd(Qt::ShiftModifier | Qt::Key_S), [this] { context_.player().clearAllSolos(); }},
        {cmd(Qt::ShiftModifier | Qt::Key_M), [this] { context_.player().clearAllMutes(); }},
    };
    for (const HotKey& hotKey : table) {
        // In-application scope: they act while any window of the application has the keyboard.
        auto* shortcut = new QShortcut(hotKey.keys, this);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, hotKey.action);
        hotKeys_.push_back(shortcut);
    }
    print_(QStringLiteral("Hotkeys registered: Cmd+Z (Undo), Cmd+Shift+Z (Redo)"));
}

// One path goes straight to the analysis, two or more go through the arrange screen first.
// Dropping one .aaf with other files therefore counts as one if aafPaths() leaves a single path.
void HomePage::dropFiles(const QList<QUrl>& urls) {
    const QStringList paths = StartingPage::aafPaths(urls);
    if (paths.isEmpty()) {
        // Nothing to analyse: an empty window gets its starting page back.
        showInitialDialogIfNeeded();
        return;
    }
    if (paths.size() == 1)
        fireAndForget(workflow_->analyzeAAF(paths.first()));
    else
        fireAndForget(analyzeSeveral(paths));
}

QCoro::Task<> HomePage::analyzeSeveral(QStringList paths) {
    QPointer<HomePage> self(this);
    QCoro::Task<std::optional<MultiAafArrangeSpec>> arranging =
        MultiAafArrangeScreen::show(context_, *this, std::move(paths), arrangeHooks(), print_);
    std::optional<MultiAafArrangeSpec> arrangement = co_await std::move(arranging);
    if (!self)
        co_return;
    // No arrangement means the user backed out; a project that was open before the drop stays as
    // it was.
    if (!arrangement) {
        // The drag closed the starting page; an empty window gets it back.
        showInitialDialogIfNeeded();
        co_return;
    }
    QCoro::Task<> analysis = workflow_->analyzeMultiAaf(std::move(*arrangement));
    co_await std::move(analysis);
}

void HomePage::setDragging(bool dragging) {
    isDragging_ = dragging;
    // The analysis dialog has precedence, so a drag during an analysis is recorded but shows no
    // card.
    dropOverlay_->setVisible(dragging && !workflow_->state().showAnalyzingDialog);
    layoutOverlays();
}

void HomePage::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here gets no move or drop events, so text or other data leaves
    // the page as it is.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    // Gives the card a free page. dragLeaveEvent() and dropFiles() bring the starting page back if
    // there is still nothing to show.
    initialScreen_.hide();
    setDragging(true);
}

void HomePage::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void HomePage::dragLeaveEvent(QDragLeaveEvent* event) {
    // Comes before the starting page returns, so that page is stacked with the card already
    // hidden.
    setDragging(false);
    showInitialDialogIfNeeded();
    QWidget::dragLeaveEvent(event);
}

void HomePage::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Qt sends a drop instead of a leave event, so the card has to be taken down here as well.
    setDragging(false);
    dropFiles(urls);
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere on the page brings the keyboard back to it when the focus is elsewhere
    // (or nowhere, after a dialog on it closed).
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // isWidgetType() above makes this cast valid, as the filter also sees objects that are not
        // widgets.
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // isAncestorOf() stops at window borders, so a press in a separate dialog does not count.
        // A field inside the page keeps the keyboard, since its focus is already within the page.
        if ((widget == this || isAncestorOf(widget)) && focus != this && !isAncestorOf(focus))
            setFocus(Qt::MouseFocusReason);
    }
    // The press is only observed and still reaches the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

void HomePage::refreshDialog() {
    const bool shown = workflow_->state().showAnalyzingDialog;
    // Inputs are handed over while the dialog is wanted; a hidden one keeps its last content.
    if (shown)
        dialog_->setInputs(workflow_->dialogInputs());
    // Read before setVisible(), as afterwards a layer that has just closed looks like one that was
    // closed all along.
    const bool closing = !shown && layer_->isVisible();
    layer_->setVisible(shown);
    // The keyboard the dialog held goes back to the timeline.
    if (closing && context_.project().project.project())
        setFocus(Qt::OtherFocusReason);
    if (shown)
        dropOverlay_->hide();
    layoutOverlays();
}

// Can be called at any time and repeatedly: it takes down what no longer fits, builds what is
// missing and otherwise only updates the status text.
void HomePage::refreshContent() {
    const HomeWorkflowState& state = workflow_->state();
    const bool hasProject = context_.project().project.project() != nullptr;
    const bool withToggle = state.originalProject && state.classifiedProject;
    // The toggle is handed over when the Visualizer is made, so gaining or losing one of the two
    // projects means building a new one.
    if (!hasProject || (visualizer_ && visualizerHasToggle_ != withToggle)) {
        // Later: this may run inside a click of the bar's own buttons.
        for (QWidget* gone : {static_cast<QWidget*>(visualizer_), bottomBar_}) {
            if (gone) {
                // Hidden and taken out of the layout at once, so the replacement can take its
                // place although the old widget is deleted later.
                gone->hide();
                content_->layout()->removeWidget(gone);
                gone->deleteLater();
            }
        }
        visualizer_ = nullptr;
        // The key handler is kept for the next timeline, so it must let go of this one before it
        // is deleted.
        if (keyHandler_)
            keyHandler_->setTimeline(nullptr);
        bottomBar_ = nullptr;
        // A child of the bottom bar that goes away with it; null tells refreshBottomBar() that
        // there is nothing to update.
        steps_ = nullptr;
    }
    if (hasProject && !visualizer_) {
        QPointer<HomePage> self(this);
        VisualizerOptions options;
        if (withToggle)
            options.onToggleOriginal = [self] {
                if (self)
                    self->toggleOriginalView();
            };
        options.onSourceTap = [self] {
            if (self)
                self->workflow_->reopenDialog();
        };
        // The keys are handled by the page's own handler, which outlasts each single timeline.
        options.hostsKeyHandler = false;
        visualizer_ = new Visualizer(context_, std::move(options), content_);
        visualizerHasToggle_ = withToggle;
        // Made once, with the first timeline. Later timelines are only passed to it, so it is not
        // installed a second time.
        if (!keyHandler_) {
            keyHandler_ =
                new TimelineKeyHandler({context_.project().project,
                                        std::make_shared<PlayerNotifierCommands>(context_.player()),
                                        context_.visualizer(), print_},
                                       this);
            keyHandler_->installOn(*focusElement());
        }
        keyHandler_->setTimeline(visualizer_);
        content_->layout()->addWidget(visualizer_);

        bottomBar_ = new QWidget(content_);
        bottomBar_->setObjectName(QStringLiteral("homeBottomBar"));
        auto* grid = new QGridLayout(bottomBar_);
        grid->setContentsMargins(24, 12, 24, 16);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(
            new SettingsBarButton(state.isFromAaf, partners_.starting.openSettings, bottomBar_));
        row->addStretch(1);
        auto* previous = new OnboardingButton(
            QStringLiteral("Previous"),
            [self] {
                if (!self)
                    return;
                // Asked at the moment of the click, so the button follows a manifest that was set
                // or cleared after the bar was built.
                if (self->context_.multiAafManifest().value())
                    fireAndForget(self->backToArrangeScreen());
                else
                    fireAndForget(self->startNewFlow());
            },
            OnboardingButtonVariant::back, {.leading = Glyph::arrowLeft, .trailing = std::nullopt},
            bottomBar_);
        previous->setObjectName(QStringLiteral("previousButton"));
        row->addWidget(previous);
        row->addSpacing(12);
        auto* next = new OnboardingButton(
            QStringLiteral("Next"),
            [self] {
                if (self)
                    self->openSessionDataPage();
            },
            OnboardingButtonVariant::primary,
            {.leading = std::nullopt, .trailing = Glyph::arrowRight}, bottomBar_);
        next->setObjectName(QStringLiteral("nextButton"));
        row->addWidget(next);
        grid->addLayout(row, 0, 0);
        steps_ = new StepBlocks(1, 3, bottomBar_);
        // Shares the cell of the button row, so the blocks are centred on the whole bar no matter
        // how wide the buttons on either side are.
        grid->addWidget(steps_, 0, 0, Qt::AlignCenter);
        content_->layout()->addWidget(bottomBar_);
        refreshBottomBar();
    }
    // Outside the building branch, because the progress text changes while the same timeline
    // stays. Without a running classification the text is cleared.
    if (visualizer_)
        visualizer_->setStatusText(state.classifying ? std::optional(state.progressText)
                                                     : std::nullopt);
}

void HomePage::refreshBottomBar() {
    // The manifest can change while no bar exists. A bar built later calls this method itself.
    if (!steps_)
        return;
    if (context_.multiAafManifest().value())
        steps_->setSteps(2, 4);
    else
        steps_->setSteps(1, 3);
}

// Each raise() puts its widget on top, so the order of the calls is the stacking: starting page,
// then drop card, then analysis layer.
void HomePage::layoutOverlays() {
    initialScreen_.fitToHost();
    dropOverlay_->setGeometry(rect());
    layer_->setGeometry(rect());
    if (initialScreen_.page())
        initialScreen_.page()->raise();
    if (dropOverlay_->isVisible())
        dropOverlay_->raise();
    if (layer_->isVisible())
        layer_->raise();
}

void HomePage::resizeEvent(QResizeEvent* event) {
    // The layout fits the content, but the overlays are not part of it and have to be resized by
    // hand.
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void HomePage::paintEvent(QPaintEvent*) {
    // The window's own ground is the same colour; painting it again here would square off the
    // window's rounded corners.
    if (isWindow()) {
        // Only a page that is its own window fills the ground; inside another window this is left
        // to that window.
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(background));
    }
}

} // namespace mirelo
