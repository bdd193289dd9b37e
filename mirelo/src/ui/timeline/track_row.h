// One track of the timeline as a painted strip sized to the viewport: the track's clips in the
// visible window (half a second wider on each side, kept while the window moves by less than
// a quarter second), the time selection when it lies on this track, and the ghosts of a clip
// drag. Presses, clicks, Command-clicks, double clicks and drags become changes of the view
// state and player commands; a right click asks for the clip context menu; in move mode a press
// on a clip starts its drag.
#pragma once

#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "ui/timeline/clip_menu_model.h"
#include "ui/timeline/clip_painter.h"
#include "ui/timeline/track_row_model.h"

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mirelo {

class ClipDragController;
class PlayerNotifier;

// What a row shows. The timeline hands in new inputs whenever one of them changes; the clips
// built for the old ones survive only for the same zoom and height and the very same track
// and project (an edit replaces both).
struct TrackRowInputs {
    Track track;
    Project project;
    double pixelsPerSample = 0;
    double viewportWidth = 0; // of the visible part of the timeline
    double height = 0;        // of the row
};

// A right click on a clip of a row: what the clip context menu acts on and where it opens.
struct ClipMenuRequest {
    track_row::ClipMenuContent menu;
    QPoint globalPosition;
};

// What every row of one timeline reads and changes, and the clip context menu's hooks.
struct TrackRowPartners {
    VisualizerNotifier& view;
    PlayerNotifier& player;
    ProjectNotifier& project;
    Notifier<ImportSettings>& settings;
    IsFromAafNotifier& isFromAaf;
    // Opens the clip context menu; empty: a right click does nothing.
    std::function<void(const ClipMenuRequest&)> openClipMenu = {};
    // Closes the menu when it is open; called by presses and clicks on a row.
    std::function<void()> closeClipMenu = {};
    // Whether the menu is open: a right click then does nothing.
    std::function<bool()> clipMenuOpen = {};
};

class TrackRow : public QWidget {
    Q_OBJECT
public:
    // The partners and the drag controller must outlive the row. The row's x axis is timeline
    // pixels (sample × zoom); it paints and hit-tests shifted left by the scroll offset.
    TrackRow(const TrackRowPartners& partners, ClipDragController& drags, TrackRowInputs inputs,
             double scrollOffset = 0, QWidget* parent = nullptr);
    ~TrackRow() override;

    void setInputs(TrackRowInputs inputs);
    void setScrollOffset(double offset);

    const TrackRowInputs& inputs() const { return inputs_; }
    const TrackId& trackId() const { return inputs_.track.id(); }
    double scrollOffset() const { return scrollOffset_; }

    // The clips of the visible window, built or reused for the current state.
    const std::vector<track_row::VisibleClip>& visibleClips();
    // How many times the row built its list of visible clips, and how many clip views those
    // lists held together (the bench and tests read them).
    qsizetype clipListsBuilt() const { return listsBuilt_; }
    qsizetype clipsBuilt() const { return clipsBuilt_; }

    // The ghost boxes the row draws now, in its timeline axis: the active ones on the row under
    // an accepted drag, the passive ones on every other row that would accept it.
    struct Ghosts {
        std::vector<QRectF> boxes;
        bool active = false;
    };
    Ghosts ghosts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class ClipDragController;

    double timelineX(const QPointF& position) const { return position.x() + scrollOffset_; }
    track_row::ClipListKey currentKey() const;
    bool multiClipSelection() const;
    void press(QMouseEvent& event);
    void openClipMenu(const QMouseEvent& event);
    void apply(const std::vector<track_row::RowCommand>& commands);
    void paintSelection(QPainter& painter) const;
    void paintGhosts(QPainter& painter) const;

    const TrackRowPartners& partners_;
    ClipDragController& drags_;
    TrackRowInputs inputs_;
    double scrollOffset_ = 0;

    // The built list and what it was built for.
    // The track's clips resolved against the project, kept with the same objects.
    std::optional<std::vector<track_row::ClipSpan>> spans_;
    std::optional<std::vector<track_row::VisibleClip>> cachedClips_;
    std::optional<track_row::ClipListKey> lastKey_;
    qsizetype listsBuilt_ = 0;
    qsizetype clipsBuilt_ = 0;
    WaveformPainterCache waveforms_;

    // The last press, read by the click, double click and moves that follow it.
    double pointerDownX_ = 0;
    bool pointerDownWithMeta_ = false;
    QPointF pressPosition_;
    // Past the drag distance a press is no longer a click.
    bool movedSincePress_ = false;
    // The second press of a double click; its release completes it.
    bool doubleClickPending_ = false;
    // A click waits until it can no longer become a double click.
    int clickTimer_ = 0;
    bool clickWasPending_ = false;
    double pendingClickX_ = 0;

    std::uint64_t settingsGeneration_ = 0;
    bool loop_ = false;
    bool move_ = false;
    std::vector<Subscription> subscriptions_;
};

} // namespace mirelo
