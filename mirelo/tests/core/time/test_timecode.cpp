/*
 * Checks how timecode labels, sample positions and real seconds turn into one another. Tables of
 * worked cases pin parsing, formatting, exact frame rates, the one-day clamp and drop-frame
 * numbering, and two sweeps send labels out and back to catch rounding that single cases would
 * miss. Two time scales have to be kept apart: label time counts frames at the nominal rate, such
 * as 30, while real time counts them at the true rate, such as 29.97. A drop-frame label therefore
 * goes through timecodeToSamples at the nominal rate first, then through labelToRealSamples, and
 * labelForRealSeconds brings it back.
 */
#include "core/operations/multi_aaf/tc_shift.h"
#include "core/time/sample_conversion_operations.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace mirelo {

// GoogleTest finds this printer by argument-dependent lookup, so it stays beside Timecode in
// mirelo; inside the unnamed namespace below it would not be found and failures would lose their
// readable labels.
void PrintTo(const Timecode& tc, std::ostream* os) {
    *os << tc.format().toStdString();
}

namespace {

constexpr std::int64_t hourAt48k = std::int64_t{3600} * 48000;

// Minutes and seconds stop at 59, while hours and frames have no upper limit short of 64 bits.
// Each field needs at least one digit; a leading plus is accepted, but a minus, a space, a
// fraction or a missing field makes the whole text fail instead of giving a partial label.
TEST(Timecode, ParsesFourIntegerFields) {
    struct Case {
        const char* text;
        std::optional<Timecode> expected;
    };
    const Case cases[] = {
        {"01:00:00;00", Timecode{1, 0, 0, 0}}, // drop-frame notation
        {"01;02;03;04", Timecode{1, 2, 3, 4}},
        {"1:2:3:4", Timecode{1, 2, 3, 4}},
        {"01:00:00:99", Timecode{1, 0, 0, 99}}, // frames are not bounded by a rate
        {"100:59:59:00", Timecode{100, 59, 59, 0}},
        {"+1:00:00:00", Timecode{1, 0, 0, 0}},
        {"00:00:00:00", Timecode{}},
        {"01:00:00", std::nullopt},
        {"01:00:00:00:00", std::nullopt},
        {"01:60:00:00", std::nullopt},
        {"01:00:60:00", std::nullopt},
        {"-1:00:00:00", std::nullopt},
        {"01:00:00:-1", std::nullopt},
        {"aa:00:00:00", std::nullopt},
        {"01::00:00", std::nullopt},
        {"01:00:00:+", std::nullopt},
        {" 01:00:00:00", std::nullopt},
        {"01:00:00:1.5", std::nullopt},
        {"99999999999999999999:00:00:00", std::nullopt}, // past 64 bits
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Timecode::tryParse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Two digits are a minimum width, not a limit: 100 hours or 123 frames are written out in full, so
// no digits are cut off.
TEST(Timecode, FormatsTwoDigitFieldsWithColons) {
    EXPECT_EQ((Timecode{1, 2, 3, 4}).format(), "01:02:03:04");
    EXPECT_EQ(Timecode{}.format(), "00:00:00:00");
    EXPECT_EQ((Timecode{100, 0, 0, 0}).format(), "100:00:00:00");
    EXPECT_EQ((Timecode{0, 0, 0, 123}).format(), "00:00:00:123");
    // A parsed drop-frame label comes back with colons.
    EXPECT_EQ(Timecode::tryParse(u"01:00:00;02")->format(), "01:00:00:02");
}

// The seconds are wall-clock seconds, and the frame is counted within the second. One sample
// before a full second at 48 kHz is 47999 / 48000 * 25 = 24.99, hence frame 24. Hours run on past
// a day: 25 hours and 61 seconds read 25:01:01:00.
TEST(SamplesToTimecode, LabelsWallClockTime) {
    struct Case {
        Samples samples;
        int rate;
        double fps;
        Timecode expected;
    };
    const Case cases[] = {
        {0, 48000, 25, Timecode{}},
        {hourAt48k + 48000 - 1, 48000, 25, Timecode{1, 0, 0, 24}},
        {hourAt48k + 48000 - 1, 48000, 29.97, Timecode{1, 0, 0, 29}},
        {hourAt48k + 48000 - 1, 48000, 23.976, Timecode{1, 0, 0, 23}},
        {hourAt48k + 24000, 48000, 25, Timecode{1, 0, 0, 12}},
        {std::int64_t{25} * 3600 * 96000 + 61 * 96000, 96000, 25, Timecode{25, 1, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(samplesToTimecode(c.samples, c.rate, c.fps), c.expected) << c.samples;
}

// Every label of an hour reads back from the first sample it names, at every sample rate:
// wall-clock labels through timecodeToSamples and samplesToTimecode, drop-frame labels through
// label time and real time. Counted in real numbers, frame 29 of every second at 50 fps read
// back as frame 28.
TEST(SamplesToTimecode, EveryFrameOfAnHourRoundTrips) {
    struct Rate {
        const char* label;
        double fps;
        bool dropFrame;
    };
    const Rate rates[] = {
        {"23.976", 23.976, false},   {"24", 24, false},         {"25", 25, false},
        {"29.97 NDF", 29.97, false}, {"29.97 DF", 29.97, true}, {"30", 30, false},
        {"50", 50, false},           {"59.94 DF", 59.94, true}, {"60", 60, false},
    };
    for (const int sampleRate : {44100, 48000, 96000}) {
        for (const Rate& rate : rates) {
            SCOPED_TRACE(std::string(rate.label) + " at " + std::to_string(sampleRate));
            std::int64_t wrong = 0;
            std::optional<Timecode> firstWrong;
            // Mismatches are only counted, and the first is kept, because an expectation per label
            // could print many thousands of failures for one rate.
            const auto check = [&](const Timecode& label, const Timecode& back) {
                if (back == label)
                    return;
                ++wrong;
                if (!firstWrong)
                    firstWrong = label;
            };
            // Labels are built from frame indices here, since looping over the fields would also
            // produce the labels that drop frame skips, and those cannot come back. At 29.97 index
            // 1800 gives 00:01:00:02, so 00:01:00:00 and 00:01:00:01 are not tried.
            if (rate.dropFrame) {
                const std::int64_t nominal = nominalFrameRate(rate.fps);
                const auto framesInHour = static_cast<std::int64_t>(std::floor(3600 * rate.fps));
                for (std::int64_t n = 0; n < framesInHour; ++n) {
                    const Timecode label = dfLabelFromFrameIndex(n, nominal);
                    const Samples real = labelToRealSamples(
                        timecodeToSamples(label, sampleRate, static_cast<double>(nominal)), true,
                        sampleRate, rate.fps);
                    check(label, labelForRealSeconds(true, static_cast<double>(real) / sampleRate,
                                                     rate.fps));
                }
            } else {
                // Rounding up takes in the last frame that starts within the second: at 29.97
                // frame 29 starts after 29 * 1001 / 30000 = 0.968 s, so 30 frames are tried.
                const auto framesInSecond = static_cast<std::int64_t>(std::ceil(rate.fps));
                for (std::int64_t second = 0; second < 3600; ++second) {
                    for (std::int64_t frame = 0; frame < framesInSecond; ++frame) {
                        const Timecode label{0, second / 60, second % 60, frame};
                        const Samples first = timecodeToSamples(label, sampleRate, rate.fps);
                        // The label of four -1 fields further down equals no label of the loop, so
                        // passing it to check always counts as a mismatch.
                        check(label, samplesToTimecode(first, sampleRate, rate.fps));
                        // The sample before belongs to the frame before.
                        if (first > 0 &&
                            samplesToTimecode(first - 1, sampleRate, rate.fps) == label)
                            check(label, Timecode{-1, -1, -1, -1});
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "first wrong label "
                                << (firstWrong ? firstWrong->format().toStdString() : "");
        }
    }
}

// Rates given as rounded decimals have to come out as the fractions they stand for, or the error
// would grow with the position. Zero and negative rates give 0/1, so the denominator stays usable.
TEST(SamplesToTimecode, ExactFrameRates) {
    struct Case {
        double fps;
        ExactFrameRate expected;
    };
    const Case cases[] = {
        {25, {25, 1}},           {50, {50, 1}},
        {23.976, {24000, 1001}}, {29.97, {30000, 1001}},
        {59.94, {60000, 1001}},  {30000.0 / 1001, {30000, 1001}},
        {12.5, {25, 2}},         {0, {0, 1}},
        {-25, {0, 1}},
    };
    for (const Case& c : cases) {
        const ExactFrameRate exact = exactFrameRate(c.fps);
        EXPECT_EQ(exact.numerator, c.expected.numerator) << c.fps;
        EXPECT_EQ(exact.denominator, c.expected.denominator) << c.fps;
    }
    // A frame at 50 fps is 960 samples, so 29 * 960 = 27840 is the very first sample of frame 29.
    // A result only a hair below 29 before it is cut to a whole frame would show as 28.
    EXPECT_EQ(samplesToTimecode(hourAt48k + 27840, 48000, 50), (Timecode{1, 0, 0, 29}));
}

TEST(TimecodeToSamples, CountsAtTheRate) {
    struct Case {
        Timecode tc;
        int rate;
        double fps;
        Samples expected;
    };
    const Case cases[] = {
        {Timecode{1, 0, 0, 12}, 48000, 25, hourAt48k + 23040},
        {Timecode{1, 0, 0, 1}, 48000, 29.97, hourAt48k + 1602},
        {Timecode{0, 1, 2, 0}, 44100, 24, 62 * 44100},
        {Timecode{0, 0, 0, 24}, 48000, 23.976, 48048},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timecodeToSamples(c.tc, c.rate, c.fps), c.expected)
            << c.tc.format().toStdString();
}

// The clamp is a day at the given rate: positions past 12 hours at 96 kHz and past 6 hours
// at 192 kHz are real positions, not overflow.
TEST(TimecodeToSamples, ClampsAtOneDayAtTheRate) {
    for (const int rate : {48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        // The 64-bit factor comes first because a day already has 4147200000 samples at 48 kHz,
        // more than a 32-bit int holds.
        const Samples day = std::int64_t{rate} * 86400;
        EXPECT_EQ(timecodeToSamples(Timecode{13, 0, 0, 0}, rate, 25),
                  std::int64_t{13} * 3600 * rate);
        // The last frame of the day keeps its own position, 48000 / 25 = 1920 samples before the
        // end; the clamp only takes hold beyond 24:00:00:00, which is itself the largest result.
        EXPECT_EQ(timecodeToSamples(Timecode{23, 59, 59, 24}, rate, 25), day - rate / 25);
        EXPECT_EQ(timecodeToSamples(Timecode{24, 0, 0, 0}, rate, 25), day);
        EXPECT_EQ(timecodeToSamples(Timecode{24, 0, 0, 1}, rate, 25), day);
        EXPECT_EQ(timecodeToSamples(Timecode{25, 0, 0, 0}, rate, 25), day);
        // Unbounded fields of a parsed label stay inside 64 bits.
        EXPECT_EQ(timecodeToSamples(*Timecode::tryParse(u"9223372036854775807:00:00:00"), rate, 25),
                  day);
        EXPECT_EQ(timecodeToSamples(*Timecode::tryParse(u"00:00:00:9223372036854775807"), rate, 25),
                  day);
    }
    EXPECT_EQ(timecodeToSamples(Timecode{25, 0, 0, 0}, 48000, 25), 4147200000);
}

// Drop frame skips label numbers, not pictures: two at 30 and four at 60, at the start of each
// minute except every tenth. Ten minutes thus hold 18000 - 9 * 2 = 17982 frames, or 36000 - 9 * 4
// = 35964 at 60.
TEST(DropFrame, LabelsOfFrameIndices) {
    struct Case {
        std::int64_t frame;
        std::int64_t nominal;
        Timecode expected;
    };
    const Case cases[] = {
        {0, 30, Timecode{}},
        {1799, 30, Timecode{0, 0, 59, 29}},
        {1800, 30, Timecode{0, 1, 0, 2}},
        {17982, 30, Timecode{0, 10, 0, 0}},
        {6 * 17982, 30, Timecode{1, 0, 0, 0}},
        {3599, 60, Timecode{0, 0, 59, 59}},
        {3600, 60, Timecode{0, 1, 0, 4}},
        {35964, 60, Timecode{0, 10, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dfLabelFromFrameIndex(c.frame, c.nominal), c.expected) << c.frame;
}

// The seconds come from the rate as given, not from its exact fraction: an hour of drop-frame
// labels is 107892 frames, and 107892 / 29.97 is 3600 s, whereas 30000/1001 would give 3599.9964 s
// and miss the tolerance.
TEST(DropFrame, RealSecondsOfLabels) {
    EXPECT_NEAR(tcRealSeconds(Timecode{1, 0, 0, 0}, true, 29.97), 3600.0, 1e-9);
    EXPECT_NEAR(tcRealSeconds(Timecode{0, 1, 0, 2}, true, 29.97), 1800 / 29.97, 1e-9);
    EXPECT_NEAR(tcRealSeconds(Timecode{1, 0, 0, 0}, true, 59.94), 3600.0, 1e-9);
    // Without drop frame a 29.97 label runs 0.1 % slow.
    EXPECT_NEAR(tcRealSeconds(Timecode{1, 0, 0, 0}, false, 29.97), 108000 / 29.97, 1e-9);
    EXPECT_NEAR(tcRealSeconds(Timecode{1, 0, 0, 0}, false, 23.976), 86400 / 23.976, 1e-9);
    // The flag means nothing at 25 or 24 frames per second.
    for (const double fps : {25.0, 24.0}) {
        EXPECT_EQ(tcRealSeconds(Timecode{1, 1, 0, 5}, true, fps),
                  tcRealSeconds(Timecode{1, 1, 0, 5}, false, fps));
    }
}

// The input is label time at the nominal rate. A minute at 29.97 stands for 1800 nominal frames,
// less the two skipped numbers, so 1798 / 29.97 * 48000 gives 2879680 samples instead of 2880000.
TEST(DropFrame, LabelPositionsInRealTime) {
    struct Case {
        Samples label;
        bool dropFrame;
        int rate;
        double fps;
        Samples expected;
    };
    const Case cases[] = {
        // Drop-frame label time equals real time at whole hours.
        {hourAt48k, true, 48000, 29.97, hourAt48k},
        {hourAt48k, true, 48000, 59.94, hourAt48k},
        {hourAt48k, false, 48000, 23.976, std::llround(3600.0 * 48000 * 24 / 23.976)},
        {hourAt48k, false, 48000, 25, hourAt48k},
        {hourAt48k, true, 48000, 25, hourAt48k},
        {hourAt48k, true, 48000, 24, hourAt48k},
        // One minute of label is 1798 real frames at 29.97.
        {60 * 48000, true, 48000, 29.97, std::llround(1798 / 29.97 * 48000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labelToRealSamples(c.label, c.dropFrame, c.rate, c.fps), c.expected)
            << c.label << " at " << c.fps;
}

// Without drop frame this is not the inverse of tcRealSeconds: at 23.976 the label 01:00:00:00
// lies at about 3603.6 real seconds there, yet 3600 s gives that same label here. Counting at the
// true rate would read 00:59:56:09.
TEST(DropFrame, LabelsOfRealTimes) {
    struct Case {
        bool dropFrame;
        double seconds;
        double fps;
        Timecode expected;
    };
    const Case cases[] = {
        // The frame index is counted at the true rate with drop frame ...
        {true, 3600.0, 29.97, Timecode{1, 0, 0, 0}},
        {true, 3600.0, 59.94, Timecode{1, 0, 0, 0}},
        {true, 1800 / 29.97, 29.97, Timecode{0, 1, 0, 2}},
        // ... and at the nominal rate without it (the pull-down compensation).
        {false, 3600.0, 23.976, Timecode{1, 0, 0, 0}},
        {false, 3600.0, 29.97, Timecode{1, 0, 0, 0}},
        {false, 3600.48, 25, Timecode{1, 0, 0, 12}},
        {true, 3600.48, 25, Timecode{1, 0, 0, 12}},
        {true, 61.5, 24, Timecode{0, 1, 1, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labelForRealSeconds(c.dropFrame, c.seconds, c.fps), c.expected)
            << c.seconds << " at " << c.fps;
}

// Every valid label goes to real time and back unchanged: each frame of the first minute
// and the first and last frames of every minute of two hours.
TEST(DropFrame, LabelsRoundTripThroughRealTime) {
    for (const double fps : {29.97, 59.94}) {
        const std::int64_t nominal = nominalFrameRate(fps);
        const std::int64_t dropped = nominal == 60 ? 4 : 2;
        auto roundTrip = [&](const Timecode& label) {
            const double seconds = tcRealSeconds(label, true, fps);
            EXPECT_EQ(labelForRealSeconds(true, seconds, fps), label) << fps;
        };
        for (std::int64_t s = 0; s < 60; ++s) {
            for (std::int64_t f = 0; f < nominal; ++f)
                roundTrip(Timecode{0, 0, s, f});
        }
        for (std::int64_t m = 0; m < 120; ++m) {
            // Minutes not divisible by ten have no frame 0 or 1 (0 to 3 at 59.94), so their first
            // valid label starts after the skipped numbers.
            const std::int64_t firstFrame = m % 10 == 0 ? 0 : dropped;
            roundTrip(Timecode{m / 60, m % 60, 0, firstFrame});
            roundTrip(Timecode{m / 60, m % 60, 59, nominal - 1});
        }
    }
}

} // namespace
} // namespace mirelo
