// A clip drag between the rows of one timeline. The row that was pressed keeps the pointer for
// the whole drag (Qt's implicit grab) and hands its moves and its release here; the controller
// finds the row under the pointer, asks whether it accepts the payload, shows a copy of the clip
// at 75 % opacity under the pointer and, on release over a row that accepted, moves the clips
// through the project notifier. The view state holds the payload while the drag lasts, so every
// row can draw its passive ghosts.
#pragma once

#include "core/state/clip_drag_data.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "ui/timeline/track_row_model.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace mirelo {

class ClipDragImage;
class TrackRow;

class ClipDragController {
public:
    ClipDragController(VisualizerNotifier& view, ProjectNotifier& project);
    ~ClipDragController();
    ClipDragController(const ClipDragController&) = delete;
    ClipDragController& operator=(const ClipDragController&) = delete;

    // Rows take part in drags while they are registered; a row unregisters when it goes.
    void addRow(TrackRow& row);
    void removeRow(TrackRow& row);

    // Starts dragging `clip` of `source`, grabbed `grab` pixels from its top-left corner, the
    // pointer at `globalPosition`.
    void start(TrackRow& source, const track_row::VisibleClip& clip, const QPointF& grab,
               const QPoint& globalPosition);
    void moveTo(const QPoint& globalPosition);
    // Drops on the row under the pointer when it accepted, else cancels; the drag ends.
    void release(const QPoint& globalPosition);
    // Ends the drag without changing the project.
    void cancel();

    bool isDragging() const { return payload_ != nullptr; }
    const TrackRow* source() const { return source_; }
    // The key of the grabbed clip, which its row draws at 30 % opacity.
    const std::optional<QString>& sourceKey() const { return sourceKey_; }
    // The row under the pointer and whether it accepts the drag.
    const TrackRow* hoverRow() const { return hover_; }
    bool hoverAccepts() const { return hoverAccepts_; }
    // The drag image's top-left corner in global coordinates, while a drag lasts.
    std::optional<QPoint> imagePosition() const;

private:
    TrackRow* rowAt(const QPoint& globalPosition) const;
    void setHover(TrackRow* row);
    void finish();

    VisualizerNotifier& view_;
    ProjectNotifier& project_;
    std::vector<TrackRow*> rows_;
    std::shared_ptr<const ClipDragData> payload_;
    TrackRow* source_ = nullptr;
    std::optional<QString> sourceKey_;
    TrackRow* hover_ = nullptr;
    bool hoverAccepts_ = false;
    QPointF grab_;
    QPointer<ClipDragImage> image_;
};

} // namespace mirelo
