#include "ui/timeline/track_rows_view.h"

#include "core/time/timeline_geometry.h"
#include "ui/common/look.h"
#include "ui/common/track_colors.h"
#include "ui/timeline/clip_drag_controller.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace mirelo {

namespace {
// Over the page ground: the header a shade lighter than the cell, a selected header lighter still.
QColor headerGround(bool selected) {
    return look::white(selected ? 0.07 : 0.03);
}
QColor cellGround() {
    return look::white(0.015);
}

const Track* trackOf(const AafDisplayItem& item) {
    const auto* row = std::get_if<AafTrackItem>(&item);
    return row ? &row->track : nullptr;
}

QColor qColour(Color colour) {
    return QColor::fromRgba(colour.argb);
}
} // namespace

TrackRowsView::TrackRowsView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TrackRowsView::~TrackRowsView() {
    deleteTrackRows();
}

void TrackRowsView::deleteTrackRows() {
    // The rows unregister from the drag controller as they go, before it does; rows of removed
    // tracks still waiting for deleteLater go too.
    trackRows_.clear();
    for (TrackRow* row : findChildren<TrackRow*>(Qt::FindDirectChildrenOnly))
        delete row;
}

void TrackRowsView::setRowPartners(TrackRowPartners partners) {
    deleteTrackRows();
    clipDrags_.reset();
    partners_.reset();
    partners_.emplace(std::move(partners));
    clipDrags_ = std::make_unique<ClipDragController>(partners_->view, partners_->project);
    refreshTrackRows();
}

TrackRow* TrackRowsView::trackRow(qsizetype position) const {
    return position >= 0 && std::size_t(position) < trackRows_.size()
               ? trackRows_[std::size_t(position)]
               : nullptr;
}

TrackRowInputs TrackRowsView::rowInputs(const Track& track) const {
    return {track, *project_, frame_.pixelsPerSample,
            std::max(0.0, width() - timeline::headerWidth), timeline::trackUnitHeight * zoomY_};
}

void TrackRowsView::refreshTrackRows() {
    if (!partners_)
        return;
    std::map<TrackId, TrackRow*> previous;
    for (TrackRow* row : trackRows_) {
        if (row)
            previous.emplace(row->trackId(), row);
    }
    trackRows_.assign(std::size_t(items_.size()), nullptr);
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const Track* track = trackOf(items_.at(i));
        if (!track || !project_)
            continue;
        TrackRow*& row = trackRows_[std::size_t(i)];
        if (const auto kept = previous.find(track->id()); kept != previous.end()) {
            row = kept->second;
            previous.erase(kept);
            row->setInputs(rowInputs(*track));
        } else {
            row =
                new TrackRow(*partners_, *clipDrags_, rowInputs(*track), frame_.scrollOffset, this);
        }
    }
    // A row may be handling the event that removed its track.
    for (const auto& [id, row] : previous) {
        row->hide();
        row->deleteLater();
    }
    placeTrackRows();
}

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
        const bool inView = top < height() && top + rowHeight > 0;
        if (inView) {
            row->setGeometry(QRectF(timeline::headerWidth, top, cellWidth, rowHeight).toRect());
            row->show();
        } else {
            row->hide();
        }
    }
    if (drag_ && drag_->moved) {
        if (TrackRow* dragged = trackRow(drag_->position))
            dragged->raise();
    }
}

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
    refreshLooks();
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
        std::vector<std::optional<QString>> tags;
        for (const PlacedClip& placed : track->clips()) {
            const auto clip = project_ ? project_->getClip(placed.clipId) : nullptr;
            tags.push_back(clip ? clip->subcategory() : std::nullopt);
        }
        looks_[std::size_t(i)].colour =
            qColour(trackColor(track->mediaType(), track->category(), tags, settings_));
    }
}

void TrackRowsView::setFrame(const TimelineFrame& frame) {
    if (frame == frame_)
        return;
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

double TrackRowsView::itemTop(qsizetype position) const {
    double top = 0;
    for (qsizetype i = 0; i < position; ++i)
        top += itemHeight(i);
    return top;
}

double TrackRowsView::contentHeight() const {
    return itemTop(items_.size());
}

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
    tops[std::size_t(drag_->position)] = drag_->pointerY - drag_->grabOffset - verticalPosition_;
    return tops;
}

void TrackRowsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
    const std::vector<double> tops = paintedTops();
    // The dragged row is painted last, over the others.
    const qsizetype dragged = drag_ && drag_->moved ? drag_->position : -1;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const double top = tops[std::size_t(i)];
        if (i != dragged && top < height() && top + itemHeight(i) > 0)
            paintItem(painter, i, top);
    }
    if (dragged >= 0)
        paintItem(painter, dragged, tops[std::size_t(dragged)]);
}

void TrackRowsView::paintItem(QPainter& painter, qsizetype position, double top) const {
    const Track* track = trackOf(items_.at(position));
    if (!track)
        return; // a separator is empty space
    const double rowTop = top + timeline::rowGap;
    const double rowHeight = timeline::trackUnitHeight * zoomY_;
    const QRectF header(0, rowTop, timeline::headerWidth, rowHeight);
    const QRectF cell(timeline::headerWidth, rowTop, width() - timeline::headerWidth, rowHeight);
    painter.fillRect(cell, cellGround());
    paintHeader(painter, *track, looks_[std::size_t(position)], header);
}

void TrackRowsView::paintHeader(QPainter& painter, const Track& track, const RowLook& row,
                                const QRectF& cell) const {
    const bool selected = selected_.contains(track.id());
    painter.fillRect(cell, headerGround(selected));
    painter.setPen(QColor::fromRgba(QRgb(headerBorderColour)));
    painter.drawLine(QPointF(cell.right() - 0.5, cell.top()),
                     QPointF(cell.right() - 0.5, cell.bottom()));

    painter.fillRect(QRectF(cell.left(), cell.top(), 4, cell.height()), row.colour);
    if (selected) {
        painter.setPen(QPen(QColor::fromRgba(look::accent), 1));
        painter.drawRect(cell.adjusted(0.5, 0.5, -1.5, -0.5));
    }

    const QRectF text = cell.adjusted(14, 6, -10, -6);
    painter.setPen(look::primaryText());
    painter.setFont(look::font(13, QFont::Medium));
    const QFontMetrics nameMetrics = painter.fontMetrics();
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop,
                     nameMetrics.elidedText(track.name(), Qt::ElideRight, int(text.width())));
    if (text.height() >= 32) {
        painter.setPen(look::secondaryText());
        painter.setFont(look::font(11));
        const QString detail = track.mediaType() == MediaType::video
                                   ? QStringLiteral("Video")
                                   : QStringLiteral("%1 · %2 ch")
                                         .arg(defaultDisplayName(track.category()))
                                         .arg(track.channelCount());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, detail);
    }
}

void TrackRowsView::mousePressEvent(QMouseEvent* event) {
    press_.reset();
    if (event->button() != Qt::LeftButton || event->position().x() >= timeline::headerWidth)
        return;
    const auto position = itemAt(event->position().y());
    if (!position || !trackOf(items_.at(*position)))
        return;
    press_ = Press{*position, event->position().y(), event->modifiers()};
    // A video row is never picked up.
    if (trackOf(items_.at(*position))->mediaType() != MediaType::video) {
        const double listY = event->position().y() + verticalPosition_;
        drag_ = Drag{*position, listY - itemTop(*position), listY, false};
    }
}

void TrackRowsView::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_ || !(event->buttons() & Qt::LeftButton))
        return;
    const double listY = event->position().y() + verticalPosition_;
    if (!drag_->moved && std::abs(event->position().y() - press_->y) < 2)
        return;
    drag_->moved = true;
    drag_->pointerY = listY;
    placeTrackRows();
    update();
}

void TrackRowsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<Press> press = std::exchange(press_, std::nullopt);
    const std::optional<Drag> drag = std::exchange(drag_, std::nullopt);
    placeTrackRows();
    update();
    if (drag && drag->moved) {
        if (callbacks_.onReorder)
            callbacks_.onReorder(drag->position, dropPosition(*drag));
        return;
    }
    if (press && callbacks_.onHeaderClick) {
        if (const auto* row = std::get_if<AafTrackItem>(&items_.at(press->position)))
            callbacks_.onHeaderClick(row->index, press->keys);
    }
}

} // namespace mirelo
