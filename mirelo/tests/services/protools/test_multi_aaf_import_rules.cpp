// The rules of the multi-AAF import that need no Pro Tools: the placement tolerance, when
// measured offsets agree enough to heal, the texts of the import step, and how one entry's
// start timecode and import options are worked out.

#include "services/protools/multi_aaf_import.h"

#include <gtest/gtest.h>

#include <optional>

namespace mirelo {
namespace {

TEST(MultiAafImportRules, ToleranceIsAFrameOfTheSlowerRate) {
    struct Case {
        int rate;
        double target;
        double session;
        bool entryDiffers;
        Samples tolerance;
    };
    const Case cases[] = {
        {48000, 25, 25, false, 1922},    // ceil(48000 / 25) + 2
        {48000, 25, 25, true, 3842},     // two frames when the entry's own rate differs
        {48000, 30, 29.97, false, 1604}, // the session's slower rate: ceil(1601.6) + 2
        {96000, 25, 24, false, 4002},    {44100, 29.97, 30, true, 2 * 1472 + 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(placementTolerance(c.rate, c.target, c.session, c.entryDiffers), c.tolerance)
            << c.rate << " " << c.target << " " << c.session;
}

TEST(MultiAafImportRules, OnlyAgreeingResidualsOfAKnownOriginAreHealed) {
    const Samples tol = 1922;
    const Samples hour = 3600 * 48000;
    const Samples day = Samples{48000} * 86'400;
    struct Case {
        const char* what;
        std::optional<PlacementOrigin> origin;
        QList<Samples> midnight;
        QList<Samples> session;
        std::optional<Samples> start;
        qsizetype expected;
        std::optional<Samples> residual;
    };
    const Case cases[] = {
        {"no origin, start unknown", {}, {4800, 4810}, {}, {}, 2, 4800},
        {"no origin, start at zero", {}, {4800, 4810}, {4800, 4810}, 0, 2, 4800},
        {"no origin, start from one hour: the origins cannot be told apart",
         {},
         {4800, 4810},
         {4800 - hour, 4810 - hour},
         hour,
         2,
         std::nullopt},
        {"learnt session origin",
         PlacementOrigin::session,
         {-hour, -hour},
         {500, 520},
         hour,
         2,
         500},
        {"learnt midnight origin", PlacementOrigin::midnight, {-700, -690}, {9, 9}, hour, 2, -700},
        {"one residual of two expected tracks", {}, {4800}, {}, {}, 2, std::nullopt},
        {"one residual of one expected track", {}, {4800}, {}, {}, 1, 4800},
        {"no mismatch measured", {}, {}, {}, {}, 1, std::nullopt},
        {"residuals apart by the tolerance", {}, {5000, 5000 + tol}, {}, {}, 2, 5000},
        {"residuals apart by more", {}, {5000, 5000 + tol + 1, 5000}, {}, {}, 3, std::nullopt},
        {"a day is never an offset", {}, {day}, {}, {}, 1, std::nullopt},
        {"a day back neither", {}, {-day}, {}, {}, 1, std::nullopt},
        {"just under a day", {}, {day - 1}, {}, {}, 1, day - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            consistentResidual(c.origin, c.midnight, c.session, c.start, tol, 48000, c.expected),
            c.residual)
            << c.what;
}

TEST(MultiAafImportRules, TextsOfTheImportStep) {
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {sampleRateStopText(48000, 96000),
         "Pro Tools session is 48.0 kHz but the merged project is 96.0 kHz. Set the session to "
         "96.0 kHz and try again."},
        {khzText(44100), "44.1 kHz"},
        {firstStartStopText("00:59:00:00", "01:00:00:00"),
         "The first arranged AAF starts at 00:59:00:00, before the Pro Tools session start "
         "(01:00:00:00) \u2014 Pro Tools cannot place content there. Set the first AAF's "
         "timecode to 01:00:00:00 or later in the arrange screen, or move the session start to "
         "00:59:00:00 or earlier (Setup > Session), and try again."},
        {noTracksMessage("reels/Reel 2.aaf"),
         "\"Reel 2.aaf\" imported no tracks into Pro Tools. Restart Pro Tools and try again "
         "\u2014 after a failed import Pro Tools can silently refuse further imports until "
         "restarted."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);

    struct Rate {
        std::optional<QString> text;
        std::optional<int> rate;
    };
    const Rate rates[] = {{"SR_48000", 48000},
                          {"96000", 96000},
                          {"SR_None", std::nullopt},
                          {"", std::nullopt},
                          {std::nullopt, std::nullopt}};
    for (const Rate& r : rates)
        EXPECT_EQ(ptSampleRate(r.text), r.rate) << r.text.value_or("(none)").toStdString();
}

MultiAafManifestEntry entryAt(Samples start, double fps, const char* timecode, int rate = 48000) {
    MultiAafManifestEntry e;
    e.name = QStringLiteral("reel.aaf");
    e.startSample = start;
    e.fps = fps;
    e.timecodeStart = QString::fromLatin1(timecode);
    e.sampleRate = rate;
    return e;
}

TEST(MultiAafImportRules, AnEntrysStartMapsThroughRealTime) {
    const Samples hour = 3600 * 48000;
    struct Case {
        const char* what;
        MultiAafManifestEntry entry;
        double target;
        double session;
        bool sessionDrop;
        std::int64_t nominal;
        std::int64_t sourceFrame;
        std::int64_t shift;
        const char* sent;
    };
    const Case cases[] = {
        {"at its own start, all at 25", entryAt(hour, 25, "01:00:00:00"), 25, 25, false, 25, 90000,
         0, "01:00:00:00"},
        {"24 fps chained to 13 s past the hour", entryAt(hour + 13 * 48000, 24, "01:00:00:00"), 25,
         25, false, 24, 86400, 312, "01:00:13:00"},
        {"29.97 at its own start in a 25 session", entryAt(hour, 29.97, "01:00:00:00"), 25, 25,
         false, 30, 108000, -108, "01:00:00:00"},
        {"drop-frame source in a drop-frame session", entryAt(hour, 29.97, "01:00:00;00"), 29.97,
         29.97, true, 30, 107892, 0, "01:00:00:00"},
        {"non-drop numbering in a drop-frame session", entryAt(hour, 29.97, "01:00:00:00"), 29.97,
         29.97, true, 30, 108000, -108, "01:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shift = entryTimecodeShift(c.entry, 48000, c.target, c.session, c.sessionDrop);
        ASSERT_TRUE(shift);
        EXPECT_EQ(shift->nominalFps, c.nominal);
        EXPECT_EQ(shift->sourceFrame, c.sourceFrame);
        EXPECT_EQ(shift->shiftFrames, c.shift);
        EXPECT_EQ(shift->mapping(), c.shift != 0);
        EXPECT_EQ(shift->sent.format(), c.sent);
        EXPECT_EQ(shift->targetFrame, shift->sourceFrame + shift->shiftFrames);
    }
    EXPECT_FALSE(entryTimecodeShift(entryAt(hour, 25, "1:00"), 48000, 25, 25, false));
}

TEST(MultiAafImportRules, AnEntrysImportOptionsFollowItsRateAndMapping) {
    SessionData user;
    user.audioMediaOption = AudioMediaOption::linkToSource;
    user.timecodeMapping = TimecodeMappingOption::maintainRelative;
    user.adjustSessionStartToMatchSource = true;
    user.handleSize = 2500;
    Timecode sent;
    sent.hours = 1;
    sent.seconds = 13;

    struct Case {
        const char* what;
        int entryRate;
        bool mapping;
        AudioMediaOption media;
        TimecodeMappingOption timecode;
    };
    const Case cases[] = {
        {"same rate, no shift", 48000, false, AudioMediaOption::linkToSource,
         TimecodeMappingOption::maintainAbsolute},
        {"another rate, shifted", 96000, true, AudioMediaOption::forseToTargetSession,
         TimecodeMappingOption::mapStartTimecode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SessionData options = entryImportOptions(
            user, entryAt(0, 25, "01:00:00:00", c.entryRate), 48000, c.mapping, sent);
        EXPECT_EQ(options.audioMediaOption, c.media);
        EXPECT_EQ(options.timecodeMapping, c.timecode);
        EXPECT_EQ(options.timecodeMapTarget, "01:00:13:00");
        EXPECT_FALSE(options.adjustSessionStartToMatchSource);
        EXPECT_EQ(options.handleSize, 2500);
    }
}

} // namespace
} // namespace mirelo
