// AAFs whose timecode rate differs from the session's: every clip lands where it sounds in real
// time (each label read at its own rate), or the import's answer carries the warning of the
// clips it left out.
#include "common/build_paths.hpp"
#include "support.h"

namespace standin::test {
namespace {

namespace fs = std::filesystem;

struct RateCase {
    const char* name;
    const char* aaf;          // one clip on its first track, 10 s (or 10.01 s) after its start
    const char* sessionRate;  // the session's timecode rate
    const char* sessionStart; // before the import
    bool adjustStart;         // the import sets the session start to the AAF's
    const char* landedStart;  // the session start after the import
    std::int64_t clipStart;   // where the clip lands, samples from the session start
    const char* warning;      // the warning the answer carries instead, if any
};

// 01:00:00:00 is 3603.6 s at 23.976, 3599.9964 s at 29.97 drop-frame and 3600 s at 25 and 30;
// the clip starts 480480 samples (10.01 s) or 480000 samples after it.
const RateCase kRateCases[] = {
    {"Rate23976Into25", "MC_TC_23.976.aaf", "STCR_Fps25", "00:00:00:00", true, "01:00:03:15",
     480480, ""},
    {"Rate25Into25", "MC_TC_25.aaf", "STCR_Fps25", "00:00:00:00", true, "01:00:00:00", 480000, ""},
    // The session's last frame before 3599.9964 s is 00:59:59:24 (3599.96 s): 1747 samples
    // more before the clip.
    {"Rate2997DropInto25", "MC_TC_29.97_DF.aaf", "STCR_Fps25", "00:00:00:00", true, "00:59:59:24",
     480480 + 1747, ""},
    {"Rate30Into25", "MC_TC_30_NDF.aaf", "STCR_Fps25", "00:00:00:00", true, "01:00:00:00", 480000,
     ""},
    {"Rate23976Into2997Drop", "MC_TC_23.976.aaf", "STCR_Fps2997Drop", "00:00:00:00", true,
     "01:00:03:18", 480480, ""},
    // 3600 s lies 0.0036 s (173 samples) after the drop-frame label 01:00:00;00.
    {"Rate25Into2997Drop", "MC_TC_25.aaf", "STCR_Fps2997Drop", "00:00:00:00", true, "01:00:00:00",
     480000 + 173, ""},
    {"Rate2997DropInto2997Drop", "MC_TC_29.97_DF.aaf", "STCR_Fps2997Drop", "00:00:00:00", true,
     "01:00:00:00", 480480, ""},
    {"Rate30Into2997Drop", "MC_TC_30_NDF.aaf", "STCR_Fps2997Drop", "00:00:00:00", true,
     "01:00:00:00", 480000 + 173, ""},
    // Kept session start: 01:00:00;00 drop-frame is 3599.9964 s, 0.0036 s (173 samples) before
    // 01:00:00:00 at 25 fps.
    {"Rate2997DropInto25AtItsStart", "MC_TC_29.97_DF.aaf", "STCR_Fps25", "01:00:00:00", false,
     "01:00:00:00", 480480 - 173, ""},
    // A session starting after the clip leaves it out, and the answer says so.
    {"ClipBeforeTheSessionStart", "MC_TC_25.aaf", "STCR_Fps25", "01:00:11:00", false, "01:00:11:00",
     0, "PT_ArgumentOutOfRange"},
};

class ImportAcrossRates : public StandinTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(ImportAcrossRates, ClipsLandAtTheirRealTimeOrTheAnswerWarns) {
    const RateCase& c = GetParam();
    const fs::path aaf = fs::path(AAF_FIXTURES_DIR) / "LibAAF/test/aaf" / c.aaf;
    if (!fs::exists(aaf))
        GTEST_SKIP() << "fixture absent: " << aaf;
    load({{"sample_rate", 48000},
          {"timecode_rate", c.sessionRate},
          {"start_timecode", c.sessionStart},
          {"tracks", json::array()}});

    const std::string answer =
        import_aaf(*client_, aaf, {{"adjust_session_start_time_to_match_source", c.adjustStart}});

    const json session = state()["session"];
    EXPECT_EQ(session["start_timecode"], c.landedStart);
    EXPECT_EQ(session["timecode_rate"], c.sessionRate); // the session keeps its rate
    std::vector<std::pair<std::string, std::int64_t>> landed;
    for (const auto& t : session["tracks"])
        for (const auto& clip : t["clips"])
            landed.emplace_back(clip["name"], clip["start"]);
    if (*c.warning != 0) {
        EXPECT_NE(answer.find(c.warning), std::string::npos) << answer;
        EXPECT_TRUE(landed.empty());
        return;
    }
    EXPECT_EQ(answer, "");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].first, "1000hz-18dbs16b44.1k.wav");
    EXPECT_EQ(landed[0].second, c.clipStart);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImportAcrossRates, ::testing::ValuesIn(kRateCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace standin::test
