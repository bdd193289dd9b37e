/*
 * Builds the timeline screen, a toolbar over a stack of layers, and keeps it in step with the
 * project, the view and the import settings. A change in one of these leads to rebuild(), which
 * either shows a message or derives the display tracks, updates the controls and ends in
 * layoutBody(). From there updateExtents() gives the scrollers their limits and updateFrame()
 * sends a single TimelineFrame to the layers. Zooming and scrolling skip the rebuild and change
 * pixelsPerSample_ and scrollOffset_ before calling updateFrame(). Player changes take a lighter
 * path of their own, and steps that need a finished layout are put off with afterFrame().
 */
#include "ui/timeline/visualizer.h"

#include "core/operations/timeline_rows.h"
#include "core/support/detached_task.h"
#include "services/playback/player_notifier.h"
#include "ui/app/app_context.h"
#include "ui/common/look.h"
#include "ui/timeline/clip_context_menu.h"
#include "ui/timeline/clip_metadata_panel.h"
#include "ui/timeline/key_mapping.h"
#include "ui/timeline/player_commands.h"
#include "ui/timeline/player_controls.h"
#include "ui/timeline/source_info.h"
#include "ui/timeline/timeline_keys.h"
#include "ui/timeline/timeline_menu.h"
#include "ui/timeline/toolbar_controls.h"
#include "ui/timeline/track_dialogs.h"
#include "ui/timeline/track_header_look.h"
#include "ui/timeline/track_header_menu.h"
#include "ui/timeline/track_rows_view.h"

#include <QHBoxLayout>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mirelo {

namespace {
constexpr QRgb soloColour = track_header::soloColour;
constexpr QRgb muteColour = track_header::muteColour;
constexpr QRgb markersColour = 0xFF0F89E0;
// A mouse wheel notch scrolls three lines of 20 pixels.
constexpr double pixelsPerWheelDegree = 60.0 / 120.0;

// Counts the separators that take up height above a track, or all of them when no index is given.
// The header of block 0 is left out as it has no height. With three blocks of two tracks, track 3
// lies in block 1 and has one separator above it.
int separatorsBefore(const QList<AafDisplayItem>& items, std::optional<qsizetype> trackIndex) {
    int count = 0;
    for (const AafDisplayItem& item : items) {
        if (const auto* header = std::get_if<AafHeaderItem>(&item)) {
            if (header->blockIndex != 0)
                ++count;
        } else if (trackIndex && std::get<AafTrackItem>(item).index == *trackIndex) {
            break;
        }
    }
    return count;
}
} // namespace

// The scrollers read the clock from options_, not from the parameter that has been moved from, so
// options_ has to be declared before them in the class.
Visualizer::Visualizer(AppContext& context, VisualizerOptions options, QWidget* parent)
    : QWidget(parent), context_(context), options_(std::move(options)),
      horizontal_(options_.animationClock ? options_.animationClock : steadyAnimationClock()),
      vertical_(options_.animationClock ? options_.animationClock : steadyAnimationClock()) {
    // Set before the toolbar and the body are built, as the player controls and the clip panel are
    // handed this pointer.
    playerCommands_ = options_.playerCommands
                          ? options_.playerCommands
                          : std::make_shared<PlayerNotifierCommands>(context_.player());
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    emptyState_ = new QLabel(this);
    emptyState_->setAlignment(Qt::AlignCenter);
    emptyState_->setWordWrap(true);
    emptyState_->setFont(look::font(15));
    look::setTextColour(*emptyState_, look::secondaryText());
    layout->addWidget(emptyState_);

    // The message and the content share one layout, and rebuild() shows one of them and hides the
    // other.
    content_ = new QWidget(this);
    layout->addWidget(content_);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    toolbar_ = new QWidget(content_);
    toolbar_->setFixedHeight(toolbarHeight);
    buildToolbar(*toolbar_);
    contentLayout->addWidget(toolbar_);
    body_ = new QWidget(content_);
    buildBody(*body_);
    contentLayout->addWidget(body_, 1);
    // The layers in the body are placed by hand and not by a Qt layout, so its resizing is watched
    // here. The filter on the rows picks up the pointer, the wheel and the pinch.
    body_->installEventFilter(this);
    rows_->installEventFilter(this);
    if (options_.hostsKeyHandler) {
        keyHandler_ = new TimelineKeyHandler(
            {context_.project().project, playerCommands_, context_.visualizer()}, this);
        keyHandler_->setTimeline(this);
        keyHandler_->installOn(*this);
    }

    // A horizontal move concerns all layers and goes out as a new frame, whereas a vertical one
    // moves the rows alone.
    connect(&horizontal_, &TimelineScroller::positionChanged, this, [this](double position) {
        scrollOffset_ = position;
        updateFrame();
    });
    connect(&vertical_, &TimelineScroller::positionChanged, this,
            [this](double position) { rows_->setVerticalPosition(position); });

    // Each of these notifiers leads to a full rebuild(), whatever has changed; derive() keeps the
    // costly part from running without need.
    const auto watch = [this](auto& notifier) {
        subscriptions_.push_back(notifier.listen([this](const auto&) { rebuild(); }));
    };
    watch(context_.project().project);
    watch(context_.visualizer());
    watch(context_.settings().importSettings());
    watch(context_.project().showingOriginal);

    // After the first frame: the scroll hook and the following of the playhead.
    afterFrame([this] {
        // The hook is stored outside this widget and may be called after the widget is gone, hence
        // the guarded pointer.
        context_.visualizer().setOnScrollToTrack([screen = QPointer<Visualizer>(this)](int index) {
            if (screen)
                screen->scrollToTrack(index);
        });
        playerSubscription_ =
            context_.player().listen([this](const Player& player) { onPlayerChanged(player); });
        // Catches solo and mute changes made between the first rebuild() and the start of this
        // subscription.
        updateCorner();
    });
    rebuild();
}

Visualizer::~Visualizer() = default;

// A zero timer runs the step once control is back in the event loop, so the rest of the current
// call, such as layoutBody() at the end of rebuild(), has finished by then.
void Visualizer::afterFrame(std::function<void()> step) {
    // Bound to this screen: a step that comes after it is gone never runs.
    QTimer::singleShot(0, this, std::move(step));
}

void Visualizer::buildToolbar(QWidget& toolbar) {
    auto* layout = new QHBoxLayout(&toolbar);
    layout->setContentsMargins(bodyInset, 4, bodyInset, 4);
    layout->setSpacing(10);
    // Made without a parent; adding it to the layout makes the toolbar its owner.
    sourceButton_ = new SourceInfoButton(
        [this] {
            if (options_.onSourceTap)
                options_.onSourceTap();
        },
        context_.clock());
    layout->addWidget(sourceButton_);
    // The button exists just when there is something to call, so later uses have to check the
    // pointer.
    if (options_.onToggleOriginal) {
        originalToggle_ = new OriginalToggleButton([this] { options_.onToggleOriginal(); });
        layout->addWidget(originalToggle_);
    }
    busyChip_ = new BusyChip(&toolbar);
    layout->addWidget(busyChip_);
    // Passes the stored text back in to set the chip's first state. The parameter is a copy, so
    // assigning it to its own source does no harm.
    setStatusText(options_.statusText);
    layout->addStretch(1);
    playerControls_ = new PlayerControls(playerCommands_, &toolbar);
    layout->addWidget(playerControls_);
    layout->addSpacing(2); // 12 with the layout's spacing
    timeReadout_ = new TimeReadout(&toolbar);
    layout->addWidget(timeReadout_);
    layout->setAlignment(timeReadout_, Qt::AlignVCenter);
    layout->addStretch(1);
    // This slider runs from 0 to 1 and is converted to and from pixels per sample, as the useful
    // scales depend on the width and the length of the project. The vertical one below carries
    // zoomY directly.
    horizontalSlider_ = new FlatSlider(Glyph::arrowsLeftRight, 120, 0, 1,
                                       [this](double value) { setHorizontalFromSlider(value); });
    horizontalSlider_->setToolTip(QStringLiteral("Horizontal zoom (pinch, T/R)"));
    layout->addWidget(horizontalSlider_);
    verticalSlider_ = new FlatSlider(
        Glyph::arrowsUpDown, 100, VisualizerNotifier::minZoomY, VisualizerNotifier::maxZoomY,
        [this](double value) { context_.visualizer().setZoomY(value, true); });
    verticalSlider_->setToolTip(QStringLiteral("Vertical zoom (⌥ ^ ↑↓)"));
    layout->addWidget(verticalSlider_);
}

void Visualizer::buildBody(QWidget& body) {
    // Back to front, as siblings are stacked.
    corner_ = new QWidget(&body);
    auto* cornerLayout = new QHBoxLayout(corner_);
    cornerLayout->setContentsMargins(0, 6, 0, 6);
    cornerLayout->setSpacing(6);
    cornerLayout->addWidget(new SquareGlyphButton(Glyph::plus, QStringLiteral("Add new track (⌘N)"),
                                                  [this] { openAddTrackDialog(); }));
    // A click with no solo active does nothing. The button does not switch itself: clearing the
    // solos changes the player, and updateCorner() then sets its look. The mute button works the
    // same way.
    soloToggle_ = new CornerToggle(QStringLiteral("S"), QStringLiteral("Clear all solos (⇧⌘S)"),
                                   soloColour, [this] {
                                       if (soloToggle_->isActive())
                                           context_.player().clearAllSolos();
                                   });
    muteToggle_ = new CornerToggle(QStringLiteral("M"), QStringLiteral("Clear all mutes (⇧⌘M)"),
                                   muteColour, [this] {
                                       if (muteToggle_->isActive())
                                           context_.player().clearAllMutes();
                                   });
    markersToggle_ =
        new CornerToggle(QStringLiteral("▼"), QStringLiteral("Toggle markers"), markersColour,
                         [this] { context_.visualizer().toggleMarkers(); });
    cornerLayout->addWidget(soloToggle_);
    cornerLayout->addWidget(muteToggle_);
    cornerLayout->addWidget(markersToggle_);
    cornerLayout->addStretch(1);

    grid_ = new TimelineGrid(&body);
    rows_ = new TrackRowsView(
        {.onHeaderClick = [this](qsizetype index,
                                 Qt::KeyboardModifiers keys) { onHeaderClick(index, keys); },
         .onReorder = [this](qsizetype from, qsizetype to) { onReorder(from, to); },
         .onHeaderMenu = [this](const Track& row, QPoint under) { openHeaderMenu(row, under); },
         .closeHeaderMenu = [this] { return closeHeaderMenu(); },
         .onRename =
             [this](const Track& row) {
                 // The window is looked up when the rename is asked for, since during construction
                 // this widget may not have been put into its window yet.
                 renameHeaderRow({context_.project().project, context_.visualizer(),
                                  context_.settings().importSettings(), context_.multiAafManifest(),
                                  *window()},
                                 row);
             }},
        &body);
    // Created before the partners are set, as their callbacks reach the clip menu through this
    // member.
    clipMenu_ = new ClipContextMenu({.project = context_.project().project,
                                     .view = context_.visualizer(),
                                     .settings = context_.settings().importSettings(),
                                     .reveal = context_.fileReveal(),
                                     .window = *this},
                                    this);
    rows_->setRowPartners({.view = context_.visualizer(),
                           .player = context_.player(),
                           .project = context_.project().project,
                           .settings = context_.settings().importSettings(),
                           .isFromAaf = context_.project().isFromAaf,
                           .openClipMenu =
                               [this](const ClipMenuRequest& request) {
                                   clipMenu_->open(request.menu, request.globalPosition);
                               },
                           .closeClipMenu = [this] { clipMenu_->close(); },
                           .clipMenuOpen = [this] { return clipMenu_->isOpen(); }});
    playhead_ = new PlayheadLayer(&body);
    // Seeking is asynchronous and nothing here waits for it; the playhead moves when the player
    // reports its new position.
    const auto seek = [this](Samples sample) { fireAndForget(context_.player().seek(sample)); };
    // The boundary and marker layers take a reference to the ruler, so it has to exist before
    // them.
    ruler_ = new TimelineRuler(&body, seek);
    boundaryLayer_ = new BoundaryLayer(&body, *ruler_, context_.clock(), seek);
    sectionLabel_ = new CurrentSectionLabel(&body);
    markerLayer_ = new MarkerLayer(&body, *ruler_, context_.clock());

    clipPanel_ = new ClipMetadataPanel({context_.project(), context_.visualizer(),
                                        context_.settings().importSettings(), playerCommands_},
                                       &body);
}

void Visualizer::setStatusText(std::optional<QString> text) {
    options_.statusText = std::move(text);
    busyChip_->setVisible(options_.statusText.has_value());
    if (options_.statusText)
        busyChip_->setText(*options_.statusText);
}

QString Visualizer::emptyStateText() const {
    return emptyState_->isVisible() || !content_->isVisible() ? emptyState_->text() : QString();
}

double Visualizer::viewportWidth() const {
    return timeline::viewportWidth(width());
}

// Gives 0 without a project. updateExtents() raises the resulting width to at least 1.
double Visualizer::totalSamples() const {
    return shown_ ? timeline::totalSamples(shown_->durationSamples(), shown_->sampleRate()) : 0;
}

double Visualizer::horizontalSliderValue() const {
    return horizontalSlider_->value();
}

// Brings everything in line with the current state of the notifiers and may be called at any time.
// The order matters: shown_ is set first because totalSamples() reads it, derive() then fills the
// tracks, and layoutBody() comes last because the extents depend on the rows and their zoom.
void Visualizer::rebuild() {
    const LoadResult<Project>& loaded = context_.project().project.value();
    const Project* project = loaded.data ? &*loaded.data : nullptr;
    if (!project || project->tracks().isEmpty()) {
        // Three cases: loading failed, nothing is loaded, or the project has no tracks.
        emptyState_->setText(
            !project
                ? (loaded.error ? QStringLiteral("Error in parsing the project: ") + *loaded.error
                                : QStringLiteral("No project loaded"))
                : QStringLiteral("No tracks available"));
        emptyState_->show();
        content_->hide();
        // An empty shown_ makes layoutBody(), updateFrame() and the zoom return at once, so
        // nothing works on a project that is no longer shown.
        shown_.reset();
        return;
    }
    emptyState_->hide();
    content_->show();
    shown_ = *project;

    const ImportSettings& settings = context_.settings().importSettings().value();
    const bool original = context_.project().showingOriginal.value();
    derive(*project, settings.showVideoTracks,
           timelineStereoCategories(settings.stereoCategories(), original));

    // A project is told from the last one by its name, so an edit, or a reload under the same
    // name, keeps the zoom and the scroll position.
    const bool newProject = lastProjectName_ != project->name();
    if (!initialised_ || newProject) {
        pixelsPerSample_ = timeline::initialPixelsPerSample(width(), totalSamples());
        const bool first = !initialised_;
        initialised_ = true;
        lastProjectName_ = project->name();
        const int sampleRate = project->sampleRate();
        // Put off until the new extents are set by layoutBody() below. The first project skips the
        // jump, as nothing has been scrolled yet. The sample rate is captured by value because the
        // project may have been replaced by then.
        afterFrame([this, first, sampleRate] {
            if (!first) {
                horizontal_.jumpTo(0);
                scrollOffset_ = 0;
                updateFrame();
            }
            context_.player().updateSampleRate(sampleRate);
        });
    }
    const int trackCount = int(displayTracks_.size());
    // The rows are fitted when their number changes, not on other edits, so a zoom the user has
    // chosen lasts through those. Fitting sets zoomY and so comes back to rebuild(); as the count
    // has been stored before that, it does not start another fit.
    if (lastTrackCount_ != trackCount) {
        lastTrackCount_ = trackCount;
        afterFrame([this, trackCount] { fitTracksVertically(trackCount); });
    }

    const VisualizerUIProperties& view = context_.visualizer().value();
    // The zoom goes in before layoutBody(), since the height of the content and with it the
    // vertical extent follow from it.
    rows_->setZoomY(view.zoomY());
    rows_->setSelection(view.selectedTrackIds());
    rows_->setSettings(settings);
    verticalSlider_->setValue(view.zoomY());
    updateToolbar(*project);
    updateCorner();
    layoutBody();
}

// The lists are compared by identity, which costs nothing however long they are. This relies on an
// edit producing a new list rather than changing the shared one.
void Visualizer::derive(const Project& project, bool showVideoTracks, const CategorySet& folded) {
    // Rebuilt only when one of their inputs is another object or another value.
    if (derivedFrom_ && derivedFrom_->tracks.isSharedWith(project.tracks()) &&
        derivedFrom_->markers.isSharedWith(project.markers()) &&
        derivedFrom_->showVideoTracks == showVideoTracks && derivedFrom_->folded == folded)
        return;
    // Keeping copies holds the old lists alive, so a new list cannot turn up at the same address
    // and pass for the old one.
    derivedFrom_ = DerivationInputs{project.tracks(), project.markers(), showVideoTracks, folded};
    displayTracks_ = timelineDisplayTracks(project.tracks(), folded, showVideoTracks);
    boundaryMarkers_.clear();
    otherMarkers_.clear();
    for (const Marker& marker : project.markers())
        (marker.isBoundary() ? boundaryMarkers_ : otherMarkers_).append(marker);
    // Boundaries at the same position keep the project's order. The other markers are left
    // unsorted.
    std::stable_sort(
        boundaryMarkers_.begin(), boundaryMarkers_.end(),
        [](const Marker& a, const Marker& b) { return a.positionSamples < b.positionSamples; });
    displayItems_ = buildAafDisplayItems(displayTracks_);
    // Also drops a press or row drag in progress, as its positions belong to the old items.
    rows_->setRows(displayItems_, project);
    boundaryLayer_->setMarkers(boundaryMarkers_);
    markerLayer_->setMarkers(otherMarkers_);
}

void Visualizer::updateToolbar(const Project& project) {
    sourceButton_->setProject(project);
    if (originalToggle_)
        originalToggle_->setShowingOriginal(context_.project().showingOriginal.value());
    // Without a selection, or when the selected track is not in the project, this is null and the
    // controls get no track.
    const Track* selected = project.getTrackById(context_.visualizer().value().selectedTrackId());
    playerControls_->setProject(project, selected ? std::optional(*selected) : std::nullopt);
    const Player& player = context_.player().value();
    timeReadout_->setTime(player.playheadSample, project.sampleRate(),
                          timecodeStartSeconds(project.timecodeStart(), project.fps()),
                          project.fps());
}

// Reads the notifiers directly, so it can be called from rebuild() and from a player change, which
// does not rebuild.
void Visualizer::updateCorner() {
    const Player& player = context_.player().value();
    soloToggle_->setActive(!player.soloTrackIds.empty());
    muteToggle_->setActive(!player.mutedTrackIds.empty());
    markersToggle_->setActive(context_.visualizer().value().showMarkers());
}

void Visualizer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBody();
    const VisualizerUIProperties& view = context_.visualizer().value();
    // A new height fits the rows again unless the vertical zoom was set by hand. Before the first
    // project there is no count and nothing to fit. The fit waits until the body has its new size.
    if (!view.zoomYManual() && lastTrackCount_) {
        const int count = *lastTrackCount_;
        afterFrame([this, count] { fitTracksVertically(count); });
    }
}

void Visualizer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
}

// Places the layers in the body. The ruler, grid, playhead and marker layers share one left edge,
// so the same frame gives the same x in all of them. The rows start further left, as they include
// the headers.
void Visualizer::layoutBody() {
    if (!shown_)
        return;
    const QRect area = body_->rect().adjusted(bodyInset, bodyInset, -bodyInset, 0);
    const int left = area.left();
    const int top = area.top();
    // QRect::right() is the last column inside: for a left of 10 and a width of 100 it is 109, and
    // the edge needed here is 110. The same goes for the bottom.
    const int right = area.right() + 1;
    const int bottom = area.bottom() + 1;
    corner_->setGeometry(left, top, int(timeline::headerWidth), cornerHeight);
    grid_->setGeometry(left + layerLeft, top + cornerHeight, right - left - layerLeft,
                       bottom - top - cornerHeight);
    rows_->setGeometry(left, top + cornerHeight, right - left, bottom - top - cornerHeight);
    playhead_->setGeometry(grid_->geometry());
    ruler_->setGeometry(left + layerLeft, top, right - left - layerLeft, cornerHeight);
    // The boundary and marker layers span the ruler as well as the rows.
    const QRect layers(left + layerLeft, top, right - left - layerLeft, bottom - top);
    boundaryLayer_->setGeometry(layers);
    boundaryLayer_->setVisible(!boundaryMarkers_.isEmpty());
    markerLayer_->setGeometry(layers);
    markerLayer_->setVisible(!otherMarkers_.isEmpty() &&
                             context_.visualizer().value().showMarkers());
    sectionLabel_->move(left + 227, top + 48);
    clipPanel_->setGeometry(right - panelWidth, top, panelWidth, bottom - top);
    // Raised from back to front, so the last one, the clip panel, ends on top. A new layer needs
    // its place in this list as well as in buildBody().
    for (QWidget* layer :
         std::initializer_list<QWidget*>{corner_, grid_, rows_, playhead_, ruler_, boundaryLayer_,
                                         sectionLabel_, markerLayer_, clipPanel_})
        layer->raise();
    // Reads the size of the rows, so it has to follow the geometry set above.
    updateExtents();
    updateFrame();
}

// The header does not scroll, so its width is taken off the visible part. With 480000 samples at
// 0.002 pixels each, the content is 960 pixels wide; beside 700 pixels of cells, part of it has to
// be scrolled to.
void Visualizer::updateExtents() {
    const double cells = std::max(0.0, rows_->width() - timeline::headerWidth);
    horizontal_.setExtent(std::max(1.0, totalSamples() * pixelsPerSample_), cells);
    vertical_.setExtent(rows_->contentHeight(), rows_->height());
}

void Visualizer::updateFrame() {
    if (!shown_)
        return;
    const TimelineFrame frame{.pixelsPerSample = pixelsPerSample_,
                              .scrollOffset = scrollOffset_,
                              .viewportWidth = viewportWidth(),
                              .totalSamples = totalSamples(),
                              .sampleRate = shown_->sampleRate(),
                              .fps = shown_->fps(),
                              .timecodeStart = shown_->timecodeStart()};
    for (TimelineLayer* layer : std::initializer_list<TimelineLayer*>{grid_, playhead_, ruler_,
                                                                      boundaryLayer_, markerLayer_})
        layer->setFrame(frame);
    rows_->setFrame(frame);
    if (!boundaryMarkers_.isEmpty())
        sectionLabel_->setSection(boundaryMarkers_, frame);
    else
        sectionLabel_->hide();
    // The slider follows the scale wherever the change came from: the keys, a pinch or a new
    // project.
    horizontalSlider_->setValue(
        timeline::pixelsPerSampleToSlider(pixelsPerSample_, viewportWidth(), totalSamples()));
}

void Visualizer::zoomIn() {
    // The pointer is known in the coordinates of the rows, while the zoom wants a distance from
    // the start of the cells. A pointer 100 pixels right of the headers gives 100. Before the
    // pointer has been over the rows there is no focal point.
    zoom(timeline::zoomFactor,
         lastPointerX_ ? std::optional(*lastPointerX_ - timeline::headerWidth) : std::nullopt);
}

void Visualizer::zoomOut() {
    zoom(1 / timeline::zoomFactor,
         lastPointerX_ ? std::optional(*lastPointerX_ - timeline::headerWidth) : std::nullopt);
}

// Applies the new scale and offset to the layers at once and lets the scroller catch up later.
// Several steps may arrive before that happens, as with a fast pinch.
void Visualizer::zoom(double factor, std::optional<double> focalPx) {
    if (!initialised_ || !shown_ || !horizontal_.hasPosition() || pixelsPerSample_ <= 0)
        return;
    // While a jump is pending the scroller still reports the old position, so the next step starts
    // from the pending one. If a first step leads from 100 to 250, the second builds on 250;
    // starting from 100 again would lose the focal point.
    const timeline::ZoomResult result =
        timeline::zoomStep({.factor = factor,
                            .focalPx = focalPx,
                            .basePosition = pendingZoomOffset_.value_or(horizontal_.position()),
                            .pixelsPerSample = pixelsPerSample_,
                            .scrollerWidth = horizontal_.viewportSize(),
                            .viewport = viewportWidth(),
                            .total = totalSamples()});
    pixelsPerSample_ = result.pixelsPerSample;
    scrollOffset_ = result.position;
    pendingZoomOffset_ = result.position;
    // The scroller needs the width at the new scale before it is sent to a position that may lie
    // beyond the old end.
    updateExtents();
    updateFrame();
    // One jump serves all steps made until then, as each overwrites the pending offset.
    if (zoomJumpScheduled_)
        return;
    zoomJumpScheduled_ = true;
    afterFrame([this] {
        zoomJumpScheduled_ = false;
        const auto target = std::exchange(pendingZoomOffset_, std::nullopt);
        if (target && horizontal_.hasPosition())
            horizontal_.jumpTo(*target);
        // Takes over where the scroller really ended up, in case it did not accept the target as
        // it was.
        scrollOffset_ = horizontal_.position();
        updateFrame();
    });
}

void Visualizer::setHorizontalFromSlider(double slider) {
    if (pixelsPerSample_ <= 0)
        return;
    const double wanted =
        timeline::sliderToPixelsPerSample(slider, viewportWidth(), totalSamples());
    // Zooming works with factors, so the wanted scale is divided by the current one: from 0.01 to
    // 0.02 is a factor of 2. The guard above keeps the divisor from being 0.
    zoom(wanted / pixelsPerSample_);
}

// Needs the final height of the rows, which is why callers go through afterFrame(). The separators
// are counted because they take height that does not scale with the zoom.
void Visualizer::fitTracksVertically(int displayTracks) {
    if (!shown_ || !vertical_.hasPosition())
        return;
    const int separators = separatorsBefore(displayItems_, std::nullopt);
    const auto zoomY = timeline::fittedZoomY(displayTracks, rows_->height(), separators,
                                             context_.visualizer().value().zoomY());
    // Goes through the notifier and not straight to the rows, so the slider and the extents follow
    // by way of rebuild().
    if (zoomY)
        context_.visualizer().setZoomY(*zoomY);
}

// The index counts display tracks, not items, so the separators above the track are passed
// separately.
void Visualizer::scrollToTrack(int index) {
    if (!shown_ || !vertical_.hasPosition())
        return;
    const auto target = timeline::scrollToTrackTarget(
        index, context_.visualizer().value().zoomY(), separatorsBefore(displayItems_, index),
        vertical_.position(), vertical_.viewportSize(), vertical_.maxExtent());
    if (target)
        vertical_.animateTo(*target, scrollToTrackMs);
}

// Runs for each change of the player, also while the playhead moves, so it updates the few parts
// concerned and does not rebuild.
void Visualizer::onPlayerChanged(const Player& player) {
    updateCorner();
    if (shown_) {
        timeReadout_->setTime(player.playheadSample, shown_->sampleRate(),
                              timecodeStartSeconds(shown_->timecodeStart(), shown_->fps()),
                              shown_->fps());
        playhead_->setPlayhead(player.playheadSample);
    }
    if (!shown_ || !horizontal_.hasPosition() || pixelsPerSample_ <= 0)
        return;
    const auto move = timeline::followPlayhead({.playheadSample = player.playheadSample,
                                                .lastPlayheadSample = lastPlayheadSample_,
                                                .playing = player.isPlaying,
                                                .pixelsPerSample = pixelsPerSample_,
                                                .position = horizontal_.position(),
                                                .viewport = viewportWidth(),
                                                .total = totalSamples()});
    // Stored after followPlayhead() has compared the old value with the new one, and before the
    // return below, so that the next comparison starts from here even when nothing had to scroll.
    lastPlayheadSample_ = player.playheadSample;
    if (!move)
        return;
    // A jump is applied at once. An animation starts after the frame and checks the scroller
    // again, as it may have lost its position by then.
    if (move->kind == timeline::FollowMove::Kind::jump) {
        horizontal_.jumpTo(move->position);
        return;
    }
    const double target = move->position;
    afterFrame([this, target] {
        if (horizontal_.hasPosition())
            horizontal_.animateTo(target, followAnimationMs);
    });
}

void Visualizer::onHeaderClick(qsizetype index, Qt::KeyboardModifiers keys) {
    if (index < 0 || index >= displayTracks_.size())
        return;
    // Copied out of the list, because changing the selection leads to rebuild(), which may replace
    // displayTracks_.
    const TrackId id = displayTracks_.at(index).id();
    // A range picked here runs over the tracks on display, unlike a tap on the header's body,
    // which uses all tracks of the project.
    QList<TrackId> ids;
    for (const Track& track : displayTracks_)
        ids.append(track.id());
    selectTrackByClick(context_.visualizer(), id, keys, ids);
}

// The positions count the items on display with their separators, while the project wants indices
// into its full list of tracks; the plan translates between them. It uses the folded categories
// the rows were built with, not those of the current settings.
void Visualizer::onReorder(qsizetype oldPosition, qsizetype newPosition) {
    const Project* project = context_.project().project.project();
    if (!project || !derivedFrom_)
        return;
    const auto plan =
        planRowReorder({displayItems_, displayTracks_, project->tracks(), derivedFrom_->folded},
                       oldPosition, newPosition);
    if (!plan)
        return; // the row returns to its place
    // One row can stand for several project tracks, which then move together in a single call.
    if (plan->from.size() == 1)
        context_.project().project.reorderTrackByFullIndex(plan->from.front(), plan->to);
    else
        context_.project().project.reorderTracksByFullIndex(plan->from, plan->to);
}

void Visualizer::openAddTrackDialog() {
    showAddTrackDialog(*window(), {.project = context_.project().project,
                                   .view = context_.visualizer(),
                                   .settings = context_.settings().importSettings()});
}

void Visualizer::openHeaderMenu(const Track& row, QPoint under) {
    // At most one header menu is open at a time.
    closeHeaderMenu();
    headerMenu_ = buildTrackHeaderMenu({context_.project().project, context_.visualizer(),
                                        context_.settings().importSettings(),
                                        context_.multiAafManifest(), *window()},
                                       row);
    headerMenu_->setAttribute(Qt::WA_DeleteOnClose);
    // The press that closes it outside is not handed on to what lies under the pointer.
    headerMenu_->setAttribute(Qt::WA_NoMouseReplay);
    // popup() returns at once, so the menu stays open after this call has ended.
    headerMenu_->popup(under);
}

// The result tells the rows that a press has been used up by closing the menu and should not
// select or drag anything.
bool Visualizer::closeHeaderMenu() {
    if (!headerMenu_ || !headerMenu_->isVisible())
        return false;
    headerMenu_->close();
    return true;
}

// Pointer moves are just noted and passed on to the rows. Wheel events stop here, as do the
// gestures the handler takes.
bool Visualizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rows_) {
        switch (event->type()) {
        case QEvent::MouseMove:
            lastPointerX_ = static_cast<QMouseEvent*>(event)->position().x();
            break;
        case QEvent::Wheel:
            return handleWheel(*static_cast<QWheelEvent*>(event));
        case QEvent::NativeGesture:
            return handleNativeGesture(*static_cast<QNativeGestureEvent*>(event));
        default:
            break;
        }
    } else if (watched == body_ && event->type() == QEvent::Resize) {
        layoutBody();
    }
    return QWidget::eventFilter(watched, event);
}

// Pixel deltas are used when the device gives them. Otherwise the angle is converted, so one notch
// of 120 becomes 60 pixels. Events with a phase come from a pan and can end in a fling; those
// without one are plain wheel steps.
bool Visualizer::handleWheel(QWheelEvent& event) {
    // Qt's deltas are positive towards the start; the scroll positions grow towards the end.
    const QPointF delta = event.pixelDelta().isNull()
                              ? QPointF(event.angleDelta()) * pixelsPerWheelDegree
                              : QPointF(event.pixelDelta());
    if (event.phase() != Qt::NoScrollPhase) {
        // A trackpad's two-finger pan.
        switch (event.phase()) {
        case Qt::ScrollBegin:
            if (horizontal_.hasPosition())
                horizontal_.jumpTo(horizontal_.position()); // stops a running fling
            // Each pan gets a fresh tracker that starts at offset 0, so speed from an earlier one
            // does not carry over.
            panTracker_.emplace();
            panOffset_ = 0;
            panTracker_->addPosition(double(event.timestamp()), 0);
            break;
        case Qt::ScrollUpdate:
        case Qt::ScrollMomentum:
            // The horizontal offset is summed up for the tracker even when this event scrolls
            // vertically. During momentum after the end of a pan there is no tracker, and the
            // event just scrolls.
            panOffset_ += delta.x();
            if (panTracker_)
                panTracker_->addPosition(double(event.timestamp()), panOffset_);
            // An event moves one axis and drops the smaller movement on the other, which keeps a
            // slightly slanted pan straight.
            if (timeline::panScrollsSideways(delta.x(), delta.y()))
                horizontal_.jumpTo(horizontal_.position() - delta.x());
            else
                vertical_.jumpTo(vertical_.position() - delta.y());
            break;
        case Qt::ScrollEnd: {
            auto tracker = std::exchange(panTracker_, std::nullopt);
            if (tracker && horizontal_.hasPosition()) {
                // The release is where the fingers rest: a pause before it leaves no velocity.
                tracker->addPosition(double(event.timestamp()), panOffset_);
                // Too slow a release gives no velocity and the content stays where it is. Only the
                // horizontal scroller is flung from here.
                if (const auto velocity = timeline::panFlingVelocity(tracker->velocity()))
                    horizontal_.fling(*velocity);
            }
            break;
        }
        case Qt::NoScrollPhase:
            break;
        }
        event.accept();
        return true;
    }
    // The deltas are negated to match the direction of the scroll positions. A result means that
    // the step goes sideways, for which Shift is passed along; otherwise it scrolls vertically,
    // where a notch down of -60 pixels adds 60 to the position.
    const auto sideways = timeline::wheelHorizontalDelta(
        -delta.x(), -delta.y(), event.modifiers().testFlag(Qt::ShiftModifier));
    if (sideways)
        horizontal_.jumpTo(horizontal_.position() + *sideways);
    else
        vertical_.jumpTo(vertical_.position() - delta.y());
    event.accept();
    return true;
}

// Both the start and the end of a gesture set the scales back to 1, so each pinch is measured from
// its own beginning.
bool Visualizer::handleNativeGesture(QNativeGestureEvent& event) {
    switch (event.gestureType()) {
    case Qt::BeginNativeGesture:
    case Qt::EndNativeGesture:
        lastScale_ = 1.0;
        pinchScale_ = 1.0;
        return true;
    case Qt::ZoomNativeGesture: {
        // The event carries the change of scale since the last one; the pinch's scale is their
        // product.
        lastPointerX_ = event.position().x();
        pinchScale_ *= 1 + event.value();
        if (pinchScale_ == 1.0)
            return true;
        // zoom() wants the step since the last event, not the whole pinch. Two events of 0.1 make
        // the scale 1.1 and then 1.21, and the second step is 1.21 / 1.1 = 1.1.
        const double ratio = pinchScale_ / lastScale_;
        lastScale_ = pinchScale_;
        if (ratio != 1)
            zoom(ratio, event.position().x() - timeline::headerWidth);
        return true;
    }
    default:
        return false;
    }
}

} // namespace mirelo
