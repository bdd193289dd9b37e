// The pure parts of a track row, kept apart from the widget so that tables test them: the
// visible window of samples and when a built clip list is reused, the clips built for a window,
// hit-testing, the clip view's geometry, the waveform's path, the ghost boxes of a clip drag and
// the gesture table that turns pointer input into view-state and player commands.
#pragma once

#include "core/model/color.h"
#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/state/visualizer_ui_properties.h"

#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QRectF>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirelo::track_row {

// A window of the timeline in samples, fractions kept.
struct SampleWindow {
    double start = -1;
    double end = -1;
    friend bool operator==(const SampleWindow&, const SampleWindow&) = default;
};

// Half a second of samples: how far the built window reaches beyond each edge of the view.
double overscanSamples(int sampleRate);
// The samples in view at that scroll offset and zoom, widened by the overscan; never below 0.
SampleWindow visibleWindow(double scrollOffset, double pixelsPerSample, double viewportWidth,
                           int sampleRate);
// A clip that only touches an edge of the window is in it.
bool clipInWindow(Samples start, Samples duration, const SampleWindow& window);

// "<track id>|<clip id>|<start>": one placement of a clip on a track.
QString clipKey(const TrackId& trackId, const ClipId& clipId, Samples start);
QSet<QString> selectedClipKeys(const ClipRefSet& refs);

// What shaped a built clip list besides the track, the project, the zoom and the height.
struct ClipListKey {
    SampleWindow window;
    bool moveMode = false;
    QSet<QString> selectedKeys;
    bool highlight = false;
    std::uint64_t settingsGeneration = 0; // a new settings value is a new generation
};
// The list built for `last` serves `next` while nothing but the window changed, each edge by
// less than half the overscan.
bool canReuseClipList(const ClipListKey& last, const ClipListKey& next, double overscan);

// What the clip view draws.
struct ClipLook {
    QString name;
    Samples durationSamples = 0;
    double pixelsPerSample = 0;
    QList<double> waveform;
    QColor color;
    double trackHeight = 0;
    bool isIncomplete = false;
    bool isSelected = false;
};

// One clip of the visible list, at its place in the row.
struct VisibleClip {
    PlacedClip placed;
    ClipLook look;
    bool draggable = false; // in move mode, on a track that is not video
};

// The base colour of a row's clips: video green, else by the colour style.
Color rowColor(const Track& track, const ImportSettings& settings);

// A track's clips resolved once against the project, so that building a window's list looks
// nothing up: each placement with its clip (null when the project lacks it) and duration.
struct ClipSpan {
    PlacedClip placed;
    Samples duration = 0;
    std::shared_ptr<const Clip> clip;
};
std::vector<ClipSpan> resolveClipSpans(const Track& track, const Project& project);

struct VisibleClipInputs {
    const Track& track;
    const std::vector<ClipSpan>& spans; // of the track, from resolveClipSpans
    const ImportSettings& settings;
    SampleWindow window;
    double pixelsPerSample = 0;
    double height = 0;
    bool highlight = false;
    bool moveMode = false;
    const QSet<QString>& selectedKeys;
};
// The track's clips in the window, in list order (later ones on top); a clip the project lacks
// is built 0 samples long, unnamed and without waveform.
std::vector<VisibleClip> buildVisibleClips(const VisibleClipInputs& inputs);

// The sample under a pixel of the row's timeline axis, halves away from zero.
Samples pxToSample(double x, double pixelsPerSample);
// The first placed clip whose span covers x, over every clip of the track; a clip the project
// lacks is never hit.
std::optional<PlacedClip> hitTestClip(const Track& track, const Project& project,
                                      double pixelsPerSample, double x);

// The clip view's box: as long as the clip at this zoom (at least 1 pixel), the row height
// less 9 (at least 12); a 16-pixel name header from a row height of 40.
struct ClipGeometry {
    double width = 0;
    double height = 0;
    double headerHeight = 0;
    double waveformHeight = 0;
};
ClipGeometry clipGeometry(Samples durationSamples, double pixelsPerSample, double trackHeight);
inline constexpr double clipTop = 4;         // in the row
inline constexpr double clipTrailingGap = 4; // after each clip's right end
inline constexpr double clipCornerRadius = 4;
// "NO DATA" shows on an empty waveform only on a clip wider than this.
inline constexpr double noDataMinWidth = 60;

// One closed, symmetric envelope of the peaks over an area, at most one point per pixel column;
// a peak of 1 reaches 45 % of the height from the middle. Empty for no peaks or no area.
QPainterPath waveformPath(const QList<double>& peaks, double width, double height);

// A ghost box of a clip drag in the row's timeline axis.
QRectF ghostRect(Samples start, Samples duration, double pixelsPerSample, double rowHeight);
struct GhostStyle {
    int fillAlpha;
    int borderAlpha;
    double borderWidth;
};
GhostStyle ghostStyle(bool active);

// The commands a gesture on a row gives, carried out in order.
struct RowCommand {
    enum class Kind {
        closeMenu,
        selectTrack,
        setSelection, // a, b
        clearSelection,
        clearSelectionEnd,
        toggleClip, // ref
        selectClip, // ref
        clearClipSelection,
        seek,          // a
        seekAndPlay,   // a
        playSelection, // a, b
        stop,
    };
    Kind kind;
    Samples a = 0;
    Samples b = 0;
    std::optional<SelectedClipRef> ref = std::nullopt;
    friend bool operator==(const RowCommand&, const RowCommand&) = default;
};

// What the row knows at a press: the buttons, Command, the selection and the player.
struct PressGesture {
    Qt::MouseButtons buttons;
    bool command = false;
    bool multiClipSelection = false;
    bool playing = false;
    Samples sample = 0;
    std::optional<SelectedClipRef> clipUnderPointer; // asked only for a Command-press
};
std::vector<RowCommand> pressCommands(const PressGesture& press);

struct MoveGesture {
    Qt::MouseButtons buttons;
    bool multiClipSelection = false;
    bool hasSelectionStart = false;
    Samples anchor = 0; // the sample of the press
    Samples sample = 0;
};
std::vector<RowCommand> moveCommands(const MoveGesture& move);

struct ClickGesture {
    bool pressedWithCommand = false;
    bool multiClipSelection = false;
    bool playing = false;
    Samples sample = 0;
};
std::vector<RowCommand> clickCommands(const ClickGesture& click);

struct DoubleClickGesture {
    bool pressedWithCommand = false;
    bool playing = false;                          // read before any command runs
    std::optional<SelectedClipRef> clipUnderPress; // the clip under the press position
    Samples clipEnd = 0;                           // its start plus its duration
};
std::vector<RowCommand> doubleClickCommands(const DoubleClickGesture& click);

} // namespace mirelo::track_row
