// The counts and the base name that the pages hand to the splitter.
#include "core/splitter/category_utils.h"
#include "core/splitter/ptx_splitter_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirelo {
namespace {

using testing_support::ProjectBuilder;

// Copies the pairs in iteration order, so a comparison checks the order of the keys as well as
// their values.
std::vector<std::pair<Category, int>> entries(const CategoryCounts& counts) {
    return {counts.begin(), counts.end()};
}

// All five keys are present even at zero, so readers of the counts can rely on them. A null
// project gives the same five zeros instead of failing.
TEST(CategoryUtils, CountsHaveTheFiveKeysInOrderAndSkipVideo) {
    const std::vector<std::pair<Category, int>> zero{{Category::speech, 0},
                                                     {Category::music, 0},
                                                     {Category::sfx, 0},
                                                     {Category::unknown, 0},
                                                     {Category::others, 0}};
    EXPECT_EQ(entries(trackCountsFromProject(nullptr)), zero);
    EXPECT_EQ(entries(clipCountsFromProject(nullptr)), zero);
    PtxSplitterState fromNull;
    fromNull.clipCounts = clipCountsFromProject(nullptr);
    EXPECT_EQ(fromNull.totalClips(), 0);

    // Tracks and clips are counted apart: speech has two tracks with 2 + 1 = 3 clips, while the
    // empty sfx track counts as 1 track and 0 clips.
    ProjectBuilder b;
    b.track("Dia 1", Category::speech, {{b.clip("a"), 0}, {b.clip("b"), 2000}});
    b.track("Dia 2", Category::speech, {{b.clip("c"), 0}});
    b.track("Spare", Category::sfx);
    b.track("Pic cat", Category::video, {{b.clip("d"), 0}});
    b.track("Odd", Category::others, {{b.clip("e"), 0}});
    Project project = b.build();
    QList<Track> tracks = project.tracks();
    // Filed under music but with video media. The music track count must stay 0, which shows that
    // the media type excludes a track too, not just the video category used above.
    tracks.append(Track(QStringLiteral("Picture"), Category::music, MediaType::video, 1));
    project = project.copyWith({.tracks = tracks});

    EXPECT_EQ(entries(trackCountsFromProject(&project)),
              (std::vector<std::pair<Category, int>>{{Category::speech, 2},
                                                     {Category::music, 0},
                                                     {Category::sfx, 1},
                                                     {Category::unknown, 0},
                                                     {Category::others, 1}}));
    EXPECT_EQ(entries(clipCountsFromProject(&project)),
              (std::vector<std::pair<Category, int>>{{Category::speech, 3},
                                                     {Category::music, 0},
                                                     {Category::sfx, 0},
                                                     {Category::unknown, 0},
                                                     {Category::others, 1}}));
}

// The folder and one known extension go first, then everything from the first underscore or
// hyphen, then outer blanks: "Reel_2_Conform.aaf" becomes "Reel". Extensions match in lower case
// only, so "Film.AAF" stays whole, and a doubled one loses just the last. Whatever ends up empty,
// as "_intro.aaf" does, becomes "Untitled".
TEST(CategoryUtils, DeriveProjectName) {
    struct Case {
        std::optional<QString> name;
        QString expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, "Untitled"},
        {QString(), "Untitled"},
        {"/Volumes/Edit/Reel_2_Conform.aaf", "Reel"},
        {"My Film-take2.aaf", "My Film"},
        {"Film.AAF", "Film.AAF"},
        {"_intro.aaf", "Untitled"},
        {"Mix.ptx", "Mix"},
        {"Cut.omf", "Cut"},
        {"  Spaced Out  .aaf", "Spaced Out"},
        {"folder/", "Untitled"},
        {"Reel.aaf.aaf", "Reel.aaf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deriveProjectName(c.name), c.expected) << c.name.value_or("(null)").toStdString();
}

} // namespace
} // namespace mirelo
