/*
 * Paints one track's clips and turns mouse input over them into changes of the view and the
 * player. Painting goes through visibleClips(), which rebuilds its list only when the inputs or
 * the list's key call for it; the listeners merely ask for a repaint. The mouse handlers gather
 * the current state, let the track_row functions turn it into a list of commands, and apply() runs
 * that list. Clip drags are handed to the shared ClipDragController, where the row is registered
 * for its whole life. A plain left click is held back by a timer until it can no longer become a
 * double click.
 */
#include "ui/timeline/track_row.h"

#include "core/state/clip_drag_rules.h"
#include "core/support/detached_task.h"
#include "services/playback/player_notifier.h"
#include "ui/timeline/clip_drag_controller.h"
#include "ui/timeline/key_mapping.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace mirelo {

using track_row::RowCommand;

namespace {
QColor rowBackground(bool selected) {
    QColor colour = QColor::fromRgb(selected ? 0x818080 : 0x373737);
    colour.setAlphaF(selected ? 0.216f : 0.214f);
    return colour;
}

// The same track and project objects: an edit replaces the project and the tracks it touches,
// so shared lists mean nothing that shapes the clips changed.
bool sameObjects(const TrackRowInputs& a, const TrackRowInputs& b) {
    // isSharedWith() compares storage, not elements, so the check stays cheap for long lists.
    // Equal lists in separate storage count as different, which costs no more than a rebuild.
    return a.track.id() == b.track.id() && a.track.clips().isSharedWith(b.track.clips()) &&
           a.track.category() == b.track.category() && a.track.mediaType() == b.track.mediaType() &&
           a.project.tracks().isSharedWith(b.project.tracks()) &&
           a.project.clips().isSharedWith(b.project.clips());
}
} // namespace

TrackRow::TrackRow(const TrackRowPartners& partners, ClipDragController& drags,
                   TrackRowInputs inputs, double scrollOffset, QWidget* parent)
    : QWidget(parent), partners_(partners), drags_(drags), inputs_(std::move(inputs)),
      scrollOffset_(scrollOffset) {
    // The two flags are copied before the player listener is added, as that listener compares each
    // new state with them.
    const Player& player = partners_.player.value();
    loop_ = player.loop;
    move_ = player.move;
    subscriptions_.push_back(partners_.view.listen([this](const auto&) { update(); }));
    subscriptions_.push_back(partners_.settings.listen([this](const auto&) {
        // The counter goes into the clip list's key and stands in for comparing whole settings: a
        // list built under an earlier generation can be told from a current one.
        ++settingsGeneration_;
        update();
    }));
    subscriptions_.push_back(partners_.isFromAaf.listen([this](const auto&) { update(); }));
    // Only the loop and move flags shape a row; the playhead moving does not repaint it.
    subscriptions_.push_back(partners_.player.listen([this](const Player& next) {
        if (next.loop == loop_ && next.move == move_)
            return;
        loop_ = next.loop;
        move_ = next.move;
        update();
    }));
    // The controller gets a reference to this row and the destructor takes it back, so the
    // controller must outlive the row.
    drags_.addRow(*this);
}

TrackRow::~TrackRow() {
    drags_.removeRow(*this);
}

void TrackRow::setInputs(TrackRowInputs inputs) {
    // Has to be worked out before the move below, which replaces the old inputs. The viewport
    // width and the sample rate are not compared here, since they enter the key through the
    // visible window.
    const bool keep = inputs.pixelsPerSample == inputs_.pixelsPerSample &&
                      inputs.height == inputs_.height && sameObjects(inputs, inputs_);
    inputs_ = std::move(inputs);
    if (!keep) {
        // The list's key holds neither the track nor the row height, so it cannot notice these
        // changes and the caches are dropped by hand.
        spans_.reset();
        cachedClips_.reset();
        lastKey_.reset();
    }
    update();
}

// Scrolling leaves the caches alone; the next paint compares the visible window with the one the
// list was built for and decides whether the list still serves.
void TrackRow::setScrollOffset(double offset) {
    if (offset == scrollOffset_)
        return;
    scrollOffset_ = offset;
    update();
}

// Collects what can change the clip list while the inputs stay the same. The highlight is on only
// when the setting asks for it and the project comes from an AAF, so a change of either that
// leaves the result the same does not alter this field.
track_row::ClipListKey TrackRow::currentKey() const {
    const ImportSettings& settings = partners_.settings.value();
    return {track_row::visibleWindow(scrollOffset_, inputs_.pixelsPerSample, inputs_.viewportWidth,
                                     inputs_.project.sampleRate()),
            move_, track_row::selectedClipKeys(partners_.view.value().selectedClipRefs()),
            settings.highlightIncompleteMetadata && partners_.isFromAaf.value(),
            settingsGeneration_};
}

// Returns a reference into the row's own cache, valid until the next rebuild or until setInputs()
// drops the list. There are two levels: the spans last as long as the track and project do, while
// the list is also rebuilt for a new window, mode, selection or settings.
const std::vector<track_row::VisibleClip>& TrackRow::visibleClips() {
    track_row::ClipListKey key = currentKey();
    const double overscan = track_row::overscanSamples(inputs_.project.sampleRate());
    if (cachedClips_ && lastKey_ && track_row::canReuseClipList(*lastKey_, key, overscan))
        return *cachedClips_;
    if (!spans_)
        spans_ = track_row::resolveClipSpans(inputs_.track, inputs_.project);
    cachedClips_ = track_row::buildVisibleClips({.track = inputs_.track,
                                                 .spans = *spans_,
                                                 .settings = partners_.settings.value(),
                                                 .window = key.window,
                                                 .pixelsPerSample = inputs_.pixelsPerSample,
                                                 .height = inputs_.height,
                                                 .highlight = key.highlight,
                                                 .moveMode = key.moveMode,
                                                 .selectedKeys = key.selectedKeys});
    // The key is moved only now, after the build above has read its window, flags and selected
    // keys.
    lastKey_ = std::move(key);
    ++listsBuilt_;
    clipsBuilt_ += qsizetype(cachedClips_->size());
    // Waveform painters of clips that left the list are dropped here. The keys must be formed just
    // as in paintEvent(), or painters still in use would be thrown away.
    QSet<QString> built;
    built.reserve(qsizetype(cachedClips_->size()));
    for (const track_row::VisibleClip& clip : *cachedClips_)
        built.insert(
            track_row::clipKey(trackId(), clip.placed.clipId, clip.placed.timelineStartSamples));
    waveforms_.keepOnly(built);
    return *cachedClips_;
}

bool TrackRow::multiClipSelection() const {
    return partners_.view.value().selectedClipRefs().size() >= 2;
}

// Ghosts appear in two cases: on the hovered row once the controller accepts the drop there, which
// makes them active, and on other rows that could take the dragged clips, as a hint. With no drag,
// or on a row that cannot take the clips, the result has no boxes and paintGhosts() draws nothing.
TrackRow::Ghosts TrackRow::ghosts() const {
    const auto& dragging = partners_.view.value().draggingClipData();
    if (!dragging)
        return {};
    const bool active = drags_.hoverRow() == this && drags_.hoverAccepts();
    if (!active && !canAcceptDrop(*dragging, inputs_.track, inputs_.project))
        return {};
    Ghosts ghosts{{}, active};
    for (const auto& [start, duration] : ghostSpans(*dragging, trackId()))
        ghosts.boxes.push_back(
            track_row::ghostRect(start, duration, inputs_.pixelsPerSample, inputs_.height));
    return ghosts;
}

void TrackRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const VisualizerUIProperties& view = partners_.view.value();
    painter.fillRect(rect(), rowBackground(view.selectedTrackIds().contains(trackId())));
    // Without a positive scale samples have no place on screen, so just the background is painted.
    if (inputs_.pixelsPerSample <= 0)
        return;
    // From here on x is in timeline pixels, for the ghosts and the selection too. At 0.01 pixels
    // per sample a clip starting at sample 48000 is drawn at 480, and with a scroll offset of 400
    // it appears 80 from the row's left edge.
    painter.translate(-scrollOffset_, 0);
    const double left = scrollOffset_;
    const double right = scrollOffset_ + width();
    // A row that is not the drag's source gets an empty optional, which equals no key, so a clip
    // is dimmed only in the row it is being dragged from.
    const std::optional<QString>& dragged =
        drags_.source() == this ? drags_.sourceKey() : std::optional<QString>();
    for (const track_row::VisibleClip& clip : visibleClips()) {
        const track_row::ClipLook& look = clip.look;
        const double x = double(clip.placed.timelineStartSamples) * inputs_.pixelsPerSample;
        const double width =
            track_row::clipGeometry(look.durationSamples, look.pixelsPerSample, look.trackHeight)
                .width;
        // The list reaches half a second beyond the view; what lies there is not painted.
        if (x + width < left || x > right)
            continue;
        const QString key =
            track_row::clipKey(trackId(), clip.placed.clipId, clip.placed.timelineStartSamples);
        const QColor fill = clipColours(look).waveformFill;
        painter.setOpacity(dragged == key ? 0.3 : 1.0);
        paintClipView(painter, QPointF(x, track_row::clipTop), look,
                      waveforms_.painterFor(key, look.waveform, fill));
    }
    // The last clip painted may have been the dimmed one; without this reset the ghosts and the
    // selection would inherit its opacity.
    painter.setOpacity(1.0);
    paintGhosts(painter);
    paintSelection(painter);
}

void TrackRow::paintGhosts(QPainter& painter) const {
    const Ghosts shown = ghosts();
    if (shown.boxes.empty())
        return;
    // The colour is that of this row's category, not of the dragged clip's, and its alpha is then
    // replaced by the style's values.
    const QColor colour = QColor::fromRgba(
        partners_.settings.value().categorySettings.colorOf(inputs_.track.category()).argb);
    const track_row::GhostStyle style = track_row::ghostStyle(shown.active);
    QColor fill = colour;
    fill.setAlpha(style.fillAlpha);
    QColor border = colour;
    border.setAlpha(style.borderAlpha);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, style.borderWidth));
    painter.setBrush(fill);
    for (const QRectF& box : shown.boxes)
        painter.drawRoundedRect(box, track_row::clipCornerRadius, track_row::clipCornerRadius);
    painter.restore();
}

// Draws the time range only on the track that owns it and not in move mode. An empty or reversed
// range draws nothing. At 0.01 pixels per sample the range 48000 to 96000 fills 480 to 960, and
// the edge lines lie inside it, at 480 to 481.5 and 958.5 to 960.
void TrackRow::paintSelection(QPainter& painter) const {
    const VisualizerUIProperties& view = partners_.view.value();
    if (move_ || !view.selectionStart() || !view.selectionEnd() ||
        *view.selectionStart() >= *view.selectionEnd() || view.selectionTrackId() != trackId())
        return;
    const double a = double(*view.selectionStart()) * inputs_.pixelsPerSample;
    const double b = double(*view.selectionEnd()) * inputs_.pixelsPerSample;
    const double h = height();
    painter.fillRect(QRectF(a, 0, b - a, h), QColor::fromRgba(loop_ ? 0x3CFF4402 : 0x46BBCCD4));
    const QColor edge = QColor::fromRgba(loop_ ? 0xC8FF4402 : 0xCC6E7A80);
    painter.fillRect(QRectF(a, 0, 1.5, h), edge);
    painter.fillRect(QRectF(b - 1.5, 0, 1.5, h), edge);
}

// Records where and how the press happened, runs its commands and, in move mode, may start a drag.
// The position and the modifier are stored because the move, release and timer handlers need them
// later, when the modifier key may already be up.
void TrackRow::press(QMouseEvent& event) {
    const double x = timelineX(event.position());
    pointerDownX_ = x;
    pointerDownWithMeta_ = isCommandModifier(event.modifiers());
    pressPosition_ = event.position();
    movedSincePress_ = false;
    const double pps = inputs_.pixelsPerSample;
    const Qt::MouseButtons buttons = event.buttons();
    std::optional<SelectedClipRef> underPointer;
    // The comparison is with the whole set of held buttons, so a left press while another button
    // is down does not count.
    if (buttons == Qt::LeftButton && pointerDownWithMeta_) {
        if (const auto hit = track_row::hitTestClip(inputs_.track, inputs_.project, pps, x))
            underPointer = SelectedClipRef{trackId(), hit->clipId, hit->timelineStartSamples};
    }
    apply(track_row::pressCommands({.buttons = buttons,
                                    .command = pointerDownWithMeta_,
                                    .multiClipSelection = multiClipSelection(),
                                    .playing = partners_.player.value().isPlaying,
                                    .sample = track_row::pxToSample(x, pps),
                                    .clipUnderPointer = underPointer}));
    // In move mode a press on a built clip of an audio row starts its drag at once.
    if (buttons != Qt::LeftButton || !move_ || inputs_.track.mediaType() == MediaType::video)
        return;
    // Looked up again after the commands, as they may have given the row new inputs. The hit comes
    // from the track's data, while the drag needs the built clip, so the loop below finds it by id
    // and start together.
    const auto hit = track_row::hitTestClip(inputs_.track, inputs_.project, pps, x);
    if (!hit)
        return;
    for (const track_row::VisibleClip& clip : visibleClips()) {
        if (clip.draggable && clip.placed.clipId == hit->clipId &&
            clip.placed.timelineStartSamples == hit->timelineStartSamples) {
            // The grab point is measured from the clip's top left corner: a press at timeline x
            // 500 on a clip that starts at 480 gives 20.
            const QPointF grab(x - double(hit->timelineStartSamples) * pps,
                               event.position().y() - track_row::clipTop);
            drags_.start(*this, clip, grab, event.globalPosition().toPoint());
            return;
        }
    }
}

void TrackRow::mousePressEvent(QMouseEvent* event) {
    // Remembered before the timer is cleared, because mouseDoubleClickEvent() accepts a double
    // click only if a first click was still waiting. Killing the timer keeps that first click from
    // acting as well.
    clickWasPending_ = clickTimer_ != 0;
    if (clickTimer_) {
        killTimer(clickTimer_);
        clickTimer_ = 0;
    }
    doubleClickPending_ = false;
    press(*event);
}

void TrackRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends it after the second press, which went through mousePressEvent; the double
    // click completes on the release that follows, and only after a first click.
    doubleClickPending_ =
        clickWasPending_ && event->button() == Qt::LeftButton && !drags_.isDragging();
}

void TrackRow::mouseMoveEvent(QMouseEvent* event) {
    if (drags_.isDragging() && drags_.source() == this) {
        drags_.moveTo(event->globalPosition().toPoint());
        return;
    }
    // Once set, this stays set until the next press, so returning to the starting point does not
    // turn the gesture back into a click. The commands below do not wait for the threshold; it
    // matters only to the release.
    if ((event->position() - pressPosition_).manhattanLength() >= QApplication::startDragDistance())
        movedSincePress_ = true;
    const double pps = inputs_.pixelsPerSample;
    apply(track_row::moveCommands(
        {.buttons = event->buttons(),
         .multiClipSelection = multiClipSelection(),
         .hasSelectionStart = partners_.view.value().selectionStart().has_value(),
         .anchor = track_row::pxToSample(pointerDownX_, pps),
         .sample = track_row::pxToSample(timelineX(event->position()), pps)}));
}

// The order of the checks sets the meaning of a release: the end of a drag comes first, then a
// press that moved, which is dropped for either button, so a right-button sweep opens no menu.
// What remains is a right click, a double click or a plain click.
void TrackRow::mouseReleaseEvent(QMouseEvent* event) {
    if (drags_.isDragging() && drags_.source() == this) {
        // A drag's release is never a click.
        drags_.release(event->globalPosition().toPoint());
        doubleClickPending_ = false;
        return;
    }
    if (movedSincePress_) {
        doubleClickPending_ = false;
        return;
    }
    if (event->button() == Qt::RightButton) {
        openClipMenu(*event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The flag is cleared as it is read, so one double click is carried out once.
    if (std::exchange(doubleClickPending_, false)) {
        const double pps = inputs_.pixelsPerSample;
        const auto hit = track_row::hitTestClip(inputs_.track, inputs_.project, pps, pointerDownX_);
        std::optional<SelectedClipRef> ref;
        Samples end = 0;
        if (hit) {
            ref = SelectedClipRef{trackId(), hit->clipId, hit->timelineStartSamples};
            // For a clip starting at 48000 with a duration of 24000 the end is 72000; with no clip
            // under the press it stays 0 and the reference stays empty.
            end =
                hit->timelineStartSamples + inputs_.project.getDurationSamplesClipById(hit->clipId);
        }
        apply(track_row::doubleClickCommands({.pressedWithCommand = pointerDownWithMeta_,
                                              .playing = partners_.player.value().isPlaying,
                                              .clipUnderPress = ref,
                                              .clipEnd = end}));
        return;
    }
    // The click only takes effect in timerEvent(), one double-click interval later, unless another
    // press in this row cancels it first.
    pendingClickX_ = timelineX(event->position());
    clickTimer_ = startTimer(QApplication::doubleClickInterval());
}

void TrackRow::openClipMenu(const QMouseEvent& event) {
    // Needs a callback that opens the menu, and does nothing while a menu is reported open. A
    // missing clipMenuOpen callback counts as no menu open.
    if (!partners_.openClipMenu || (partners_.clipMenuOpen && partners_.clipMenuOpen()))
        return;
    const double x = timelineX(event.position());
    const double pps = inputs_.pixelsPerSample;
    const auto hit = track_row::hitTestClip(inputs_.track, inputs_.project, pps, x);
    if (!hit)
        return;
    // Copies: the commands may hand the row new inputs.
    const Project project = inputs_.project;
    // Commands and menu are planned together from the state before either takes effect; the
    // commands then run first, so the menu opens over their result.
    const track_row::ClipMenuOpening opening = track_row::planClipMenuOpening(
        {trackId(), *hit, track_row::pxToSample(x, pps), partners_.player.value().isPlaying},
        partners_.view.value(), project);
    const QPoint at = event.globalPosition().toPoint();
    apply(opening.commands);
    partners_.openClipMenu({opening.menu, at});
}

void TrackRow::timerEvent(QTimerEvent* event) {
    if (event->timerId() != clickTimer_) {
        QWidget::timerEvent(event);
        return;
    }
    // Qt timers repeat until killed, so this makes it fire once. Setting the id to 0 tells the
    // next press that no click is waiting.
    killTimer(clickTimer_);
    clickTimer_ = 0;
    apply(track_row::clickCommands(
        {.pressedWithCommand = pointerDownWithMeta_,
         .multiClipSelection = multiClipSelection(),
         .playing = partners_.player.value().isPlaying,
         .sample = track_row::pxToSample(pendingClickX_, inputs_.pixelsPerSample)}));
}

// Runs the commands in the order given, all for the track and project as they were at the start,
// even if an earlier command replaces them.
void TrackRow::apply(const std::vector<RowCommand>& commands) {
    VisualizerNotifier& view = partners_.view;
    PlayerNotifier& player = partners_.player;
    // Copies: a command may replace the project or the row's inputs.
    const Track track = inputs_.track;
    const Project project = inputs_.project;
    const TrackId id = track.id();
    for (const RowCommand& command : commands) {
        switch (command.kind) {
        case RowCommand::Kind::closeMenu:
            if (partners_.closeClipMenu)
                partners_.closeClipMenu();
            break;
        case RowCommand::Kind::selectTrack:
            view.setSelectedTrackId(id);
            break;
        case RowCommand::Kind::setSelection:
            view.setSelection(command.a, command.b, id);
            break;
        case RowCommand::Kind::clearSelection:
            view.clearSelection();
            break;
        case RowCommand::Kind::clearSelectionEnd:
            player.clearSelectionEnd();
            break;
        case RowCommand::Kind::toggleClip:
            // This kind and selectClip must carry a clip reference, which is read here without a
            // check.
            view.toggleClipRef(*command.ref);
            break;
        case RowCommand::Kind::selectClip:
            view.selectClipRef(*command.ref);
            break;
        case RowCommand::Kind::clearClipSelection:
            view.clearClipSelection();
            break;
        case RowCommand::Kind::seek:
            // The player calls are started and not waited for, so the next command may run before
            // the seek has finished.
            fireAndForget(player.seek(command.a));
            break;
        case RowCommand::Kind::seekAndPlay:
            fireAndForget(player.seekAndPlay(command.a, track, project));
            break;
        case RowCommand::Kind::playSelection:
            fireAndForget(player.playSelection(command.a, command.b, project, track));
            break;
        case RowCommand::Kind::stop:
            fireAndForget(player.stop());
            break;
        }
    }
}

} // namespace mirelo
