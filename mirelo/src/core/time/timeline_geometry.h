#pragma once

#include "core/model/media_type.h"

#include <QList>

#include <optional>
#include <utility>

namespace mirelo::timeline {

// The timeline's geometry and the formulas of its zoom, scrolling and following, as pure
// functions over numbers so that the screen only feeds them and applies their answers.

inline constexpr double maxPixelsPerSample = 0.05;
inline constexpr double minPixelsPerSample = 0.00001; // the floor of an empty timeline
inline constexpr double trackUnitHeight = 68;         // a row is 68 × zoomY high
inline constexpr double rowGap = 8;                   // above every row
inline constexpr double separatorHeight = 36;         // between the blocks of several AAFs
inline constexpr double headerWidth = 217;            // the header column
inline constexpr double viewportInset = 220;          // the viewport is the window less this
inline constexpr double tailSeconds = 300;            // room after the end of the project
inline constexpr double zoomFactor = 1.3;             // one step of T or R

// T: the project's samples and 300 seconds of room after them.
double totalSamples(Samples durationSamples, int sampleRate);
// V: the visible width of the timeline in a window `windowWidth` wide.
double viewportWidth(double windowWidth);
double rowPitch(double zoomY);

// The zoom a project opens with: the whole timeline in a little less than the viewport.
double initialPixelsPerSample(double windowWidth, double total);
// The lowest zoom: the whole timeline in 90 % of the viewport. `forStep` gives the floor of a
// zoom step over an empty timeline (90 % of minPixelsPerSample), else the slider's.
double zoomLowerBound(double viewport, double total, bool forStep);

struct ZoomInputs {
    double factor = 1;
    std::optional<double> focalPx; // the anchor in the scroller; its middle when none
    double basePosition = 0;       // the pending position when one is, else the scroller's
    double pixelsPerSample = 0;    // the current zoom
    double scrollerWidth = 0;      // D: the scroller's own width
    double viewport = 0;           // V: for the lower bound
    double total = 0;              // T
};
struct ZoomResult {
    double pixelsPerSample = 0;
    double position = 0;
};
// One zoom step: the sample under the anchor stays under it.
ZoomResult zoomStep(const ZoomInputs& inputs);

// The horizontal slider's log scale between the lower bound and maxPixelsPerSample.
double pixelsPerSampleToSlider(double pixelsPerSample, double viewport, double total);
double sliderToPixelsPerSample(double slider, double viewport, double total);

// The vertical fit: the zoomY at which min(n, 8 or 12) rows fill a list `listHeight` high less
// the separators, or none when nothing is to change (no room, no rows, or a change below 0.005).
// The caller clamps through VisualizerNotifier::setZoomY.
std::optional<double> fittedZoomY(int displayTracks, double listHeight, int separators,
                                  double currentZoomY);

// Where the list goes to show row `index` (`separatorsAbove` separators above it) in its middle,
// or none when the row is already fully visible.
std::optional<double> scrollToTrackTarget(int index, double zoomY, int separatorsAbove,
                                          double position, double viewportHeight, double maxExtent);

// The horizontal move of a mouse wheel turn: its horizontal delta, or with Shift its vertical
// one; none leaves the turn to the rows' vertical scrolling.
std::optional<double> wheelHorizontalDelta(double dx, double dy, bool shift);
// Whether a trackpad pan step is mainly sideways and so scrolls the timeline.
bool panScrollsSideways(double dx, double dy);
// The fling a released trackpad pan starts (pixels per second of the scroller's position),
// from the tracker's velocity of the fingers; none when it is too slow.
std::optional<double> panFlingVelocity(double fingerVelocity);

struct FollowInputs {
    Samples playheadSample = 0;
    std::optional<Samples> lastPlayheadSample;
    bool playing = false;
    double pixelsPerSample = 0;
    double position = 0; // the scroller's
    double viewport = 0; // V
    double total = 0;    // T
};
struct FollowMove {
    enum class Kind { jump, animate };
    Kind kind = Kind::jump;
    double position = 0;
    friend bool operator==(const FollowMove&, const FollowMove&) = default;
};
// How the view follows the playhead after a player update: during playback it jumps (the
// playhead held in the middle, or at 80 % near the end); after a seek it animates to centre
// the playhead when it left the view or jumped more than 80 % of it. None: the view stays.
std::optional<FollowMove> followPlayhead(const FollowInputs& inputs);

// Velocity from timed offsets (milliseconds, pixels): a least-squares line through the
// samples of the last 100 ms, in pixels per second.
class VelocityTracker {
public:
    void addPosition(double timeMs, double offset);
    double velocity() const;

private:
    QList<std::pair<double, double>> samples_;
};

} // namespace mirelo::timeline
