/*
 * Paints the track headers and lays a TrackRow widget over a track's timeline cell, taking the
 * tops of both from paintedTops() so they stay aligned, also while a row is dragged. setRows()
 * replaces the item list; looks_ and, once partners are set, trackRows_ run parallel to it, so one
 * position indexes all three. A mouse press is resolved by headerAt(), remembered in press_ and
 * drag_, and ends on release as a tap, a toggle, a menu or a reorder. The order of the rows is not
 * changed here: a drop is reported through a callback, and the new order comes back through
 * setRows().
 */
#include "ui/timeline/track_rows_view.h"

#include "core/time/timeline_geometry.h"
#include "services/playback/player_notifier.h"
#include "ui/common/look.h"
#include "ui/timeline/clip_drag_controller.h"
#include "ui/timeline/key_mapping.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <map>

namespace mirelo {

namespace {
QColor cellGround() {
    return look::white(0.015);
}

// The pointer leads into the item itself, so it holds just as long as the list that owns the item
// is left unchanged. A separator gives null.
const Track* trackOf(const AafDisplayItem& item) {
    const auto* row = std::get_if<AafTrackItem>(&item);
    return row ? &row->track : nullptr;
}

QColor qColour(Color colour) {
    return QColor::fromRgba(colour.argb);
}

// The solo or mute buttons act on the selection when it holds the track and more.
QList<TrackId> affectedIds(const TrackId& id, const TrackIdSet& selected) {
    // With A and B selected, a button on A acts on both, while a button on C acts on C alone and
    // leaves the selection out of it.
    return selected.contains(id) && selected.size() > 1 ? selected.elements() : QList{id};
}
} // namespace

TrackRowsView::TrackRowsView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setMouseTracking(true);
    // Qt does not clear the background of an opaque widget, so paintEvent() has to fill the whole
    // rectangle before it draws anything.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The base class would delete the child rows too, but not until the members, the drag controller
// among them, are already gone. Hence the rows are deleted here.
TrackRowsView::~TrackRowsView() {
    deleteTrackRows();
}

void TrackRowsView::deleteTrackRows() {
    // The rows unregister from the drag controller as they go, before it does; rows of removed
    // tracks still waiting for deleteLater go too.
    trackRows_.clear();
    // findChildren() returns a list of its own, so deleting children while walking it does not
    // disturb the loop.
    for (TrackRow* row : findChildren<TrackRow*>(Qt::FindDirectChildrenOnly))
        delete row;
}

// Tears down in the order of dependence: rows use the controller and the partners, and the
// controller is built from the partners. Building up again runs the other way round. Rows for
// items that are already set are created at the end.
void TrackRowsView::setRowPartners(TrackRowPartners partners) {
    deleteTrackRows();
    clipDrags_.reset();
    partners_.reset();
    partners_.emplace(std::move(partners));
    clipDrags_ = std::make_unique<ClipDragController>(partners_->view, partners_->project);
    // Only the solo and mute sets shape a header; the playhead moving does not repaint them.
    const auto follow = [this](const Player& player) {
        if (player.soloTrackIds == soloed_ && player.mutedTrackIds == muted_)
            return;
        soloed_ = player.soloTrackIds;
        muted_ = player.mutedTrackIds;
        update();
    };
    // Run once by hand so that the headers start from the current solo and mute sets instead of
    // waiting for the next notification.
    follow(partners_->player.value());
    playerSubscription_ = partners_->player.listen(follow);
    refreshTrackRows();
}

// A position outside the list gives null as well, so callers may pass one without checking it
// first.
TrackRow* TrackRowsView::trackRow(qsizetype position) const {
    return position >= 0 && std::size_t(position) < trackRows_.size()
               ? trackRows_[std::size_t(position)]
               : nullptr;
}

// Needs project_ to be set. That holds for its callers because refreshTrackRows() creates no row
// without a project, and refreshRowInputs() touches existing rows alone. The cell width stops at 0
// when the widget is narrower than the header.
TrackRowInputs TrackRowsView::rowInputs(const Track& track) const {
    return {track, *project_, frame_.pixelsPerSample,
            std::max(0.0, width() - timeline::headerWidth), timeline::trackUnitHeight * zoomY_};
}

// Matches rows to tracks by id, so a track that stays keeps its widget and whatever state that
// holds. Going from A, B, C to A, C, D keeps the widgets of A and C, creates one for D, and hides
// and later deletes that of B.
void TrackRowsView::refreshTrackRows() {
    if (!partners_)
        return;
    std::map<TrackId, TrackRow*> previous;
    for (TrackRow* row : trackRows_) {
        if (row)
            previous.emplace(row->trackId(), row);
    }
    // One slot per item, separators included, so that trackRows_ can be indexed with a position in
    // items_.
    trackRows_.assign(std::size_t(items_.size()), nullptr);
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const Track* track = trackOf(items_.at(i));
        if (!track || !project_)
            continue;
        TrackRow*& row = trackRows_[std::size_t(i)];
        if (const auto kept = previous.find(track->id()); kept != previous.end()) {
            row = kept->second;
            // What is left in the map after the loop are the rows whose track has gone.
            previous.erase(kept);
            row->setInputs(rowInputs(*track));
        } else {
            row =
                new TrackRow(*partners_, *clipDrags_, rowInputs(*track), frame_.scrollOffset, this);
        }
    }
    // A row may be handling the event that removed its track.
    for (const auto& [id, row] : previous) {
        // deleteLater() waits for the event loop, so the row is hidden now to keep it from showing
        // over the new layout.
        row->hide();
        row->deleteLater();
    }
    placeTrackRows();
}

// Moves the cell widgets to match the painted headers. It has to follow any change of the items,
// the vertical zoom or position, the width or the drag, since update() alone repaints the headers
// but leaves the child widgets where they were.
void TrackRowsView::placeTrackRows() {
    if (trackRows_.empty())
        return;
    const std::vector<double> tops = paintedTops();
    const double rowHeight = timeline::trackUnitHeight * zoomY_;
    const double cellWidth = std::max(0.0, width() - timeline::headerWidth);
    for (std::size_t i = 0; i < trackRows_.size(); ++i) {
        TrackRow* row = trackRows_[i];
        if (!row)
            continue;
        const double top = tops[i] + timeline::rowGap;
        // A row counts as in view when any part of it is: with a height of 400, a row of 50 at top
        // -49 is shown and one at -50 is hidden.
        const bool inView = top < height() && top + rowHeight > 0;
        if (inView) {
            row->setGeometry(QRectF(timeline::headerWidth, top, cellWidth, rowHeight).toRect());
            row->show();
        } else {
            row->hide();
        }
    }
    // Child widgets are stacked among themselves, so the dragged cell is raised over the cells it
    // passes.
    if (drag_ && drag_->moved) {
        if (TrackRow* dragged = trackRow(drag_->position))
            dragged->raise();
    }
}

// Each row keeps the track it already has; just the scale and the size are worked out anew.
void TrackRowsView::refreshRowInputs() {
    for (TrackRow* row : trackRows_) {
        if (row)
            row->setInputs(rowInputs(row->inputs().track));
    }
}

void TrackRowsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshRowInputs();
    placeTrackRows();
}

void TrackRowsView::setRows(QList<AafDisplayItem> items, std::optional<Project> project) {
    items_ = std::move(items);
    project_ = std::move(project);
    // paintItem() reads looks_ by position, so the looks have to be rebuilt for the new items
    // before anything is painted.
    refreshLooks();
    // Both hold positions in the old list. They are dropped before refreshTrackRows(), because
    // placing the rows goes through paintedTops(), which would use the dragged position as an
    // index into the new list.
    press_.reset();
    drag_.reset();
    refreshTrackRows();
    update();
}

void TrackRowsView::setZoomY(double zoomY) {
    if (zoomY == zoomY_)
        return;
    zoomY_ = zoomY;
    refreshRowInputs();
    placeTrackRows();
    update();
}

// This copy feeds the painted highlight. The buttons and the menu read the selection from the
// partners' view instead.
void TrackRowsView::setSelection(TrackIdSet selected) {
    selected_ = std::move(selected);
    update();
}

void TrackRowsView::setSettings(const ImportSettings& settings) {
    settings_ = settings;
    refreshLooks();
    update();
}

void TrackRowsView::refreshLooks() {
    looks_.assign(std::size_t(items_.size()), RowLook{});
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const Track* track = trackOf(items_.at(i));
        if (!track)
            continue;
        // One entry per placed clip: a clip the project does not know, or one without a
        // subcategory, still adds an empty tag.
        std::vector<std::optional<QString>> tags;
        for (const PlacedClip& placed : track->clips()) {
            const auto clip = project_ ? project_->getClip(placed.clipId) : nullptr;
            tags.push_back(clip ? clip->subcategory() : std::nullopt);
        }
        RowLook& row = looks_[std::size_t(i)];
        const CategorySettings& categories = settings_.categorySettings;
        row.colour = qColour(headerStripColor(settings_.colorStyle, track->mediaType(), categories,
                                              track->category(), tags));
        const QString styled = applyNamingStyle(settings_.namingStyle, track->name());
        row.name = headerNameText(styled);
        row.nameTooltip = headerNameTooltip(styled, track->name());
        // A video row keeps its indicator empty.
        if (track->mediaType() != MediaType::video)
            row.indicator = channelIndicatorLook(track->channelCount(), track->channel(),
                                                 categories.isMonoToStereo(track->category()));
    }
}

void TrackRowsView::setFrame(const TimelineFrame& frame) {
    if (frame == frame_)
        return;
    // Scrolling is far more frequent than zooming, so a changed offset is passed on by itself and
    // the full inputs are rebuilt just for a new scale. A changed width arrives through
    // resizeEvent().
    const bool zoomed = frame.pixelsPerSample != frame_.pixelsPerSample;
    frame_ = frame;
    if (zoomed)
        refreshRowInputs();
    for (TrackRow* row : trackRows_) {
        if (row)
            row->setScrollOffset(frame_.scrollOffset);
    }
    update();
}

void TrackRowsView::setVerticalPosition(double position) {
    if (position == verticalPosition_)
        return;
    verticalPosition_ = position;
    placeTrackRows();
    update();
}

double TrackRowsView::itemHeight(qsizetype position) const {
    if (const auto* header = std::get_if<AafHeaderItem>(&items_.at(position)))
        return header->blockIndex == 0 ? 0 : timeline::separatorHeight;
    return timeline::rowPitch(zoomY_);
}

// Adds up the heights above the position. The item at the position is not read, so the size of the
// list is allowed too and gives the total height.
double TrackRowsView::itemTop(qsizetype position) const {
    double top = 0;
    for (qsizetype i = 0; i < position; ++i)
        top += itemHeight(i);
    return top;
}

double TrackRowsView::contentHeight() const {
    return itemTop(items_.size());
}

// The top edge belongs to an item and the bottom edge to the next one. With heights 0, 50 and 50,
// a list y of 50 finds the third item, and the first can never be hit.
std::optional<qsizetype> TrackRowsView::itemAt(double y) const {
    const double listY = y + verticalPosition_;
    double top = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const double bottom = top + itemHeight(i);
        if (listY >= top && listY < bottom)
            return i;
        top = bottom;
    }
    return std::nullopt;
}

// Compares the centre of the dragged row with the middles of the others, laid out as if it were
// gone. With four rows of 40, row 1 dragged, a grab offset of 10 and the pointer at 80, the centre
// is 90. It is past the middles at 20 and 60 but not 100, so the slot is 2 and the result 3:
// before row 3, counted with the dragged row still in place. A result one above the old position
// means it stays.
qsizetype TrackRowsView::dropPosition(const Drag& drag) const {
    const double centre = drag.pointerY - drag.grabOffset + itemHeight(drag.position) / 2;
    double top = 0;
    qsizetype slot = 0; // among the other items
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (i == drag.position)
            continue;
        const double height = itemHeight(i);
        if (centre < top + height / 2)
            break;
        top += height;
        ++slot;
    }
    return slot < drag.position ? slot : slot + 1;
}

std::vector<double> TrackRowsView::paintedTops() const {
    std::vector<double> tops(std::size_t(items_.size()), 0.0);
    double top = -verticalPosition_;
    if (!drag_ || !drag_->moved) {
        for (qsizetype i = 0; i < items_.size(); ++i) {
            tops[std::size_t(i)] = top;
            top += itemHeight(i);
        }
        return tops;
    }
    // The other rows open a gap where the dragged one would land; it follows the pointer.
    const qsizetype drop = dropPosition(*drag_);
    // Turns the drop position back into a slot among the other rows. In the example at
    // dropPosition(), drop 3 becomes slot 2: rows 0 and 2 are packed at 0 and 40, the gap takes 80
    // to 120 and row 3 starts at 120.
    const qsizetype gapBefore = drop > drag_->position ? drop - 1 : drop;
    const double gap = itemHeight(drag_->position);
    qsizetype slot = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (i == drag_->position)
            continue;
        if (slot++ == gapBefore)
            top += gap;
        tops[std::size_t(i)] = top;
        top += itemHeight(i);
    }
    // pointerY is in list coordinates, so the scroll position is taken off to get a top in the
    // widget.
    tops[std::size_t(drag_->position)] = drag_->pointerY - drag_->grabOffset - verticalPosition_;
    return tops;
}

void TrackRowsView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A row scrolled sideways repaints only its cell: the headers beside it are left alone.
    const bool headersExposed = event->rect().left() < timeline::headerWidth;
    painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
    const std::vector<double> tops = paintedTops();
    // The dragged row is painted last, over the others.
    const qsizetype dragged = drag_ && drag_->moved ? drag_->position : -1;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const double top = tops[std::size_t(i)];
        // Items outside the widget are skipped, and so are those without height at its upper edge.
        if (i != dragged && top < height() && top + itemHeight(i) > 0)
            paintItem(painter, i, top, headersExposed);
    }
    if (dragged >= 0)
        paintItem(painter, dragged, tops[std::size_t(dragged)], headersExposed);
}

void TrackRowsView::paintItem(QPainter& painter, qsizetype position, double top,
                              bool withHeader) const {
    const Track* track = trackOf(items_.at(position));
    if (!track)
        return; // a separator is empty space
    const double rowTop = top + timeline::rowGap;
    const double rowHeight = timeline::trackUnitHeight * zoomY_;
    const QRectF header(0, rowTop, timeline::headerWidth, rowHeight);
    const QRectF cell(timeline::headerWidth, rowTop, width() - timeline::headerWidth, rowHeight);
    painter.fillRect(cell, cellGround());
    if (withHeader)
        paintHeader(painter, *track, looks_[std::size_t(position)], header);
}

void TrackRowsView::paintHeader(QPainter& painter, const Track& track, const RowLook& row,
                                const QRectF& cell) const {
    painter.setPen(QColor::fromRgba(QRgb(headerBorderColour)));
    // Half a pixel in from the right edge puts the one-pixel line on the last column of the cell
    // instead of across its border.
    painter.drawLine(QPointF(cell.right() - 0.5, cell.top()),
                     QPointF(cell.right() - 0.5, cell.bottom()));
    const bool video = track.mediaType() == MediaType::video;
    // headerAt() builds the same layout for hit testing. The two have to stay equal, or clicks
    // land beside the parts that are drawn.
    track_header::paint(
        painter,
        track_header::layout(QRectF(cell.topLeft(), QSizeF(track_header::width, cell.height())),
                             video),
        {.strip = row.colour,
         .selected = selected_.contains(track.id()),
         .video = video,
         .name = row.name,
         .indicator = row.indicator,
         .solo = soloed_.contains(track.id()),
         .mute = muted_.contains(track.id())});
}

// Works with the resting places of the rows, not the tops painted during a drag, so it is asked
// when no drag is being shown. The track pointer in the result leads into items_ and does not
// outlive a call to setRows().
std::optional<TrackRowsView::HeaderHit> TrackRowsView::headerAt(const QPointF& point) const {
    if (point.x() < 0 || point.x() >= timeline::headerWidth)
        return std::nullopt;
    const auto position = itemAt(point.y());
    if (!position)
        return std::nullopt;
    const Track* track = trackOf(items_.at(*position));
    if (!track)
        return std::nullopt;
    const double top = itemTop(*position) - verticalPosition_ + timeline::rowGap;
    const QRectF header(0, top, track_header::width, timeline::trackUnitHeight * zoomY_);
    const auto parts = track_header::layout(header, track->mediaType() == MediaType::video);
    return HeaderHit{*position, track, track_header::spotAt(parts, point), header};
}

void TrackRowsView::headerTap(const HeaderHit& hit, Qt::KeyboardModifiers keys) {
    if (!partners_ || hit.spot == track_header::Spot::none) {
        // Outside the header's body the cell's own rule selects.
        if (callbacks_.onHeaderClick) {
            // The callback takes the index among the display tracks, which is smaller than the
            // position once separators come before it.
            if (const auto* row = std::get_if<AafTrackItem>(&items_.at(hit.position)))
                callbacks_.onHeaderClick(row->index, keys);
        }
        return;
    }
    // A range needs the project's list of tracks to run over.
    if (keys.testFlag(Qt::ShiftModifier) && !project_)
        return;
    QList<TrackId> ids;
    if (project_)
        for (const Track& track : project_->tracks())
            ids.append(track.id());
    selectTrackByClick(partners_->view, hit.track->id(), keys, ids);
}

void TrackRowsView::toggleSoloOrMute(const Track& track, bool solo) {
    if (!partners_)
        return;
    const QList<TrackId> ids = affectedIds(track.id(), partners_->view.value().selectedTrackIds());
    if (solo)
        partners_->player.toggleSoloFor(track.id(), ids);
    else
        partners_->player.toggleMuteFor(track.id(), ids);
}

void TrackRowsView::openHeaderMenu(const HeaderHit& hit) {
    if (!callbacks_.onHeaderMenu)
        return;
    if (partners_ && !partners_->view.value().selectedTrackIds().contains(hit.track->id()))
        partners_->view.setSelectedTrackId(hit.track->id());
    // Copied: the selection change may rebuild the rows.
    const Track row = *hit.track;
    callbacks_.onHeaderMenu(row, mapToGlobal(hit.header.bottomLeft()).toPoint());
}

bool TrackRowsView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = headerAt(help->pos());
        std::optional<QString> tip;
        if (hit && hit->spot == track_header::Spot::indicator)
            tip = looks_[std::size_t(hit->position)].indicator->label;
        else if (hit && hit->spot == track_header::Spot::nameBox)
            tip = looks_[std::size_t(hit->position)].nameTooltip;
        // Without a tip, one still showing from another part of the header is taken down. The
        // name's tip may itself be empty, which ends here as well.
        if (tip)
            QToolTip::showText(help->globalPos(), *tip, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TrackRowsView::mousePressEvent(QMouseEvent* event) {
    press_.reset();
    const auto hit = headerAt(event->position());
    if (!hit)
        return;
    // While the header's menu is open a press only closes it.
    if (callbacks_.closeHeaderMenu && callbacks_.closeHeaderMenu())
        return;
    if (event->button() == Qt::RightButton) {
        // A right press is just noted; the menu opens on release if the pointer is still over the
        // same row.
        press_ = Press{hit->position, event->position().y(), event->modifiers(), hit->spot};
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The chevron opens the menu on the press itself and records none, so its release has nothing
    // to act on.
    if (hit->spot == track_header::Spot::chevron) {
        openHeaderMenu(*hit);
        return;
    }
    press_ = Press{hit->position, event->position().y(), event->modifiers(), hit->spot};
    // A video row is never picked up, nor a row by its buttons.
    const bool button =
        hit->spot == track_header::Spot::solo || hit->spot == track_header::Spot::mute;
    if (hit->track->mediaType() != MediaType::video && !button) {
        const double listY = event->position().y() + verticalPosition_;
        // This arms the drag but does not start it: until the pointer has travelled, moved stays
        // false and the release counts as a click. isDragging() is already true from here on. With
        // the pointer at list y 130 and the row's top at 100, the grab offset is 30.
        drag_ = Drag{hit->position, listY - itemTop(hit->position), listY, false};
    }
}

void TrackRowsView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press as this event.
    const auto hit = headerAt(event->position());
    if (event->button() == Qt::LeftButton && hit && hit->spot == track_header::Spot::nameBox &&
        callbacks_.onRename) {
        // The release of this second press is still to come; with both cleared it does nothing.
        // The track is copied because the rename may replace the rows it points into.
        press_.reset();
        drag_.reset();
        const Track row = *hit->track;
        callbacks_.onRename(row);
        return;
    }
    // Any other double click is a plain second press, so two quick clicks on a solo button toggle
    // it twice.
    mousePressEvent(event);
}

void TrackRowsView::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_ || !(event->buttons() & Qt::LeftButton)) {
        // A hand over what acts on a press: the chevron and the buttons.
        const auto hit = headerAt(event->position());
        const bool acts =
            hit && (hit->spot == track_header::Spot::chevron ||
                    hit->spot == track_header::Spot::solo || hit->spot == track_header::Spot::mute);
        if (acts)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        return;
    }
    const double listY = event->position().y() + verticalPosition_;
    // A shift of one pixel still leaves a click, two pixels start the drag. Once started it goes
    // on, even if the pointer returns to where it was pressed.
    if (!drag_->moved && std::abs(event->position().y() - press_->y) < 2)
        return;
    drag_->moved = true;
    drag_->pointerY = listY;
    placeTrackRows();
    update();
}

void TrackRowsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const std::optional<Press> press = std::exchange(press_, std::nullopt);
        const auto hit = headerAt(event->position());
        if (press && hit && hit->position == press->position &&
            hit->spot != track_header::Spot::none)
            openHeaderMenu(*hit);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Both are taken out before the rows are placed, so these go back to their resting places
    // first. The callbacks then work from the local copies and may replace the items.
    const std::optional<Press> press = std::exchange(press_, std::nullopt);
    const std::optional<Drag> drag = std::exchange(drag_, std::nullopt);
    placeTrackRows();
    update();
    if (drag && drag->moved) {
        if (callbacks_.onReorder)
            callbacks_.onReorder(drag->position, dropPosition(*drag));
        return;
    }
    if (!press)
        return;
    const auto hit = headerAt(event->position());
    const bool solo = press->spot == track_header::Spot::solo;
    if (solo || press->spot == track_header::Spot::mute) {
        // A button acts when the pointer is let go over it.
        if (hit && hit->position == press->position && hit->spot == press->spot)
            toggleSoloOrMute(*hit->track, solo);
        return;
    }
    // The keys that count are those held at the press, and the pointer has to be over the same row
    // still.
    if (hit && hit->position == press->position)
        headerTap(*hit, press->keys);
}

} // namespace mirelo
