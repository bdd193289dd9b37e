// The timeline screen: a toolbar, a corner with the add-track button and three toggles, and the
// timeline body of layers over the rows. It derives the rows from the project (folded stereo
// pairs, video rows shown or not, AAF block separators), turns header clicks into track
// selection and header drags into reorders, and owns the horizontal zoom and the scrolling:
// zoom around the pointer (T, R, pinch, slider), wheel and trackpad pan with fling, the rows'
// vertical fit, scrolling a row into view and following the playhead.
#pragma once

#include "core/model/project.h"
#include "core/operations/aaf_display_items.h"
#include "core/operations/project_utils.h"
#include "core/state/notifier.h"
#include "core/time/timeline_geometry.h"
#include "ui/timeline/timeline_layers.h"
#include "ui/timeline/timeline_menu.h"
#include "ui/timeline/timeline_scroller.h"

#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirelo {

class AppContext;
class BusyChip;
class ClipContextMenu;
class ClipMetadataPanel;
class PlayerCommands;
class PlayerControls;
class TimelineKeyHandler;
class CornerToggle;
class FlatSlider;
class OriginalToggleButton;
class SourceInfoButton;
class TimeReadout;
class TrackRowsView;
struct Player;

struct VisualizerOptions {
    // Shows the original-view toggle, which calls it; the home page passes it only when it
    // holds both the original and the classified project.
    std::function<void()> onToggleOriginal;
    // The source button's action.
    std::function<void()> onSourceTap;
    // Shown in a busy chip while set.
    std::optional<QString> statusText;
    // The time of the eased scrolls and flings; empty: the steady clock.
    AnimationClock animationClock;
    // What the transport, the keys and the clip panel call; empty: the context's player.
    std::shared_ptr<PlayerCommands> playerCommands;
    // The screen takes the timeline's keys itself until the home page installs the handler on
    // its own focus element.
    bool hostsKeyHandler = true;
};

class Visualizer : public QWidget {
    Q_OBJECT
public:
    static constexpr int toolbarHeight = 52;
    static constexpr int bodyInset = 16;
    static constexpr int cornerHeight = 40; // the band above the rows
    static constexpr int layerLeft = 215;   // where the ruler, grid and playhead start
    static constexpr int panelWidth = 320;  // the clip metadata panel
    static constexpr int followAnimationMs = 300;
    static constexpr int scrollToTrackMs = 200;

    Visualizer(AppContext& context, VisualizerOptions options, QWidget* parent = nullptr);
    ~Visualizer() override;

    void setStatusText(std::optional<QString> text);

    // T and R: one zoom step around the pointer's last position, else the middle of the view.
    void zoomIn();
    void zoomOut();
    // Scrolls the list so that the display track at `index` is in view; a fully visible row
    // does not move it.
    void scrollToTrack(int index);
    double sampleToPx(double samples) const { return samples * pixelsPerSample_; }

    // What tests and the keyboard handler read.
    double pixelsPerSample() const { return pixelsPerSample_; }
    double scrollOffset() const { return scrollOffset_; }
    TimelineScroller& horizontalScroller() { return horizontal_; }
    TimelineScroller& verticalScroller() { return vertical_; }
    const QList<Track>& displayTracks() const { return displayTracks_; }
    const QList<AafDisplayItem>& displayItems() const { return displayItems_; }
    TrackRowsView& rows() { return *rows_; }
    PlayerControls& playerControls() { return *playerControls_; }
    ClipMetadataPanel& clipPanel() { return *clipPanel_; }
    ClipContextMenu& clipMenu() { return *clipMenu_; }
    // The open header menu; null when none is.
    TimelineMenu* headerMenu() const { return headerMenu_; }
    // The keyboard handler the screen hosts; null when it does not.
    TimelineKeyHandler* keyHandler() { return keyHandler_; }
    // The centred text of an empty state, or "" when the timeline shows.
    QString emptyStateText() const;
    // V and T of the current project.
    double viewportWidth() const;
    double totalSamples() const;
    // The position of the horizontal slider, 0 to 1.
    double horizontalSliderValue() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct DerivationInputs {
        QList<Track> tracks;
        QList<Marker> markers;
        bool showVideoTracks = true;
        CategorySet folded;
    };

    void buildToolbar(QWidget& toolbar);
    void buildBody(QWidget& body);
    // Redone when the project, the view state, the settings or the original-view flag changes.
    void rebuild();
    void derive(const Project& project, bool showVideoTracks, const CategorySet& folded);
    void layoutBody();
    void updateExtents();
    // Hands the zoom and the scroll offset to every layer and the rows.
    void updateFrame();
    void updateCorner();
    void updateToolbar(const Project& project);
    void afterFrame(std::function<void()> step);

    void zoom(double factor, std::optional<double> focalPx = std::nullopt);
    void setHorizontalFromSlider(double slider);
    void fitTracksVertically(int displayTracks);
    void onPlayerChanged(const Player& player);
    void onHeaderClick(qsizetype index, Qt::KeyboardModifiers keys);
    void onReorder(qsizetype oldPosition, qsizetype newPosition);
    void openAddTrackDialog();
    void openHeaderMenu(const Track& row, QPoint under);
    bool closeHeaderMenu();

    bool handleWheel(QWheelEvent& event);
    bool handleNativeGesture(QNativeGestureEvent& event);

    AppContext& context_;
    VisualizerOptions options_;

    // The views.
    QLabel* emptyState_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* body_ = nullptr;
    SourceInfoButton* sourceButton_ = nullptr;
    OriginalToggleButton* originalToggle_ = nullptr;
    BusyChip* busyChip_ = nullptr;
    std::shared_ptr<PlayerCommands> playerCommands_;
    PlayerControls* playerControls_ = nullptr;
    TimelineKeyHandler* keyHandler_ = nullptr;
    TimeReadout* timeReadout_ = nullptr;
    FlatSlider* horizontalSlider_ = nullptr;
    FlatSlider* verticalSlider_ = nullptr;
    QWidget* corner_ = nullptr;
    CornerToggle* soloToggle_ = nullptr;
    CornerToggle* muteToggle_ = nullptr;
    CornerToggle* markersToggle_ = nullptr;
    TimelineGrid* grid_ = nullptr;
    TrackRowsView* rows_ = nullptr;
    PlayheadLayer* playhead_ = nullptr;
    TimelineRuler* ruler_ = nullptr;
    BoundaryLayer* boundaryLayer_ = nullptr;
    CurrentSectionLabel* sectionLabel_ = nullptr;
    MarkerLayer* markerLayer_ = nullptr;
    ClipMetadataPanel* clipPanel_ = nullptr;
    ClipContextMenu* clipMenu_ = nullptr;
    QPointer<TimelineMenu> headerMenu_;

    // The state of the screen.
    TimelineScroller horizontal_;
    TimelineScroller vertical_;
    double scrollOffset_ = 0;
    double pixelsPerSample_ = 0;
    bool initialised_ = false;
    std::optional<QString> lastProjectName_;
    std::optional<int> lastTrackCount_;
    std::optional<DerivationInputs> derivedFrom_;
    QList<Track> displayTracks_;
    QList<Marker> boundaryMarkers_;
    QList<Marker> otherMarkers_;
    QList<AafDisplayItem> displayItems_;
    std::optional<Project> shown_;

    // Zoom, gestures and following.
    std::optional<double> pendingZoomOffset_;
    bool zoomJumpScheduled_ = false;
    double lastScale_ = 1.0;
    double pinchScale_ = 1.0;
    std::optional<double> lastPointerX_;
    std::optional<Samples> lastPlayheadSample_;
    std::optional<timeline::VelocityTracker> panTracker_;
    double panOffset_ = 0;

    std::vector<Subscription> subscriptions_;
    Subscription playerSubscription_;
};

} // namespace mirelo
