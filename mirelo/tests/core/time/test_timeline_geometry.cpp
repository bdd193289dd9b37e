/*
 * Checks the arithmetic behind a zoomable, scrollable timeline: zoom limits, zooming around an
 * anchor, the zoom slider, row heights, scrolling to a track, wheel and pan input, and following
 * the playhead. Horizontal positions are pixels from the start of the timeline, so a sample sits
 * at its number times pixelsPerSample, and a changed zoom needs a new position too. Most tests
 * share one project size and compare against formulas written out by hand. An empty optional
 * stands for "no move" or "no change", which differs from a move to 0.
 */
#include "core/time/timeline_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelo::timeline {
namespace {

// A one-minute project at 48 kHz in a 1220-pixel window: V = 1000, T = 360 s of samples.
constexpr double window = 1220;
constexpr double viewport = 1000;
// A one-minute project gets a timeline of 360 s, that is 17280000 samples; the first test ties
// this number and the viewport to the functions that derive them.
constexpr double total = 360.0 * 48000;

// The first zoom fits the timeline into the window less 250 pixels, not the 220 that separate
// window and viewport: 970 / 17280000. With 1000 samples that would be 0.97, so the upper limit of
// 0.05 takes over. Totals below one sample get the minimum.
TEST(TimelineGeometry, TotalAndInitialZoom) {
    EXPECT_EQ(totalSamples(60 * 48000, 48000), total);
    EXPECT_EQ(viewportWidth(window), viewport);
    const struct {
        double window;
        double total;
        double expected;
    } cases[] = {
        {window, total, (window - 250) / total}, {window, 0, minPixelsPerSample}, // no project
        {window, 0.5, minPixelsPerSample},  // below one sample
        {window, 1000, maxPixelsPerSample}, // tiny: capped
        {300, 1e12, minPixelsPerSample},    // huge: floored
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(initialPixelsPerSample(c.window, c.total), c.expected) << c.total;
}

// Zooming out ends when the timeline fills 90 % of the view, 900 / 17280000 here. The flag matters
// only for an empty timeline, where it lowers the fixed minimum by the same 0.9.
TEST(TimelineGeometry, LowerBound) {
    EXPECT_DOUBLE_EQ(zoomLowerBound(viewport, total, false), 0.9 * viewport / total);
    EXPECT_DOUBLE_EQ(zoomLowerBound(viewport, total, true), 0.9 * viewport / total);
    EXPECT_DOUBLE_EQ(zoomLowerBound(viewport, 0, false), 0.00001);
    EXPECT_DOUBLE_EQ(zoomLowerBound(viewport, -5, true), 0.9 * 0.00001);
}

ZoomInputs zoomAt(double pixelsPerSample, double position, std::optional<double> focal,
                  double factor) {
    // Designated initializers have to follow the order in which ZoomInputs declares its fields;
    // reordering them here or there breaks the build.
    return {.factor = factor,
            .focalPx = focal,
            .basePosition = position,
            .pixelsPerSample = pixelsPerSample,
            .scrollerWidth = viewport - 29, // D: the scroller is narrower than V
            .viewport = viewport,
            .total = total};
}

// The sample under the anchor before and after a step.
double sampleUnder(double position, double anchor, double pixelsPerSample) {
    // For example, position 5000 with the anchor at 400 and 0.001 pixels per sample is sample
    // 5400000. Doubling the zoom must move the position to 5400000 * 0.002 - 400 = 10400 to keep
    // that sample in place.
    return (position + anchor) / pixelsPerSample;
}

// Position 5000 lies far enough from both ends that no scroll limit interferes, which leaves the
// choice of anchor as the only thing tested. The anchor is clamped to the scroller's 971 pixels,
// not to the viewport's 1000.
TEST(TimelineGeometry, ZoomKeepsTheSampleUnderTheAnchor) {
    const double p = 0.001;
    const double D = viewport - 29;
    const struct {
        const char* name;
        double position;
        std::optional<double> focal;
        double factor;
        double anchor;
    } cases[] = {
        {"T at the pointer 400 px in", 5000, 400.0, zoomFactor, 400},
        {"R at the pointer", 5000, 400.0, 1 / zoomFactor, 400},
        {"no pointer: the middle", 5000, std::nullopt, zoomFactor, D / 2},
        {"pointer past the right edge is clamped", 5000, D + 300, zoomFactor, D},
        {"pointer left of the cells is clamped", 5000, -50.0, zoomFactor, 0},
    };
    for (const auto& c : cases) {
        const ZoomResult result = zoomStep(zoomAt(p, c.position, c.focal, c.factor));
        EXPECT_DOUBLE_EQ(result.pixelsPerSample, p * c.factor) << c.name;
        EXPECT_NEAR(sampleUnder(result.position, c.anchor, result.pixelsPerSample),
                    sampleUnder(c.position, c.anchor, p), 1e-6)
            << c.name;
    }
}

// The zoom is limited first and the position afterwards, with the new zoom. At the lower bound the
// timeline is 900 pixels wide in a 971-pixel scroller, so the largest position would be negative
// and 0 wins. For 100 samples the lower bound is 0.9 * 1000 / 100 = 9, far above 0.05, and the
// maximum prevails.
TEST(TimelineGeometry, ZoomBoundsAndEdges) {
    const double lower = 0.9 * viewport / total;
    const struct {
        const char* name;
        ZoomInputs inputs;
        double pixelsPerSample;
        double position;
    } cases[] = {
        {"in stops at 0.05", zoomAt(0.04, 0, 0.0, 10), maxPixelsPerSample, 0},
        {"out stops at 90 % of the view", zoomAt(lower * 1.1, 0, 0.0, 0.01), lower, 0},
        {"the position never goes below 0", zoomAt(0.001, 0, 400.0, 1 / zoomFactor),
         0.001 / zoomFactor, 0},
        // The whole timeline at the lower bound is narrower than the scroller: no scrolling.
        {"the position never passes the end", zoomAt(lower * 2, total * lower * 2, 0.0, 0.5), lower,
         0},
        {"an empty timeline floors at 90 % of the minimum",
         {.factor = 0.5,
          .focalPx = std::nullopt,
          .basePosition = 0,
          .pixelsPerSample = 0.00001,
          .scrollerWidth = 500,
          .viewport = 500,
          .total = 0},
         0.9 * minPixelsPerSample,
         0},
        {"a lower bound above the upper gives way",
         {.factor = 0.5,
          .focalPx = std::nullopt,
          .basePosition = 0,
          .pixelsPerSample = 0.05,
          .scrollerWidth = 900,
          .viewport = 1000,
          .total = 100},
         maxPixelsPerSample,
         0},
    };
    for (const auto& c : cases) {
        const ZoomResult result = zoomStep(c.inputs);
        EXPECT_DOUBLE_EQ(result.pixelsPerSample, c.pixelsPerSample) << c.name;
        EXPECT_DOUBLE_EQ(result.position, c.position) << c.name;
    }
}

TEST(TimelineGeometry, TwoStepsInOneFrameEqualOneByTheirProduct) {
    // The second step starts from the first one's pending position.
    const ZoomResult first = zoomStep(zoomAt(0.001, 7000, 300.0, 1.3));
    // Feeding the first result back in matters: 7300 * 1.3 - 300 = 9190, then 9490 * 1.7 - 300 =
    // 15833, the same as 7300 * 2.21 - 300. Starting again from 7000 would give 12110 and the
    // picture would slip.
    const ZoomResult second = zoomStep(zoomAt(first.pixelsPerSample, first.position, 300.0, 1.7));
    const ZoomResult once = zoomStep(zoomAt(0.001, 7000, 300.0, 1.3 * 1.7));
    EXPECT_DOUBLE_EQ(second.pixelsPerSample, once.pixelsPerSample);
    EXPECT_NEAR(second.position, once.position, 1e-6);
}

// The slider is logarithmic, so equal distances multiply the zoom by equal factors. From the lower
// bound to 0.05 is a factor of 960; the middle is thus the lower bound times the square root of
// 960, about 0.0016. Zooms outside the range are clamped to 0 or 1 and cannot be recovered from
// the slider.
TEST(TimelineGeometry, LogSlider) {
    const double lower = 0.9 * viewport / total;
    const struct {
        const char* name;
        double pixelsPerSample;
        double slider;
    } cases[] = {
        {"lower bound", lower, 0},
        {"upper bound", maxPixelsPerSample, 1},
        {"below the range", lower / 10, 0},
        {"above the range", 1, 1},
        {"geometric middle", std::sqrt(lower * maxPixelsPerSample), 0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(pixelsPerSampleToSlider(c.pixelsPerSample, viewport, total), c.slider, 1e-12)
            << c.name;
    EXPECT_DOUBLE_EQ(sliderToPixelsPerSample(0, viewport, total), lower);
    EXPECT_NEAR(sliderToPixelsPerSample(1, viewport, total), maxPixelsPerSample, 1e-15);
    EXPECT_NEAR(
        sliderToPixelsPerSample(pixelsPerSampleToSlider(0.003, viewport, total), viewport, total),
        0.003, 1e-15);
    // Without a project the slider spans from the minimum zoom.
    EXPECT_NEAR(sliderToPixelsPerSample(0, viewport, 0), minPixelsPerSample, 1e-18);
}

// A row is 68 pixels times the zoom plus a fixed 8, and each separator takes 36 off the height
// first. Four tracks in 600 pixels get 150 each, hence (150 - 8) / 68. Larger lists aim for 8
// visible rows, and for 12 from 16 tracks on. Twelve tracks in 60 pixels would leave 7.5 per row,
// less than the fixed 8, so there is no zoom to return.
TEST(TimelineGeometry, VerticalFit) {
    const struct {
        const char* name;
        int tracks;
        double height;
        int separators;
        double current;
        std::optional<double> expected;
    } cases[] = {
        {"4 tracks fill the list", 4, 600, 0, 0.88, (150 - 8) / 68.0},
        {"10 tracks: 8 rows fill it", 10, 600, 0, 0.88, (600 / 8.0 - 8) / 68},
        {"20 tracks: 12 rows", 20, 600, 0, 0.88, (600 / 12.0 - 8) / 68},
        {"100 tracks: 12 rows", 100, 600, 0, 0.88, (600 / 12.0 - 8) / 68},
        {"15 tracks: still 8", 15, 600, 0, 0.88, (600 / 8.0 - 8) / 68},
        {"16 tracks: 12", 16, 600, 0, 0.88, (600 / 12.0 - 8) / 68},
        {"separators take their height", 4, 672, 2, 0.88, (150 - 8) / 68.0},
        {"a change below 0.005 is none", 4, 600, 0, (150 - 8) / 68.0 + 0.004, std::nullopt},
        {"no tracks", 0, 600, 0, 0.88, std::nullopt},
        {"no height", 4, 0, 0, 0.88, std::nullopt},
        {"separators take it all", 4, 72, 2, 0.88, std::nullopt},
        {"rows of no height", 12, 60, 0, 0.88, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto fitted = fittedZoomY(c.tracks, c.height, c.separators, c.current);
        // The assertion stops the test on a mismatch, so below it a fitted value guarantees an
        // expected one to dereference.
        ASSERT_EQ(fitted.has_value(), c.expected.has_value()) << c.name;
        if (fitted) {
            EXPECT_DOUBLE_EQ(*fitted, *c.expected) << c.name;
        }
    }
}

// The list is 310 pixels high, so centring subtracts 155 and adds half a row, 38. Row 4 spans 304
// to 380 and sticks out below, which gives 304 - 155 + 38 = 187. Separators count 36 each, and the
// target is held between 0 and the given maximum of 2000.
TEST(TimelineGeometry, ScrollToTrack) {
    const double zoomY = 1; // pitch 76
    const struct {
        const char* name;
        int index;
        int separators;
        double position;
        std::optional<double> target;
    } cases[] = {
        {"fully visible: no move", 2, 0, 0, std::nullopt},
        {"last fully visible row", 3, 0, 0, std::nullopt}, // 228 + 76 = 304 <= 310
        {"partly below: centred", 4, 0, 0, 4 * 76 - 155 + 38.0},
        {"above: centred, clamped at 0", 0, 0, 50, 0},
        {"separators above push it down", 3, 2, 0, 3 * 76 + 72 - 155 + 38.0},
        {"clamped at the end", 40, 0, 0, 2000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrollToTrackTarget(c.index, zoomY, c.separators, c.position, 310, 2000),
                  c.target)
            << c.name;
}

// A horizontal wheel delta wins; a vertical one is used only when the flag is set. A fling runs
// against the pan direction, so the sign flips, and its speed is capped at 8000; one as slow as 30
// gives none.
TEST(TimelineGeometry, WheelAndPan) {
    EXPECT_EQ(wheelHorizontalDelta(12, 40, false), 12);
    EXPECT_EQ(wheelHorizontalDelta(0, 40, true), 40);
    EXPECT_EQ(wheelHorizontalDelta(0, 40, false), std::nullopt); // left to the rows
    EXPECT_EQ(wheelHorizontalDelta(0, 0, true), std::nullopt);

    EXPECT_FALSE(panScrollsSideways(10, 30));
    EXPECT_TRUE(panScrollsSideways(20, 30));
    EXPECT_TRUE(panScrollsSideways(-20, 30));
    EXPECT_FALSE(panScrollsSideways(0, 0));

    EXPECT_EQ(panFlingVelocity(-30), std::nullopt);
    EXPECT_EQ(panFlingVelocity(-20000), 8000);
    EXPECT_EQ(panFlingVelocity(20000), -8000);
    EXPECT_EQ(panFlingVelocity(-50), 50);
}

// Times are in milliseconds but the velocity is per second, so 2 pixels per ms give 2000. The
// point at 10 ms lies off that line and would bend the fit if it still counted.
TEST(TimelineGeometry, VelocityTrackerFitsTheLastTenthOfASecond) {
    VelocityTracker tracker;
    EXPECT_EQ(tracker.velocity(), 0);
    tracker.addPosition(0, 0);
    EXPECT_EQ(tracker.velocity(), 0); // one sample is no velocity
    // A slow start that falls out of the window, then 2 px per ms.
    tracker.addPosition(10, 1);
    for (int t = 200; t <= 280; t += 10)
        tracker.addPosition(t, 2.0 * t);
    EXPECT_NEAR(tracker.velocity(), 2000, 1e-9);
}

// Playing jumps and a seek animates; both aim at the middle and are clamped to 0 to 16280. At 700
// pixels the target is 700 - 500 = 200. Near the end centring is no longer possible, so a playhead
// 720 pixels into the view stays below the 80 % line and nothing moves. When not playing, the
// playhead leaving the view or jumping more than 800 pixels triggers the move: 950 to 100 is 850.
TEST(TimelineGeometry, FollowThePlayhead) {
    // 0.001 px per sample: T spans 17 280 px, m = 16 280; V = 1000.
    const double p = 0.001;
    using Kind = FollowMove::Kind;
    const struct {
        const char* name;
        Samples playhead;
        std::optional<Samples> last;
        bool playing;
        double position;
        std::optional<FollowMove> expected;
    } cases[] = {
        {"playing before the middle: still", 400'000, 390'000, true, 0, std::nullopt},
        {"playing past the middle: centred", 700'000, 690'000, true, 0,
         FollowMove{Kind::jump, 200}},
        {"near the end, before the 80 % line: still", 17'000'000, 16'990'000, true, 16'280,
         std::nullopt},
        {"near the end past 80 %", 17'200'000, 17'190'000, true, 16'000,
         FollowMove{Kind::jump, 16'280}},
        {"a small seek inside the view", 500'000, 450'000, false, 0, std::nullopt},
        {"a seek out of view", 5'000'000, 450'000, false, 0, FollowMove{Kind::animate, 4'500}},
        {"a jump of more than 80 % inside the view", 100'000, 950'000, false, 0,
         FollowMove{Kind::animate, 0}},
        {"the first update out of view", 5'000'000, std::nullopt, false, 0,
         FollowMove{Kind::animate, 4'500}},
        {"left of the view", 1'000'000, 1'000'000, false, 3'000, FollowMove{Kind::animate, 500}},
    };
    for (const auto& c : cases) {
        const FollowInputs inputs{.playheadSample = c.playhead,
                                  .lastPlayheadSample = c.last,
                                  .playing = c.playing,
                                  .pixelsPerSample = p,
                                  .position = c.position,
                                  .viewport = viewport,
                                  .total = total};
        EXPECT_EQ(followPlayhead(inputs), c.expected) << c.name;
    }
}

} // namespace
} // namespace mirelo::timeline
