#include "ui/timeline/track_rows_view.h"

#include "core/time/timeline_geometry.h"
#include "ui/common/look.h"
#include "ui/common/track_colors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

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

void TrackRowsView::setRows(QList<AafDisplayItem> items, std::optional<Project> project) {
    items_ = std::move(items);
    project_ = std::move(project);
    refreshLooks();
    press_.reset();
    drag_.reset();
    update();
}

void TrackRowsView::setZoomY(double zoomY) {
    if (zoomY == zoomY_)
        return;
    zoomY_ = zoomY;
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
        RowLook& row = looks_[std::size_t(i)];
        std::vector<std::optional<QString>> tags;
        for (const PlacedClip& placed : track->clips()) {
            const auto clip = project_ ? project_->getClip(placed.clipId) : nullptr;
            const std::optional<QString> tag = clip ? clip->subcategory() : std::nullopt;
            tags.push_back(tag);
            row.clips.push_back(
                {placed.timelineStartSamples, clip ? clip->durationSamples() : 0,
                 qColour(clipColor(track->mediaType(), track->category(), tag, settings_)),
                 clip ? clip->clipName() : QString()});
        }
        row.colour = qColour(trackColor(track->mediaType(), track->category(), tags, settings_));
    }
}

void TrackRowsView::setFrame(const TimelineFrame& frame) {
    if (frame == frame_)
        return;
    frame_ = frame;
    update();
}

void TrackRowsView::setVerticalPosition(double position) {
    if (position == verticalPosition_)
        return;
    verticalPosition_ = position;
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

void TrackRowsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
    if (!drag_ || !drag_->moved) {
        double top = -verticalPosition_;
        for (qsizetype i = 0; i < items_.size() && top < height(); ++i) {
            const double itemBottom = top + itemHeight(i);
            if (itemBottom > 0)
                paintItem(painter, i, top);
            top = itemBottom;
        }
        return;
    }
    // The other rows open a gap where the dragged one would land; it follows the pointer.
    const qsizetype drop = dropPosition(*drag_);
    const qsizetype gapBefore = drop > drag_->position ? drop - 1 : drop;
    const double gap = itemHeight(drag_->position);
    double top = -verticalPosition_;
    qsizetype slot = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (i == drag_->position)
            continue;
        if (slot++ == gapBefore)
            top += gap;
        if (top < height() && top + itemHeight(i) > 0)
            paintItem(painter, i, top);
        top += itemHeight(i);
    }
    paintItem(painter, drag_->position, drag_->pointerY - drag_->grabOffset - verticalPosition_);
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
    const RowLook& row = looks_[std::size_t(position)];
    painter.save();
    painter.setClipRect(cell);
    paintClips(painter, row, cell);
    painter.restore();
    paintHeader(painter, *track, row, header);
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

void TrackRowsView::paintClips(QPainter& painter, const RowLook& row, const QRectF& cell) const {
    if (frame_.pixelsPerSample <= 0)
        return;
    const double pps = frame_.pixelsPerSample;
    const double leftSample = frame_.scrollOffset / pps;
    const double rightSample = (frame_.scrollOffset + cell.width()) / pps;
    // Clips are in start order: begin at the last one that starts left of the view.
    auto it = std::lower_bound(
        row.clips.cbegin(), row.clips.cend(), leftSample,
        [](const ClipSpan& clip, double sample) { return double(clip.start) < sample; });
    if (it != row.clips.cbegin())
        --it;
    painter.setFont(look::font(11));
    painter.setPen(look::primaryText());
    const QRectF body = cell.adjusted(0, 3, 0, -3);
    for (; it != row.clips.cend() && double(it->start) <= rightSample; ++it) {
        const double x = cell.left() + double(it->start) * pps - frame_.scrollOffset;
        const double w = std::max(1.0, double(it->length) * pps);
        if (x + w < cell.left())
            continue;
        QColor ground = it->colour;
        ground.setAlphaF(0.55f);
        painter.fillRect(QRectF(x, body.top(), w, body.height()), ground);
        painter.fillRect(QRectF(x, body.top(), w, 1), it->colour);
        if (w >= 40) {
            const QRectF label = QRectF(x, body.top(), w, body.height()).adjusted(5, 3, -4, -3);
            painter.drawText(
                label, Qt::AlignLeft | Qt::AlignTop,
                painter.fontMetrics().elidedText(it->name, Qt::ElideRight, int(label.width())));
        }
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
    update();
}

void TrackRowsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<Press> press = std::exchange(press_, std::nullopt);
    const std::optional<Drag> drag = std::exchange(drag_, std::nullopt);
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
