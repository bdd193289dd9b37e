/*
 * Carries a clip drag across the track rows, from start() through moveTo() to release() or
 * cancel(). start() fixes the payload and makes the image, moveTo() places the image and tracks
 * the row under the pointer, and release() turns that row into a move in the project. Both endings
 * go through finish(), which resets the shared drag state. Rows are held as plain pointers, so
 * each has to be taken out with removeRow() before it is destroyed.
 */
#include "ui/timeline/clip_drag_controller.h"

#include "core/state/clip_drag_rules.h"
#include "ui/timeline/clip_painter.h"
#include "ui/timeline/track_row.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace mirelo {

// The copy of the grabbed clip that follows the pointer, over the whole window and transparent
// to it.
class ClipDragImage : public QWidget {
public:
    ClipDragImage(QWidget* window, QPixmap pixmap) : QWidget(window), pixmap_(std::move(pixmap)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // The widget is sized in logical units: a pixmap of 400 by 120 pixels at ratio 2 gives 200
        // by 60.
        resize(pixmap_.deviceIndependentSize().toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(0.75);
        painter.drawPixmap(0, 0, pixmap_);
    }

private:
    QPixmap pixmap_;
};

namespace {
QPixmap renderClip(const track_row::ClipLook& look, qreal pixelRatio) {
    const track_row::ClipGeometry geometry =
        track_row::clipGeometry(look.durationSamples, look.pixelsPerSample, look.trackHeight);
    // A clip far longer than the screen is shown by its first part.
    const QSizeF size(std::min(geometry.width, 4000.0), geometry.height);
    QPixmap pixmap((size * pixelRatio).toSize());
    // Set before painting, so that the painter works in logical units like the rows. The fill is
    // needed because a new pixmap's content is undefined.
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintClipView(painter, QPointF(0, 0), look,
                  WaveformPainter(look.waveform, clipColours(look).waveformFill));
    return pixmap;
}
} // namespace

ClipDragController::ClipDragController(VisualizerNotifier& view, ProjectNotifier& project)
    : view_(view), project_(project) {}

ClipDragController::~ClipDragController() {
    // The image is a child of the window, so it would otherwise stay there after the controller.
    delete image_.data();
}

void ClipDragController::addRow(TrackRow& row) {
    rows_.push_back(&row);
}

void ClipDragController::removeRow(TrackRow& row) {
    std::erase(rows_, &row);
    // The row must still be alive here, as ending the drag calls its update(). Losing only the
    // hovered row lets the drag go on without a target.
    if (source_ == &row)
        cancel();
    if (hover_ == &row) {
        hover_ = nullptr;
        hoverAccepts_ = false;
    }
}

void ClipDragController::start(TrackRow& source, const track_row::VisibleClip& clip,
                               const QPointF& grab, const QPoint& globalPosition) {
    if (isDragging())
        cancel();
    const TrackRowInputs& inputs = source.inputs();
    // The selection is read once, here; later changes to it do not alter what is dragged.
    payload_ = std::make_shared<const ClipDragData>(
        buildDragData(inputs.track, clip.placed, inputs.project, view_.value().selectedClipRefs()));
    source_ = &source;
    sourceKey_ =
        track_row::clipKey(inputs.track.id(), clip.placed.clipId, clip.placed.timelineStartSamples);
    grab_ = grab;
    if (QWidget* window = source.window()) {
        image_ = new ClipDragImage(window, renderClip(clip.look, source.devicePixelRatioF()));
        image_->show();
        image_->raise();
    }
    view_.setDraggingClip(payload_);
    // Comes after the payload is set, because entering a row asks whether it accepts that payload.
    moveTo(globalPosition);
    source.update();
}

std::optional<QPoint> ClipDragController::imagePosition() const {
    if (!image_)
        return std::nullopt;
    return image_->mapToGlobal(QPoint(0, 0));
}

void ClipDragController::moveTo(const QPoint& globalPosition) {
    if (!isDragging())
        return;
    if (image_ && image_->parentWidget()) {
        // Keeps the grabbed point under the pointer: a pointer at (500, 300) with a grab of (20,
        // 10) puts the corner at (480, 290), which is then mapped into the window.
        const QPointF topLeft = QPointF(globalPosition) - grab_;
        image_->move(image_->parentWidget()->mapFromGlobal(topLeft.toPoint()));
    }
    setHover(rowAt(globalPosition));
}

void ClipDragController::release(const QPoint& globalPosition) {
    if (!isDragging())
        return;
    setHover(rowAt(globalPosition));
    // Payload and target are kept locally because finish() resets both. It runs before the project
    // changes, so whoever reacts to the move finds no drag in progress.
    const std::shared_ptr<const ClipDragData> payload = payload_;
    const std::optional<TrackId> target =
        hover_ && hoverAccepts_ ? std::optional(hover_->trackId()) : std::nullopt;
    finish();
    if (!target)
        return;
    const DropPlan plan = planDrop(*payload, *target);
    // A single clip is moved by its own call, and the selection is not replaced.
    if (!isGroupDrag(*payload)) {
        project_.moveClipToTrack(payload->clipId, payload->fromTrackId, *target);
        return;
    }
    project_.moveClipsToTrack(plan.moves, *target);
    if (plan.newSelection)
        view_.replaceClipSelection(*plan.newSelection);
}

void ClipDragController::cancel() {
    if (isDragging())
        finish();
}

void ClipDragController::finish() {
    // The fields are emptied before the view is told, so its listeners do not meet a half-ended
    // drag. The local pointers are kept for the final redraw.
    TrackRow* source = std::exchange(source_, nullptr);
    TrackRow* hover = std::exchange(hover_, nullptr);
    hoverAccepts_ = false;
    sourceKey_.reset();
    payload_.reset();
    delete image_.data();
    view_.setDraggingClip(nullptr);
    for (TrackRow* row : {source, hover})
        if (row)
            row->update();
}

// Compares in screen coordinates. The first visible row in the order of adding wins, and null
// means that the pointer is over none.
TrackRow* ClipDragController::rowAt(const QPoint& globalPosition) const {
    for (TrackRow* row : rows_) {
        if (row->isVisible() &&
            QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(globalPosition))
            return row;
    }
    return nullptr;
}

void ClipDragController::setHover(TrackRow* row) {
    // Moves within one row stop here, so the answer in hoverAccepts_ holds until the pointer
    // leaves it.
    if (row == hover_)
        return;
    if (hover_)
        hover_->update();
    hover_ = row;
    // Asked once as the drag enters a row.
    hoverAccepts_ = row && canAcceptDrop(*payload_, row->inputs().track, row->inputs().project);
    if (hover_)
        hover_->update();
}

} // namespace mirelo
