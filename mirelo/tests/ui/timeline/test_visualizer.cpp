/*
 * Drives the timeline screen the way a user would and checks its zoom, scrolling, selection,
 * dragging and panels. A test opens the screen, loads a project, sends mouse, wheel or gesture
 * input or calls the view's own methods, and reads the result back from the view or from the
 * context behind it. Work that the screen puts off until after the frame runs in settle(), and
 * animations move when driver.advanceBy() is called, so leaving out either call means checking an
 * older state. Expected positions are mostly worked out from the window's size and the project's
 * length.
 */
#include "timeline_screen_support.h"

#include "core/operations/multi_aaf/merge_projects.h"
#include "core/time/timeline_geometry.h"
#include "services/playback/player_notifier.h"
#include "ui/timeline/toolbar_controls.h"

#include <QCoroTask>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace mirelo {
namespace {

using testing_support::generatedProject;
using testing_support::settle;

// Adds pointer, wheel and pinch input to the screen fixture. The three senders place their events
// at y = 100 and deliver them with sendEvent, which returns after the handler has run, so a test
// can check the effect on the next line.
class VisualizerTest : public testing_support::TimelineScreenTest {
protected:
    // The sample under an x of the rows area.
    double sampleUnder(double rowsX) const {
        // Takes the header off, adds the scroll and turns pixels into samples. At 400 px past the
        // header with a scroll of 3000 px, the point is 3400 px into the timeline, which is 3400 /
        // pixelsPerSample samples. Zooming around a point must keep this value still, and that is
        // how the zoom tests find the anchor.
        return (rowsX - timeline::headerWidth + screen->scrollOffset()) / screen->pixelsPerSample();
    }
    // Sent straight to the rows: on a real display QTest moves the system's pointer, whose
    // event comes later.
    void hover(double rowsX) {
        const QPointF at(rowsX, 100);
        // No button is held, so the rows see a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, at, rows().mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&rows(), &move);
    }
    // Trackpad pans pass pixel deltas, wheel turns pass angle deltas. The timestamp matters for
    // pans that are let go, where speed decides what follows; other callers leave it at 0.
    void wheel(QPoint pixelDelta, QPoint angleDelta, Qt::ScrollPhase phase,
               Qt::KeyboardModifiers keys = Qt::NoModifier, ulong timestamp = 0) {
        const QPointF at(600, 100);
        QWheelEvent event(at, rows().mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, keys,
                          phase, false);
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(&rows(), &event);
    }
    // For a zoom gesture, value is the relative change of scale, such as 0.25 for a quarter
    // larger. The begin and end calls pass 0.
    void pinch(Qt::NativeGestureType type, double value, double x) {
        const QPointF at(x, 100);
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at,
                                  rows().mapToGlobal(at), rows().mapToGlobal(at), value, {}, {});
        QCoreApplication::sendEvent(&rows(), &event);
    }
};

// Goes through the states on one screen, since the text has to follow each update: no project, an
// error in place of a project, a project without tracks, and one with tracks, which empties the
// text.
TEST_F(VisualizerTest, EmptyStates) {
    open();
    EXPECT_EQ(view().emptyStateText(), QStringLiteral("No project loaded"));
    context->project().project.update({std::nullopt, QStringLiteral("bad JSON at line 3")});
    EXPECT_EQ(view().emptyStateText(),
              QStringLiteral("Error in parsing the project: bad JSON at line 3"));
    load(generatedProject(0, 1));
    EXPECT_EQ(view().emptyStateText(), QStringLiteral("No tracks available"));
    load(generatedProject(3, 1));
    EXPECT_EQ(view().emptyStateText(), QString());
}

TEST_F(VisualizerTest, OpensWithTheWholeTimelineAndFitsTheRows) {
    open();
    load(generatedProject(4, 10));
    const double total = timeline::totalSamples(10 * 60 * 48000, 48000);
    // The fit spreads the session and its tail over 1400 - 250 = 1150 px. Ten minutes and five
    // more at 48 kHz make 43,200,000 samples, so about 2.66e-5 pixels per sample.
    EXPECT_DOUBLE_EQ(view().pixelsPerSample(), (windowWidth - 250) / total);
    EXPECT_DOUBLE_EQ(view().totalSamples(), total);
    // Four tracks fill the list's height.
    const double expected = (rows().height() / 4.0 - 8) / 68;
    // A row takes 68 px times the zoom plus 8 px, and the fit solves that for the zoom. A list 600
    // px high would give each of four rows 150 px and a zoom of (150 - 8) / 68, about 2.09. The
    // result is held between 0.5 and 3.0.
    EXPECT_NEAR(context->visualizer().value().zoomY(), std::clamp(expected, 0.5, 3.0), 1e-9);
    // A fit must not count as a manual zoom, or later changes of the window would no longer refit
    // the rows.
    EXPECT_FALSE(context->visualizer().value().zoomYManual());
}

// A session named `name` of one track holding one clip of `clipSeconds` at `atSeconds`,
// `seconds` long.
Project oneClipSession(const QString& name, double atSeconds, double clipSeconds, double seconds,
                       int rate, const QString& timecodeStart = QStringLiteral("00:00:00:00")) {
    // Times come in as seconds and are stored as samples, so the same session at 48 kHz has three
    // times the samples it has at 16 kHz.
    ProjectFields fields;
    fields.name = name;
    fields.sampleRate = rate;
    fields.timecodeStart = timecodeStart;
    fields.durationSamples = Samples(seconds * rate);
    auto clip = std::make_shared<Clip>(QStringLiteral("/audio/late.wav"), QStringLiteral("Late"),
                                       Samples(clipSeconds * rate), MediaType::audio, 1);
    // The placement on the track names the clip by its id, so the clip has to be in this table for
    // its length to be found.
    fields.clips.insert(clip->id(), clip);
    fields.tracks.append(
        Track(QStringLiteral("Dialog"), Category::speech, MediaType::audio, 1,
              TrackOptions{.clips = {PlacedClip{clip->id(), Samples(atSeconds * rate)}}}));
    return Project(std::move(fields));
}

// The first view of a project: the whole session and five minutes after it in a little less
// than the viewport, but never wider than the zoom's floor allows, whatever the start timecode.
TEST_F(VisualizerTest, AProjectOpensOverItsWholeSessionAndTail) {
    // Two sessions of five minutes, each ending with a clip, the second arranged at six minutes:
    // one of eleven minutes.
    const QList<MergeInput> entries = {
        {oneClipSession(QStringLiteral("A"), 295, 5, 300, 48000), 0},
        {oneClipSession(QStringLiteral("B"), 295, 5, 300, 48000), 6 * 60 * 48000}};
    // The second session starts at 360 s and lasts 300 s, so the merged one ends at 660 s. With
    // the tail of 300 s, the first view is fitted to 960 s.
    const Project merged = mergeProjects(entries, MultiAafImportMode::preserved, 48000, 25).project;
    // Zero minutes of session leave just the tail of 300 s to fit.
    ProjectFields noClips = testing_support::generatedFields(2, 0);
    ProjectFields noRate = testing_support::generatedFields(2, 0, QStringLiteral("No rate"));
    // Without a rate there is no length in seconds to fit, and the view is expected at the zoom's
    // floor.
    noRate.sampleRate = 0;
    const struct {
        const char* name;
        Project project;
        // The zoom is fitted to 1150 px while viewportWidth() comes to 1180, so slightly more than
        // the fitted time shows. For 302 s that is 1180 * 302 / 1150, about 309.9 s.
        double pixelsPerSample;
        // The seconds the first view shows; none without a sample rate.
        std::optional<double> visibleSeconds;
        // False where the floor stops the fit. A session of 3602 s with its tail needs 1150 /
        // (3902 * 16000), about 1.84e-5 pixels per sample, at 16 kHz. At 48 kHz it needs a third
        // of that, which is below the floor, so the clip an hour in ends past the right edge.
        bool everyClipInView;
    } cases[] = {
        {"a late start timecode does not widen the view",
         oneClipSession(QStringLiteral("Late start"), 0, 2, 2, 48000,
                        QStringLiteral("01:00:00:00")),
         1150.0 / (302 * 48000), 1180.0 * 302 / 1150, true},
        {"a clip an hour into a session at 16 kHz",
         oneClipSession(QStringLiteral("An hour in"), 3600, 2, 3602, 16000),
         1150.0 / (3902 * 16000), 1180.0 * 3902 / 1150, true},
        {"the same at 48 kHz stops at the zoom's floor",
         oneClipSession(QStringLiteral("An hour in at 48 kHz"), 3600, 2, 3602, 48000),
         timeline::minPixelsPerSample, 1180.0 / timeline::minPixelsPerSample / 48000, false},
        {"clips of two merged sessions", merged, 1150.0 / (960 * 48000), 1180.0 * 960 / 1150, true},
        {"tracks without clips", Project(std::move(noClips)), 1150.0 / (300 * 48000),
         1180.0 * 300 / 1150, true},
        {"no sample rate", Project(std::move(noRate)), timeline::minPixelsPerSample, std::nullopt,
         true},
    };
    open();
    // The cases share one screen, so each load also has to replace the zoom that the case before
    // it left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.project);
        EXPECT_NEAR(view().pixelsPerSample(), c.pixelsPerSample, 1e-15);
        EXPECT_EQ(view().scrollOffset(), 0);
        // Without a sample rate the check below would divide by zero.
        if (c.visibleSeconds) {
            EXPECT_NEAR(view().viewportWidth() / view().pixelsPerSample() / c.project.sampleRate(),
                        *c.visibleSeconds, 1e-6);
        }
        // Starts as true, so a project without clips passes as having them in view.
        bool inView = true;
        for (const Track& track : c.project.tracks())
            for (const PlacedClip& placed : track.clips()) {
                // The scroll is 0 here, so the clip's end in samples times the zoom is its
                // distance from the left edge. A clip of 5 s placed at 295 s ends at 300 s.
                const auto endSamples = placed.timelineStartSamples +
                                        c.project.getDurationSamplesClipById(placed.clipId);
                inView = inView && static_cast<double>(endSamples) * view().pixelsPerSample() <=
                                       view().viewportWidth();
            }
        EXPECT_EQ(inView, c.everyClipInView);
    }
}

// A zoom step changes scrollOffset() at once, while the scroller catches up after the frame. The
// anchor is checked before and after settle(), because either the step or the late scroll could
// shift the sample under the pointer.
TEST_F(VisualizerTest, KeysZoomAroundThePointerOrTheMiddle) {
    open();
    load(generatedProject(4, 30));
    // Zoom in first so that there is room to scroll, then put the view somewhere inside.
    for (int i = 0; i < 8; ++i)
        view().zoomIn();
    settle();
    view().horizontalScroller().jumpTo(3000);
    settle();

    // The pointer's place becomes the anchor of the steps that follow, so it is set before the
    // first sample is measured.
    hover(timeline::headerWidth + 400);
    double before = sampleUnder(timeline::headerWidth + 400);
    view().zoomIn();
    EXPECT_NEAR(sampleUnder(timeline::headerWidth + 400), before, 1e-6);
    // One step in and two out. The second step out has to build on the offset the first one asked
    // for, not on the scroller's older position, or the anchor would drift.
    view().zoomOut();
    view().zoomOut(); // two steps in one frame compose
    EXPECT_NEAR(sampleUnder(timeline::headerWidth + 400), before, 1e-6);
    settle();
    // After the frame the scroller itself stands where the step asked.
    EXPECT_DOUBLE_EQ(view().horizontalScroller().position(), view().scrollOffset());
    EXPECT_NEAR(sampleUnder(timeline::headerWidth + 400), before, 1e-6);

    // The slider anchors at the middle of the scroller.
    const double middle = timeline::headerWidth + view().horizontalScroller().viewportSize() / 2;
    // Measured again, because the anchor is now another point.
    before = sampleUnder(middle);
    const double sliderBefore = view().horizontalSliderValue();
    // The horizontal slider comes first among the screen's sliders and the vertical one second.
    auto* slider = screen->findChildren<FlatSlider*>().at(0);
    const QRectF track = slider->trackRect();
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(int(track.left() + 0.8 * track.width()), slider->height() / 2));
    EXPECT_GT(view().horizontalSliderValue(), sliderBefore);
    EXPECT_NEAR(sampleUnder(middle), before, 1e-6);
    settle();
    // The click lands on a whole pixel, so the value can miss 0.8 by a pixel's share of the track.
    EXPECT_NEAR(view().horizontalSliderValue(), 0.8, 0.01);
}

TEST_F(VisualizerTest, ZoomStopsAtItsBounds) {
    open();
    load(generatedProject(2, 5));
    for (int i = 0; i < 60; ++i)
        view().zoomIn();
    EXPECT_DOUBLE_EQ(view().pixelsPerSample(), timeline::maxPixelsPerSample);
    for (int i = 0; i < 80; ++i)
        view().zoomOut();
    // Zooming out stops a little beyond the first view, where the timeline fills nine tenths of
    // the viewport. Ten minutes with the tail are 28,800,000 samples, and 0.9 * 1180 / 28,800,000
    // is about 3.69e-5, against 3.99e-5 on opening.
    EXPECT_DOUBLE_EQ(view().pixelsPerSample(),
                     0.9 * view().viewportWidth() / view().totalSamples());
    settle();
    EXPECT_NEAR(view().horizontalSliderValue(), 0, 1e-12);
    // The timeline is now narrower than the viewport, so there is nothing to scroll.
    EXPECT_EQ(view().scrollOffset(), 0);
}

TEST_F(VisualizerTest, WheelScrollsRowsOrWithShiftTheTimeline) {
    open();
    // Forty tracks are more than the list can show, and the zoom steps make the timeline wider
    // than the viewport, so both scrollers have room to move.
    load(generatedProject(40, 30));
    for (int i = 0; i < 10; ++i)
        view().zoomIn();
    settle();
    const struct {
        const char* name;
        // An angle of 120 scrolls 60 px and one of 240 scrolls 120 px. Negative angles move on,
        // positive ones back.
        QPoint angle;
        Qt::KeyboardModifiers keys;
        double horizontal; // moves, in pixels
        double vertical;
    } cases[] = {
        {"a vertical turn scrolls the rows", {0, -120}, Qt::NoModifier, 0, 60},
        {"with Shift it scrolls the timeline", {0, -120}, Qt::ShiftModifier, 60, 0},
        {"a sideways turn scrolls the timeline", {-240, 0}, Qt::NoModifier, 120, 0},
        {"back towards the start", {0, 120}, Qt::ShiftModifier, -60, 0},
    };
    // Moves are measured from where the case before stopped, so the order matters: the last case
    // goes back 60 px of the 180 px that the second and third moved on.
    for (const auto& c : cases) {
        const double h = view().horizontalScroller().position();
        const double v = view().verticalScroller().position();
        wheel({}, c.angle, Qt::NoScrollPhase, c.keys);
        EXPECT_DOUBLE_EQ(view().horizontalScroller().position() - h, c.horizontal) << c.name;
        EXPECT_DOUBLE_EQ(view().verticalScroller().position() - v, c.vertical) << c.name;
        EXPECT_DOUBLE_EQ(view().scrollOffset(), view().horizontalScroller().position()) << c.name;
    }
}

// The sideways part of a pan has to be large enough against the vertical one. With 10 against 30
// the timeline stays, and with 20 against 30 in the next step it moves by that step's 20 px,
// without making up the 10 px dropped before.
TEST_F(VisualizerTest, TrackpadPanScrollsSidewaysOnlyWhenMostlySideways) {
    open();
    load(generatedProject(40, 30));
    for (int i = 0; i < 10; ++i)
        view().zoomIn();
    settle();
    view().horizontalScroller().jumpTo(5000);
    wheel({}, {}, Qt::ScrollBegin, {}, 0);
    // Fingers moving left by 10 and up by 30: mostly vertical, the timeline stays.
    wheel({-10, -30}, {}, Qt::ScrollUpdate, {}, 16);
    EXPECT_DOUBLE_EQ(view().horizontalScroller().position(), 5000);
    EXPECT_DOUBLE_EQ(view().verticalScroller().position(), 30);
    wheel({-20, -30}, {}, Qt::ScrollUpdate, {}, 32);
    EXPECT_DOUBLE_EQ(view().horizontalScroller().position(), 5020);
    wheel({}, {}, Qt::ScrollEnd, {}, 400); // released after a rest: no fling
    EXPECT_FALSE(view().horizontalScroller().isMoving());
}

TEST_F(VisualizerTest, AReleasedPanFlingsOnlyWhenFastEnough) {
    open();
    load(generatedProject(4, 60));
    for (int i = 0; i < 12; ++i)
        view().zoomIn();
    settle();
    const struct {
        const char* name;
        // Read in the fast case alone, where 320 px in 16 ms are 20 000 px/s. The slow case makes
        // its own steps.
        int pixelsPerStep; // every 16 ms
        bool flings;
    } cases[] = {
        {"30 px/s", 0, false}, // steps of half a pixel, summed below
        {"20 000 px/s: capped at 8000", 320, true},
    };
    for (const auto& c : cases) {
        view().horizontalScroller().jumpTo(5000);
        wheel({}, {}, Qt::ScrollBegin, {}, 1000);
        // In the slow case steps 1, 3 and 5 move one pixel and the others none: 3 px in 96 ms,
        // about 31 px/s.
        for (int i = 1; i <= 6; ++i) {
            // 30 px/s is one pixel every 33 ms.
            const QPoint step = c.flings ? QPoint(-c.pixelsPerStep, 0) : QPoint(i % 2 ? -1 : 0, 0);
            wheel(step, {}, Qt::ScrollUpdate, {}, ulong(1000 + i * 16));
        }
        // Taken before the release, so the difference further down is the glide alone, without the
        // pan.
        const double released = view().horizontalScroller().position();
        // The release carries the time of the sixth step, so no rest comes between the last
        // movement and letting go.
        wheel({}, {}, Qt::ScrollEnd, {}, 1000 + 6 * 16);
        EXPECT_EQ(view().horizontalScroller().isMoving(), c.flings) << c.name;
        driver.advanceBy(100);
        const double glided = view().horizontalScroller().position() - released;
        if (c.flings) {
            // 100 ms into a fling of 8000 px/s that slows down: less than 800 px, well past 0.
            EXPECT_GT(glided, 400) << c.name;
            EXPECT_LT(glided, 800) << c.name;
        } else {
            EXPECT_EQ(glided, 0) << c.name;
        }
        // Long enough for the fling to come to rest, so the next case starts with a still
        // scroller.
        driver.advanceBy(5000);
        EXPECT_FALSE(view().horizontalScroller().isMoving()) << c.name;
    }
}

TEST_F(VisualizerTest, PinchZoomsAroundItsFocusAndAPlainPanDoesNot) {
    open();
    load(generatedProject(4, 30));
    for (int i = 0; i < 6; ++i)
        view().zoomIn();
    settle();
    view().horizontalScroller().jumpTo(2000);
    settle();
    // No hover comes before the pinch, so the gesture itself has to supply the focus. It lies away
    // from the middle of the viewport, so zooming around the middle would be noticed.
    const double focus = timeline::headerWidth + 300;
    const double before = sampleUnder(focus);
    const double zoom = view().pixelsPerSample();

    pinch(Qt::BeginNativeGesture, 0, focus);
    pinch(Qt::ZoomNativeGesture, 0.0, focus); // fingers moving without a change of scale
    EXPECT_DOUBLE_EQ(view().pixelsPerSample(), zoom);
    // Each value multiplies the scale so far by 1 + value, so 0.25 and then 0.2 give 1.25 * 1.2 =
    // 1.5, not 1.45.
    pinch(Qt::ZoomNativeGesture, 0.25, focus);
    EXPECT_NEAR(view().pixelsPerSample(), zoom * 1.25, 1e-15);
    pinch(Qt::ZoomNativeGesture, 0.2, focus); // the scale is now 1.5: a step of 1.2
    EXPECT_NEAR(view().pixelsPerSample(), zoom * 1.5, 1e-15);
    EXPECT_NEAR(sampleUnder(focus), before, 1e-6);
    pinch(Qt::EndNativeGesture, 0, focus);
    settle();
    EXPECT_NEAR(sampleUnder(focus), before, 1e-6);
    // The pinch's focus is the pointer position that T then zooms around.
    view().zoomIn();
    EXPECT_NEAR(sampleUnder(focus), before, 1e-6);
}

TEST_F(VisualizerTest, ScrollToTrackLeavesAVisibleRowAlone) {
    open();
    load(generatedProject(40, 2));
    // 40 tracks: 12 rows fill the list.
    const double pitch = timeline::rowPitch(context->visualizer().value().zoomY());
    EXPECT_NEAR(pitch, rows().height() / 12.0, 1e-9);
    // Row 3 is among the twelve in view from the top, so no animation may start.
    context->visualizer().scrollToTrack(3);
    EXPECT_FALSE(view().verticalScroller().isMoving());
    EXPECT_EQ(view().verticalScroller().position(), 0);

    context->visualizer().scrollToTrack(30);
    EXPECT_TRUE(view().verticalScroller().isMoving());
    driver.advanceBy(100);
    // Read 100 ms into a move that is over by 250 ms.
    const double halfway = view().verticalScroller().position();
    driver.advanceBy(150);
    EXPECT_FALSE(view().verticalScroller().isMoving());
    // Puts the row's middle at the list's middle. The row's middle is at 30.5 pitches and half the
    // list is 6, which gives 24.5 pitches. The scroll range ends at 40 - 12 = 28, so the target is
    // not cut off.
    const double target = 30 * pitch - rows().height() / 2.0 + pitch / 2;
    EXPECT_NEAR(view().verticalScroller().position(), target, 1e-6);
    // An ease-out: more than half the way in the first half of the time.
    EXPECT_GT(halfway, target / 2);
}

TEST_F(VisualizerTest, VerticalFitFollowsTheWindowUntilTheSliderIsUsed) {
    open();
    load(generatedProject(4, 2));
    const double fitted = context->visualizer().value().zoomY();
    // Shared by four rows, 200 px more of list are 50 px a row, about 0.74 more zoom unless the
    // limit of 3.0 stops it.
    screen->resize(windowWidth, windowHeight + 200);
    settle();
    const double refitted = context->visualizer().value().zoomY();
    EXPECT_GT(refitted, fitted);

    // The left end of the vertical slider is the smallest zoom, 0.5. Using the slider also marks
    // the zoom as manual.
    auto* slider = screen->findChildren<FlatSlider*>().at(1);
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(int(slider->trackRect().left()), slider->height() / 2));
    EXPECT_DOUBLE_EQ(context->visualizer().value().zoomY(), 0.5);
    EXPECT_TRUE(context->visualizer().value().zoomYManual());
    // Back at the first size, a zoom that was still automatic would be fitted again here.
    screen->resize(windowWidth, windowHeight);
    settle();
    EXPECT_DOUBLE_EQ(context->visualizer().value().zoomY(), 0.5);
    // Another number of rows fits them again.
    load(generatedProject(5, 2));
    // Five rows after four: the new count drops the manual zoom of 0.5.
    EXPECT_NEAR(context->visualizer().value().zoomY(),
                std::clamp((rows().height() / 5.0 - 8) / 68, 0.5, 3.0), 1e-9);
}

TEST_F(VisualizerTest, HidingVideoRowsRefitsTheRest) {
    ProjectFields fields;
    fields.name = QStringLiteral("With picture");
    fields.tracks = {Track("Picture", Category::video, MediaType::video, 1),
                     Track("Picture 2", Category::video, MediaType::video, 1),
                     Track("Dlg", Category::speech, MediaType::audio, 1),
                     Track("FX", Category::sfx, MediaType::audio, 1)};
    open();
    load(Project(std::move(fields)));
    ASSERT_EQ(view().displayTracks().size(), 4);
    const double withVideo = context->visualizer().value().zoomY();
    EXPECT_NEAR(withVideo, std::clamp((rows().height() / 4.0 - 8) / 68, 0.5, 3.0), 1e-9);

    ImportSettings settings = context->settings().importSettings().value();
    settings.showVideoTracks = false;
    ASSERT_TRUE(context->settings().importSettings().update(settings, std::nullopt).ok());
    settle();
    // The count is asserted because the next line indexes the list.
    ASSERT_EQ(view().displayTracks().size(), 2);
    EXPECT_EQ(view().displayTracks().at(0).name(), QStringLiteral("Dlg"));
    // Two rows reach the limit as soon as the list is 424 px high, since (424 / 2 - 8) / 68 is
    // 3.0.
    EXPECT_NEAR(context->visualizer().value().zoomY(),
                std::clamp((rows().height() / 2.0 - 8) / 68, 0.5, 3.0), 1e-9);
}

TEST_F(VisualizerTest, FollowsThePlayheadAfterASeek) {
    open();
    load(generatedProject(4, 30));
    for (int i = 0; i < 8; ++i)
        view().zoomIn();
    settle();
    view().horizontalScroller().jumpTo(0);
    // Pixels divided by this give samples, so the seeks can be set in pixels: 200 px lie inside
    // the view of 1180 px, five viewports lie outside it.
    const double pps = view().pixelsPerSample();
    const double viewport = view().viewportWidth();
    // A small step inside the view leaves it.
    QCoro::waitFor(context->player().seek(Samples(200 / pps)));
    settle();
    EXPECT_FALSE(view().horizontalScroller().isMoving());
    EXPECT_EQ(view().horizontalScroller().position(), 0);
    // Out of view: it centres the playhead in 300 ms.
    const Samples far = Samples(5 * viewport / pps);
    QCoro::waitFor(context->player().seek(far));
    settle();
    EXPECT_TRUE(view().horizontalScroller().isMoving());
    driver.advanceBy(320);
    EXPECT_FALSE(view().horizontalScroller().isMoving());
    // The playhead stands in the middle, so the offset is 5 * 1180 - 590 = 5310 px. The expected
    // value starts from the whole sample that was sought, since cutting the fraction moves it
    // slightly.
    EXPECT_NEAR(view().horizontalScroller().position(), double(far) * pps - viewport / 2, 1e-6);
}

TEST_F(VisualizerTest, CornerTogglesFollowThePlayerAndTheMarkersFlag) {
    open();
    Project project = generatedProject(3, 2);
    const TrackId soloed = project.tracks().at(1).id();
    load(project);
    auto toggles = screen->findChildren<CornerToggle*>();
    // The count guards the fixed indexes: 0 is the solo toggle, 2 the markers toggle.
    ASSERT_EQ(toggles.size(), 3);
    CornerToggle& solo = *toggles[0];
    CornerToggle& markers = *toggles[2];
    EXPECT_FALSE(solo.isActive());
    solo.click(); // nothing to clear: nothing happens
    EXPECT_TRUE(context->player().value().soloTrackIds.empty());

    // The solo is set through the player, not by a click, so the toggle has to follow the player's
    // state.
    context->player().toggleSolo(soloed);
    EXPECT_TRUE(solo.isActive());
    solo.click();
    EXPECT_TRUE(context->player().value().soloTrackIds.empty());
    EXPECT_FALSE(solo.isActive());

    markers.click();
    EXPECT_TRUE(context->visualizer().value().showMarkers());
    EXPECT_TRUE(markers.isActive());
}

TEST_F(VisualizerTest, HeaderClicksSelectAndShiftSelectsARange) {
    open();
    load(generatedProject(5, 2));
    // x = 100 lies inside the header, where a click selects the track.
    const auto rowCentre = [this](int index) {
        return QPoint(100, int(rows().itemTop(index) + rows().itemHeight(index) / 2));
    };
    QTest::mouseClick(&rows(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(context->visualizer().value().selectedTrackId(), view().displayTracks().at(1).id());
    // Shift reaches from the row clicked before, 1, to row 3 and so selects rows 1, 2 and 3.
    QTest::mouseClick(&rows(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(3));
    EXPECT_EQ(context->visualizer().value().selectedTrackIds().size(), 3);
    // Control takes row 2 out again, which leaves rows 1 and 3.
    QTest::mouseClick(&rows(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    EXPECT_EQ(context->visualizer().value().selectedTrackIds().size(), 2);
    // The selected track is the one the player controls get.
    EXPECT_EQ(context->visualizer().value().selectedTrackId(), view().displayTracks().at(1).id());
}

TEST_F(VisualizerTest, DraggingAFoldedPairMovesBothTracks) {
    ProjectFields fields;
    fields.name = QStringLiteral("Pairs");
    for (const auto& [name, category] : {std::pair{"Dlg", Category::speech},
                                         {"Amb L", Category::sfx},
                                         {"Amb R", Category::sfx},
                                         {"MX", Category::music},
                                         {"Walla", Category::others}})
        fields.tracks.append(Track(QString::fromUtf8(name), category, MediaType::audio, 1));
    // The setting is stored before the project loads, so the rows are folded from their first
    // layout. It is set for sfx, the category of the two "Amb" tracks.
    ImportSettings settings = context->settings().importSettings().value();
    settings.categorySettings.monoToStereo.set(Category::sfx, true);
    ASSERT_TRUE(context->settings().importSettings().update(settings, std::nullopt).ok());
    open();
    load(Project(std::move(fields)));
    ASSERT_EQ(view().displayTracks().size(), 4); // "Amb" stands for the pair
    const auto centre = [this](int index) {
        return QPoint(100, int(rows().itemTop(index) + rows().itemHeight(index) / 2));
    };
    // Rows count the pair once: 0 is Dlg, 1 Amb, 2 MX and 3 Walla. The pointer passes row 2 and
    // stops 20 px below the middle of the last row, so the drop lands after it.
    QTest::mousePress(&rows(), Qt::LeftButton, {}, centre(1));
    QTest::mouseMove(&rows(), centre(2));
    QTest::mouseMove(&rows(), centre(3) + QPoint(0, 20));
    QTest::mouseRelease(&rows(), Qt::LeftButton, {}, centre(3) + QPoint(0, 20));
    settle();
    QStringList order;
    // Read from the project and not from the display list, where the pair is one row. Both halves
    // end up last in their old order and take the category of the row above them, so sfx becomes
    // others.
    for (const Track& track : context->project().project.project()->tracks())
        order.append(track.name() + u'=' + categoryName(track.category()));
    EXPECT_EQ(order, (QStringList{"Dlg=speech", "MX=music", "Walla=others", "Amb L=others",
                                  "Amb R=others"}));
    // Moving two tracks has to be a single step to undo.
    EXPECT_EQ(context->project().project.undoDepth(), 1u);
}

TEST_F(VisualizerTest, AVideoRowIsNotPickedUp) {
    ProjectFields fields;
    fields.tracks = {Track("Picture", Category::video, MediaType::video, 1),
                     Track("Dlg", Category::speech, MediaType::audio, 1),
                     Track("FX", Category::sfx, MediaType::audio, 1)};
    open();
    load(Project(std::move(fields)));
    // Row 0 starts at the top of the list, so half its height is its middle.
    const QPoint top(100, int(rows().itemHeight(0) / 2));
    QTest::mousePress(&rows(), Qt::LeftButton, {}, top);
    QTest::mouseMove(&rows(), top + QPoint(0, 200));
    EXPECT_FALSE(rows().isDragging());
    QTest::mouseRelease(&rows(), Qt::LeftButton, {}, top + QPoint(0, 200));
    // A move that changed the project would have left a step to undo.
    EXPECT_FALSE(context->project().project.canUndo());
}

TEST_F(VisualizerTest, ANewProjectNameResetsThePositionTheSameNameKeepsIt) {
    open();
    load(generatedProject(3, 30, "One"));
    for (int i = 0; i < 8; ++i)
        view().zoomIn();
    settle();
    view().horizontalScroller().jumpTo(4000);
    const double zoom = view().pixelsPerSample();
    // One track more under the same name still counts as the same project, so scroll and zoom
    // stay.
    load(generatedProject(4, 30, "One"));
    EXPECT_EQ(view().horizontalScroller().position(), 4000);
    EXPECT_EQ(view().pixelsPerSample(), zoom);
    load(generatedProject(4, 30, "Two"));
    EXPECT_EQ(view().horizontalScroller().position(), 0);
    EXPECT_EQ(view().scrollOffset(), 0);
    // The new name brings back the first view over the whole session, which is further out than
    // eight steps in.
    EXPECT_LT(view().pixelsPerSample(), zoom);
}

TEST_F(VisualizerTest, TheClipPanelShowsWhileAClipIsSelected) {
    open();
    const Project project = generatedProject(2, 1);
    load(project);
    const Track& track = project.tracks().at(0);
    context->visualizer().selectClipRef(
        {track.id(), track.clips().at(0).clipId, track.clips().at(0).timelineStartSamples});
    // These pointers are used again after the selection is cleared, so the panel must hide its
    // labels and not delete them at once.
    const auto panels = screen->findChildren<QLabel*>();
    bool shown = false;
    for (const QLabel* label : panels)
        shown = shown || (label->isVisible() && label->text() == QStringLiteral("Clip 0-0"));
    EXPECT_TRUE(shown);
    // No settle() follows, so the panel has to be hidden by the time this call returns.
    context->visualizer().clearClipSelection();
    for (const QLabel* label : panels)
        EXPECT_FALSE(label->isVisible() && label->text() == QStringLiteral("Clip 0-0"));
}

} // namespace
} // namespace mirelo
