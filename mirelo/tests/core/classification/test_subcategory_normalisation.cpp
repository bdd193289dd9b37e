// Sub-category normalisation: the golden sessions with default and custom category settings.
#include "core/classification/subcategory_normalisation.h"
#include "golden_cases.h"
#include "stage_log.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

// Runs the golden cases through the shared macro, then feeds the stage one hand-built session to
// pin down that a clip position which is not an integer throws instead of being rounded.
GOLDEN_CASE_TESTS(SubcategoryGolden, "subcategories");

TEST(NormalizeSubcategories, RejectsClipsWithoutIntegerPositionsInRuns) {
    const PrintFn quiet = [](const QString&) {};
    Json session{{"tracks", Json::array()}};
    Json track{{"track_name", "FX"}, {"track_type", "audio"}, {"classification", "sfx"}};
    // The first clip is well formed; the second starts at 5.5, a number but not a whole sample,
    // which must end in ClassificationTypeError.
    track["clips"] = Json::array({
        Json{{"clip_name", "a"}, {"timeline_start_samples", 0}, {"duration_samples", 10}},
        Json{{"clip_name", "b"}, {"timeline_start_samples", 5.5}, {"duration_samples", 10}},
    });
    session["tracks"].push_back(track);
    EXPECT_THROW(testing_support::onDescription(
                     session,
                     [&](SessionDescription& description) {
                         normalizeSubcategories(description, CategorySettings::defaults(), quiet);
                     }),
                 ClassificationTypeError);
}

} // namespace
} // namespace mirelo
