// The timeline's time texts and tick intervals: the ruler's zoom rows with their strict
// thresholds, labels from the project's start timecode, the marks of a visible span only, and
// the readout's fields.
#include "core/time/timeline_timecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelo {

void PrintTo(const TickIntervals& i, std::ostream* os) {
    *os << "major " << i.majorSeconds << " mid " << i.midSeconds << " minor " << i.minorSeconds
        << " fine " << i.fineSeconds << " label " << i.labelSeconds << " show " << i.showMid
        << i.showMinor << i.showFine;
}

namespace {

TEST(TickIntervals, RowsOfTheZoomWithStrictThresholds) {
    const struct {
        double p;
        TickIntervals expected;
    } cases[] = {
        // 400 itself takes the second row; a little more takes the first, with fine ticks.
        {400, {1, 0.25, 0.125, 0.0625, 0.5, true, true, true}},
        {400.5, {1, 0.1, 0.05, 0.01, 0.5, true, true, true}},
        // Labels every half second although the major interval is 1 s.
        {350, {1, 0.25, 0.125, 0.0625, 0.5, true, true, true}},
        {100, {5, 1, 0.5, 0.25, 1, true, true, true}},
        {12, {30, 10, 5, 1, 10, true, true, true}},
        {3.5, {60, 15, 5, 1, 30, true, true, true}},
        {2, {120, 30, 15, 5, 60, true, true, true}},
        {0.2, {120, 30, 15, 5, 600, false, false, false}},
        // Nothing reaches 90 pixels: labels every hour, majors every two minutes, nothing finer.
        {0.02, {120, 30, 15, 5, 3600, false, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TickIntervals::fromZoom(c.p), c.expected) << c.p;
}

TEST(TickIntervals, LabelsAreTheFirstStepAtLeastNinetyPixelsApart) {
    static constexpr double steps[] = {0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
    for (double p = 0.01; p < 2000; p *= 1.07) {
        const double label = TickIntervals::fromZoom(p).labelSeconds;
        if (label * p < 90) {
            EXPECT_EQ(label, 3600) << p;
            continue;
        }
        for (const double step : steps) {
            if (step == label)
                break;
            EXPECT_LT(step * p, 90) << p << " skipped the step " << step;
        }
    }
}

TEST(TimelineTimecode, LabelsFromTheStartTimecode) {
    const struct {
        const char* start;
        double fps;
        Samples sample;
        const char* label;
    } cases[] = {
        {"01:00:00:00", 25, 0, "01:00:00:00"},
        {"01:00:00:00", 25, 90 * 48000, "01:01:30:00"},
        // 23.976: the last started frame of a second is 23.
        {"00:00:00:00", 23.976, 47999, "00:00:00:23"},
        // 29.97 counted at its exact rate: ten frames are 16 016 samples, not nine and a bit;
        // frame 29 starts at 46 446.4 samples, and the sample nearest it is frame 29.
        {"01:00:00:00", 29.97, 16016, "01:00:00:10"},
        {"01:00:00:00", 29.97, 46446, "01:00:00:29"},
        {"01:00:00:00", 29.97, 46445, "01:00:00:28"},
        // Hours are not wrapped and take a third digit.
        {"99:59:59:00", 25, 48000, "100:00:00:00"},
        // A start of one hour and 12 frames at 24 fps.
        {"01:00:00:12", 24, 0, "01:00:00:12"},
        // Not four fields: no shift; a field that is no number counts as 0.
        {"01:00:00", 25, 48000, "00:00:01:00"},
        {"xx:00:10:00", 25, 0, "00:00:10:00"},
        // A rate below 1 counts frames at 25.
        {"00:00:00:05", 0, 24000, "00:00:00:17"},
    };
    for (const auto& c : cases) {
        const Samples offset = timecodeStartSamples(QString::fromUtf8(c.start), 48000, c.fps);
        EXPECT_EQ(timelineTimecode(c.sample, offset, 48000, c.fps).format(),
                  QString::fromUtf8(c.label))
            << c.start << " + " << c.sample << " at " << c.fps;
    }
}

TEST(TimelineTimecode, StartOffsetRoundsTheFramesToASample) {
    EXPECT_EQ(timecodeStartSamples(QStringLiteral("01:00:00:12"), 48000, 24), 3600 * 48000 + 24000);
    // A third of a second at 48 kHz is 16 000 samples.
    EXPECT_EQ(timecodeStartSamples(QStringLiteral("00:00:01:10"), 48000, 30), 48000 + 16000);
    EXPECT_EQ(timecodeStartSamples(QStringLiteral("00:00:01:01"), 44100, 29.97), 44100 + 1471);
    EXPECT_EQ(timecodeStartSamples(QStringLiteral("01:00:00:00"), 0, 25), 0);
    // Fields of any size stay inside the sample type.
    EXPECT_EQ(timecodeStartSamples(QStringLiteral("2147483647:00:00:00"), 2147483647, 25),
              Samples(1e16));
}

TEST(ForEachStep, VisitsOnlyTheVisibleSpanOfALongTimeline) {
    // Two hours and 300 s of fine ticks at 0.01 s: only the few hundred in view are visited.
    std::vector<double> visited;
    forEachStep(0.01, 3600 - 2, 3600 + 3, 7500, [&](double t) { visited.push_back(t); });
    ASSERT_EQ(visited.size(), 501u);
    EXPECT_NEAR(visited.front(), 3598, 1e-9);
    EXPECT_NEAR(visited.back(), 3603, 1e-9);

    // The span is cut at 0 and at the end, which itself is a mark.
    visited.clear();
    forEachStep(0.5, -2, 1.2, 10, [&](double t) { visited.push_back(t); });
    EXPECT_EQ(visited, (std::vector<double>{0, 0.5, 1, 1.5}));
    visited.clear();
    forEachStep(0.5, 9, 14, 10, [&](double t) { visited.push_back(t); });
    EXPECT_EQ(visited, (std::vector<double>{9, 9.5, 10}));
    // No step, no marks (and no endless loop).
    visited.clear();
    forEachStep(0, 0, 10, 10, [&](double t) { visited.push_back(t); });
    EXPECT_TRUE(visited.empty());
}

TEST(NearMultiple, BothSidesOfAMultiple) {
    EXPECT_TRUE(nearMultiple(0.30000000000000004, 0.1)); // a remainder just under 0.1
    EXPECT_TRUE(nearMultiple(3 * 0.1, 0.1));
    EXPECT_TRUE(nearMultiple(120, 60));
    EXPECT_FALSE(nearMultiple(0.25, 0.1));
    EXPECT_FALSE(nearMultiple(0.5, 1));
}

TEST(TimeDisplay, FieldsAndTheClampedFrame) {
    const struct {
        double playhead;
        double start;
        double fps;
        const char* text;
        int frame;
    } cases[] = {
        {0, 3600, 25, "01:00:00:00", 0},
        {90.5, 3600, 25, "01:01:30:12", 12},
        // 29.97 is rounded to 30: frames run 0 to 29.
        {0.999, 0, 29.97, "00:00:00:29", 29},
        {0.5, 0, 23.976, "00:00:00:12", 12},
        // A rate below 1 is read as 25.
        {0.999, 0, 0, "00:00:00:24", 24},
        {0.999, 0, -3, "00:00:00:24", 24},
        {100 * 3600.0, 0, 25, "100:00:00:00", 0},
    };
    for (const auto& c : cases) {
        const TimeDisplay display = TimeDisplay::at(c.playhead, c.start, c.fps);
        EXPECT_EQ(display.text(), QString::fromUtf8(c.text)) << c.playhead << " at " << c.fps;
        EXPECT_EQ(display.frame(), c.frame) << c.playhead << " at " << c.fps;
    }
    // The frame is clamped to the rate even where the milliseconds would pass it.
    EXPECT_EQ((TimeDisplay{0, 0, 0, 999, 1}).frame(), 0);
    EXPECT_EQ((TimeDisplay{0, 0, 0, 999, 30}).frame(), 29);
}

} // namespace
} // namespace mirelo
