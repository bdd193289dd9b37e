// The pure parts of a track row: the visible window and when its clip list is reused, the clips
// built for it, hit-testing, the clip view's geometry, the waveform's path, the ghost boxes and
// the gesture table.
#include "project_sketch.h"
#include "sample_spans.h"
#include "test_support.h"
#include "ui/timeline/track_row_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelo {
namespace {

using namespace track_row;
using testing_support::ProjectSketch;
using Kind = RowCommand::Kind;

using testing_support::rate;
// Half a second in samples. The window tests add it on each side of the view, and the reuse test
// passes it as the limit that small scrolls are measured against.
constexpr double overscan = rate * 0.5;

// At 0.01 pixels per sample a view 1000 pixels wide covers 100 000 samples. Unscrolled, the start
// would be minus half a second, so it is held at 0 while the end still gets its full margin.
// Scrolled by 5000 pixels, the view starts at sample 500 000 and both sides get the margin.
TEST(TrackRowWindow, ReachesHalfASecondBeyondTheViewAndNeverBelowZero) {
    const double p = 0.01;
    EXPECT_EQ(visibleWindow(0, p, 1000, rate), (SampleWindow{0, 1000 / p + overscan}));
    const SampleWindow scrolled = visibleWindow(5000, p, 1000, rate);
    EXPECT_DOUBLE_EQ(scrolled.start, 5000 / p - overscan);
    EXPECT_DOUBLE_EQ(scrolled.end, 6000 / p + overscan);
}

// Both edges of the window count as inside: a clip whose end is exactly 10 000 and one whose start
// is exactly 20 000 are built, while a start of 20 001 is left out.
TEST(TrackRowWindow, ClipsTouchingAnEdgeAreBuiltOthersAreNot) {
    ProjectSketch sketch;
    const TrackId track = sketch.track({.name = "dx"});
    // The window is 10 000 to 20 000 samples.
    sketch.clip(track, "ends at the start", 9000, 1000);
    sketch.clip(track, "ends a sample before", 8000, 999);
    sketch.clip(track, "starts at the end", 20000, 500);
    sketch.clip(track, "starts a sample after", 20001, 500);
    sketch.clip(track, "inside", 12000, 100);
    const Project project = sketch.build();
    const ImportSettings settings;
    const QSet<QString> none;
    const auto spans = resolveClipSpans(project.tracks().at(0), project);
    const auto built = buildVisibleClips({.track = project.tracks().at(0),
                                          .spans = spans,
                                          .settings = settings,
                                          .window = {10000, 20000},
                                          .pixelsPerSample = 0.01,
                                          .height = 60,
                                          .selectedKeys = none});
    QStringList names;
    for (const VisibleClip& clip : built)
        names.append(clip.look.name);
    // The built clips keep the order in which the track lists them, not time order: "inside"
    // starts at 12 000 yet follows the clip at 20 000.
    EXPECT_EQ(names, (QStringList{"ends at the start", "starts at the end", "inside"}));
}

// A clip list is built with a margin beyond the view, so a small scroll can go on using it. The
// limit is half the overscan, a quarter of a second, and reaching it exactly already forces a
// rebuild. A change to another field of the key forces one too, however small.
TEST(TrackRowWindow, ReuseOnlyWhileNothingButSmallScrollsChanged) {
    const ClipListKey base{{48000, 96000}, false, {"t|c|0"}, true, 3};
    // Moves both ends by the same amount, so the window keeps its length and only the scroll
    // distance is tested. A negative value scrolls back.
    const auto shifted = [&](double seconds) {
        ClipListKey key = base;
        key.window = {base.window.start + seconds * rate, base.window.end + seconds * rate};
        return key;
    };
    // Edits one field of a copy, so a case that fails points at that field alone.
    const auto changed = [&](auto edit) {
        ClipListKey key = base;
        edit(key);
        return key;
    };
    const struct {
        const char* name;
        ClipListKey next;
        bool reused;
    } cases[] = {
        {"unchanged", base, true},
        {"scrolled a fifth of a second", shifted(0.2), true},
        {"scrolled back a fifth of a second", shifted(-0.2), true},
        {"scrolled a third of a second", shifted(1.0 / 3), false},
        {"scrolled exactly a quarter second", shifted(0.25), false},
        {"move mode", changed([](ClipListKey& k) { k.moveMode = true; }), false},
        {"selection", changed([](ClipListKey& k) { k.selectedKeys.insert("t|d|5"); }), false},
        {"highlight", changed([](ClipListKey& k) { k.highlight = false; }), false},
        {"settings", changed([](ClipListKey& k) { ++k.settingsGeneration; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canReuseClipList(base, c.next, overscan), c.reused);
    }
}

// One audio track holds a clip without scene or take, a complete and selected clip, and a
// placement whose clip does not exist. The same tracks are then rebuilt with other flags and
// colour styles to show which input drives which part of the look.
TEST(TrackRowClips, LooksFollowSettingsSelectionHighlightAndMoveMode) {
    ProjectSketch sketch;
    const TrackId dx = sketch.track({.name = "dx", .category = Category::speech});
    const TrackId picture = sketch.track({.name = "picture", .mediaType = MediaType::video});
    const ClipId noScene = sketch.clip(dx, "no scene", 0, 1000);
    const ClipId complete =
        sketch.clip(dx, "complete", 2000, 1000, 1,
                    {.customWaveform = QList<double>{0.5}, .scene = "12", .take = "3"});
    sketch.missingClip(dx, 4000);
    sketch.clip(picture, "shot", 0, 1000);
    const Project project = sketch.build();
    ImportSettings settings;
    // A key is made of track, clip and timeline start, so the start given here must equal the 2000
    // at which the clip was placed or nothing would show as selected.
    const QSet<QString> selected{clipKey(dx, complete, 2000)};
    // Settings are captured by reference, so the colour style changed further down takes effect at
    // the next call. The huge window keeps clips from being left out for their position.
    const auto build = [&](const Track& track, bool highlight, bool moveMode) {
        const auto spans = resolveClipSpans(track, project);
        return buildVisibleClips({.track = track,
                                  .spans = spans,
                                  .settings = settings,
                                  .window = {0, 1e9},
                                  .pixelsPerSample = 0.01,
                                  .height = 60,
                                  .highlight = highlight,
                                  .moveMode = moveMode,
                                  .selectedKeys = selected});
    };
    const Track& dxTrack = project.tracks().at(0);
    const auto clips = build(dxTrack, true, true);
    // An assertion rather than an expectation, because the lines below index three clips. The
    // placement without a clip must be counted among them.
    ASSERT_EQ(clips.size(), 3);
    EXPECT_EQ(clips[0].placed.clipId, noScene);
    EXPECT_TRUE(clips[0].look.isIncomplete);
    EXPECT_FALSE(clips[0].look.isSelected);
    EXPECT_FALSE(clips[1].look.isIncomplete);
    EXPECT_TRUE(clips[1].look.isSelected);
    EXPECT_EQ(clips[1].look.waveform, QList<double>{0.5});
    // The placement without a clip: no length, no name, no peaks, never incomplete.
    EXPECT_EQ(clips[2].look.durationSamples, 0);
    EXPECT_EQ(clips[2].look.name, QString());
    EXPECT_TRUE(clips[2].look.waveform.isEmpty());
    EXPECT_FALSE(clips[2].look.isIncomplete);
    // In move mode even the placement without a clip can be dragged.
    for (const VisibleClip& clip : clips)
        EXPECT_TRUE(clip.draggable);
    // The same clip as clips[0]: without the highlight its missing scene and take are not marked.
    EXPECT_FALSE(build(dxTrack, false, false)[0].look.isIncomplete);
    EXPECT_FALSE(build(dxTrack, false, false)[0].draggable);
    // A clip on the video track cannot be dragged even with move mode on.
    EXPECT_FALSE(build(project.tracks().at(1), false, true)[0].draggable);

    // Asked of the settings instead of written as a number, so the test holds when the palette
    // changes. The placement without a clip still gets the colour of its track's category.
    const QColor dxColour =
        QColor::fromRgba(settings.categorySettings.colorOfClipTag(Category::speech, {}).argb);
    EXPECT_EQ(clips[2].look.color, dxColour);
    // The video track has a fixed colour here, unlike the audio track, which follows its category.
    EXPECT_EQ(build(project.tracks().at(1), false, false)[0].look.color,
              QColor::fromRgba(0xFF2E7D32));
    // With this style the speech track drops its category colour for one fixed blue, and with the
    // style none it becomes opaque black.
    settings.colorStyle = ColorStyle::defaultColoryStyle;
    EXPECT_EQ(build(dxTrack, false, false)[0].look.color, QColor::fromRgba(0xFF2196F3));
    settings.colorStyle = ColorStyle::none;
    EXPECT_EQ(build(dxTrack, false, false)[0].look.color, QColor::fromRgba(0xFF000000));
}

// At 0.1 pixels per sample "first" covers pixels 100 to 200 and "under" 150 to 250. A start
// belongs to its clip and an end does not, so 200 goes to "under" and 250 to nothing. Where they
// overlap, as at 199.9, the clip listed first wins.
TEST(TrackRowClips, HitTestingCoversStartToEndOverEveryClip) {
    ProjectSketch sketch;
    const TrackId track = sketch.track({.name = "dx"});
    const ClipId first = sketch.clip(track, "first", 1000, 1000);
    const ClipId under = sketch.clip(track, "under", 1500, 1000);
    sketch.missingClip(track, 5000);
    const Project project = sketch.build();
    const double p = 0.1;
    const struct {
        double x;
        std::optional<ClipId> hit;
    } cases[] = {
        {99.9, std::nullopt}, {100, first},        {199.9, first},      {200, under},
        {249.9, under},       {250, std::nullopt}, {500, std::nullopt}, // the missing clip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const auto hit = hitTestClip(project.tracks().at(0), project, p, c.x);
        // Only the clip id is compared, and no hit becomes an empty optional, so both outcomes fit
        // one table column.
        EXPECT_EQ(hit ? std::optional(hit->clipId) : std::nullopt, c.hit);
    }
    // The sample is the pixel position divided by the scale: 25 / 0.1 is 250, and 0.05 / 0.1 is
    // the half sample used below.
    EXPECT_EQ(pxToSample(25, 0.1), 250);
    EXPECT_EQ(pxToSample(0.05, 0.1), 1); // a half rounds away from zero
    EXPECT_EQ(pxToSample(-0.05, 0.1), -1);
}

// A clip is 9 pixels lower than its row but at least 12 high, so rows of 21 and 10 both give 12.
// The 16 pixel header appears from a row height of 40, and the waveform gets what is left: 40 - 9
// - 16 is 15. At 39 there is no header and the waveform takes all 30.
TEST(ClipViewGeometry, HeightsHeaderAndWidth) {
    const struct {
        Samples duration;
        double pixelsPerSample;
        double rowHeight;
        ClipGeometry expected;
    } cases[] = {
        {1000, 0.1, 39, {100, 30, 0, 30}}, {1000, 0.1, 40, {100, 31, 16, 15}},
        {1000, 0.1, 21, {100, 12, 0, 12}}, {1000, 0.1, 10, {100, 12, 0, 12}},
        {0, 0.1, 68, {1, 59, 16, 43}}, // a clip of no length is 1 pixel wide
        {1, 0.001, 68, {1, 59, 16, 43}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowHeight);
        const ClipGeometry g = clipGeometry(c.duration, c.pixelsPerSample, c.rowHeight);
        EXPECT_DOUBLE_EQ(g.width, c.expected.width);
        EXPECT_DOUBLE_EQ(g.height, c.expected.height);
        EXPECT_DOUBLE_EQ(g.headerHeight, c.expected.headerHeight);
        EXPECT_DOUBLE_EQ(g.waveformHeight, c.expected.waveformHeight);
    }
}

// Flattens a path into its points in drawing order, the opening move included, so the tests can
// address them by index.
std::vector<QPointF> pointsOf(const QPainterPath& path) {
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i));
    return points;
}

// Five peaks are spread 300 / 5 = 60 pixels apart, so the last stands at 240 and the path then
// runs to the middle line at 300. A peak of 1.0 reaches 45 of the 50 pixels on either side of the
// middle: y is 5 above and 95 below.
TEST(WaveformPath, FivePeaksOverThreeHundredPixels) {
    const QList<double> peaks{0.1, 0.2, 0.3, 0.4, 1.0};
    const auto points = pointsOf(waveformPath(peaks, 300, 100));
    // Start on the middle line, the upper edge, the end on the middle line, the lower edge back.
    ASSERT_GE(points.size(), 12u);
    // Index 0 is the start, 1 to 5 the upper edge, 6 the end and 7 to 11 the lower edge from right
    // to left, which is why the lower points are read as 11 - i.
    EXPECT_EQ(points[0], QPointF(0, 50));
    const double xs[] = {0, 60, 120, 180, 240};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(points[1 + i].x(), xs[i]);
        EXPECT_DOUBLE_EQ(points[1 + i].y(), 50 - peaks[qsizetype(i)] * 45);
        EXPECT_DOUBLE_EQ(points[11 - i].x(), xs[i]);
        EXPECT_DOUBLE_EQ(points[11 - i].y(), 50 + peaks[qsizetype(i)] * 45);
    }
    EXPECT_EQ(points[6], QPointF(300, 50));
}

TEST(WaveformPath, ManyPeaksAreSampledOnePerPixelColumn) {
    QList<double> peaks;
    for (int i = 0; i < 10000; ++i)
        peaks.append((i + 1) / 10000.0); // no zero: a point on the start would merge with it
    const auto points = pointsOf(waveformPath(peaks, 300, 100));
    ASSERT_GE(points.size(), 602u); // start, 300 above, end, 300 below
    for (int i = 0; i < 300; ++i) {
        const double k = std::floor(10000.0 / 300 * i);
        EXPECT_NEAR(points[std::size_t(1 + i)].y(), 50 - (k + 1) / 10000.0 * 45, 1e-9) << i;
    }
}

// No peaks, no width or no height each give an empty path, so a caller needs no check of its own
// before asking for one.
TEST(WaveformPath, NothingToFill) {
    EXPECT_TRUE(waveformPath({}, 300, 100).isEmpty());
    EXPECT_TRUE(waveformPath({0.5}, 0, 100).isEmpty());
    EXPECT_TRUE(waveformPath({0.5}, 300, 0).isEmpty());
    // A waveform not yet arrived (150 zeros) is a flat line of no area.
    const QPainterPath flat = waveformPath(QList<double>(150, 0.0), 300, 100);
    EXPECT_EQ(flat.boundingRect().height(), 0);
}

// At 0.1 pixels per sample a clip at 1000 lasting 500 gives x 100 and width 50. In a row 60 pixels
// high the box starts 10 down and is 42 high. One sample would be 0.1 pixels wide and is raised to
// 1.
TEST(GhostBoxes, PlaceAndStyle) {
    EXPECT_EQ(ghostRect(1000, 500, 0.1, 60), QRectF(100, 10, 50, 42));
    EXPECT_EQ(ghostRect(1000, 1, 0.1, 60).width(), 1); // a very short clip is still seen
    EXPECT_EQ(ghostStyle(true).fillAlpha, 55);
    EXPECT_EQ(ghostStyle(true).borderAlpha, 220);
    EXPECT_EQ(ghostStyle(false).fillAlpha, 20);
    EXPECT_EQ(ghostStyle(false).borderWidth, 1.5);
}

// The last value is the clip's start on the timeline. The double-click test relies on it: with a
// clip end of 900 the selection must run from 400 to 900.
const SelectedClipRef clipRef{TrackId("t"), ClipId("c"), 400};

TEST(RowGestures, Presses) {
    // The order is part of the expectation, since the vectors are compared element by element. The
    // selection collapses to the pressed sample, 250 to 250, before the seek.
    const std::vector<RowCommand> plain{
        {Kind::closeMenu}, {Kind::selectTrack}, {Kind::setSelection, 250, 250}, {Kind::seek, 250}};
    // The gesture's values are the buttons, Command held, several clips selected, playing, the
    // sample and the clip under the pointer. With several clips selected a plain press does
    // nothing, and it is the click that clears them.
    const struct {
        const char* name;
        PressGesture press;
        std::vector<RowCommand> expected;
    } cases[] = {
        {"right button alone", {Qt::RightButton, false, false, false, 250, {}}, {}},
        {"plain", {Qt::LeftButton, false, false, false, 250, {}}, plain},
        {"plain while playing",
         {Qt::LeftButton, false, false, true, 250, {}},
         {{Kind::closeMenu},
          {Kind::selectTrack},
          {Kind::setSelection, 250, 250},
          {Kind::seekAndPlay, 250}}},
        {"Command on a clip",
         {Qt::LeftButton, true, true, false, 250, clipRef},
         {{Kind::toggleClip, 0, 0, clipRef}, {Kind::clearSelection}, {Kind::clearSelectionEnd}}},
        {"Command between clips", {Qt::LeftButton, true, false, false, 250, {}}, {}},
        {"plain with several clips selected", {Qt::LeftButton, false, true, false, 250, {}}, {}},
        // Command counts only with the primary button alone.
        {"Command with both buttons",
         {Qt::LeftButton | Qt::RightButton, true, false, false, 250, {}},
         plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pressCommands(c.press), c.expected);
    }
}

// A move passes its two samples on in the order given, so dragging backwards gives 300 to 120
// unsorted. A click does nothing with Command, as the press has already toggled the clip. With
// several clips selected it clears only those, and during playback it neither stops nor seeks.
TEST(RowGestures, MovesClicksAndDoubleClicks) {
    EXPECT_EQ(moveCommands({Qt::LeftButton, false, true, 300, 120}),
              (std::vector<RowCommand>{{Kind::setSelection, 300, 120}}));
    EXPECT_TRUE(moveCommands({Qt::RightButton, false, true, 300, 120}).empty());
    EXPECT_TRUE(moveCommands({Qt::LeftButton, true, true, 300, 120}).empty());
    EXPECT_TRUE(moveCommands({Qt::LeftButton, false, false, 300, 120}).empty());

    EXPECT_TRUE(clickCommands({.pressedWithCommand = true}).empty());
    EXPECT_EQ(clickCommands({.multiClipSelection = true}),
              (std::vector<RowCommand>{{Kind::closeMenu}, {Kind::clearClipSelection}}));
    EXPECT_EQ(clickCommands({.sample = 90}), (std::vector<RowCommand>{{Kind::closeMenu},
                                                                      {Kind::clearSelectionEnd},
                                                                      {Kind::clearSelection},
                                                                      {Kind::stop},
                                                                      {Kind::seek, 90}}));
    EXPECT_EQ(clickCommands({.playing = true, .sample = 90}),
              (std::vector<RowCommand>{
                  {Kind::closeMenu}, {Kind::clearSelectionEnd}, {Kind::clearSelection}}));

    EXPECT_TRUE(doubleClickCommands({.clipUnderPress = std::nullopt}).empty());
    EXPECT_TRUE(
        doubleClickCommands({.pressedWithCommand = true, .clipUnderPress = clipRef}).empty());
    // Double-clicking selects the track, the clip's time range and the clip itself. Only the last
    // command depends on playback: a seek to the start at 400 when stopped, or playing 400 to 900.
    const std::vector<RowCommand> selectIt{
        {Kind::selectTrack}, {Kind::setSelection, 400, 900}, {Kind::selectClip, 0, 0, clipRef}};
    auto stopped = selectIt;
    stopped.push_back({Kind::seek, 400});
    auto playing = selectIt;
    playing.push_back({Kind::playSelection, 400, 900});
    EXPECT_EQ(doubleClickCommands({.clipUnderPress = clipRef, .clipEnd = 900}), stopped);
    EXPECT_EQ(doubleClickCommands({.playing = true, .clipUnderPress = clipRef, .clipEnd = 900}),
              playing);
}

} // namespace
} // namespace mirelo
