/*
 * Checks two operations on a project: sorting its tracks, and finding the clips that sit on a
 * track of another name after classification. Each test builds small projects with ProjectBuilder,
 * runs one operation and compares the outcome by track name. The sort tests go from plain category
 * ranks to sub-category buckets within a category and then to blocks that are sorted separately.
 * The match tests build an original and a classified project with separate builders, so a pairing
 * can rest only on clip name and start.
 */
#include "test_support.h"
#include "core/operations/clip_origin_matcher.h"
#include "core/operations/sort_project.h"

#include <gtest/gtest.h>

#include <QHash>

namespace mirelo {

// GoogleTest finds this through argument-dependent lookup when a comparison fails, so it has to
// stay in the namespace of ClipMatch and outside the unnamed one below. A match prints like "x@100
// A->B".
void PrintTo(const ClipMatch& m, std::ostream* os) {
    *os << m.clipName.toStdString() << '@' << m.startSamples << ' ' << m.fromTrackName.toStdString()
        << "->" << m.toTrackName.toStdString();
}

namespace {

using testing_support::ProjectBuilder;

QStringList trackNames(const Project& project) {
    QStringList names;
    for (const Track& track : project.tracks())
        names.append(track.name());
    return names;
}

// Video, others and unknown are left out on purpose of the tests: sortProject has to place them
// without being told where.
const std::vector<Category> speechMusicSfx{Category::speech, Category::music, Category::sfx};

TEST(SortProject, CategoryGroupsAndOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Category>> tracks;
        std::vector<Category> order;
        QStringList expected;
    };
    // The sort is stable, and these tables rely on it. In the second case V2 and V1 share a rank
    // and stay as they came, and O1, U and O2 share the last one, so the unknown track stays
    // between the two others.
    const Case cases[] = {
        {"video first, then the user's order",
         {{"Music", Category::music}, {"Video", Category::video}, {"Speech", Category::speech}},
         speechMusicSfx,
         {"Video", "Speech", "Music"}},
        {"unknown and others last, in their original order",
         {{"O1", Category::others},
          {"U", Category::unknown},
          {"FX", Category::sfx},
          {"O2", Category::others},
          {"V2", Category::video},
          {"V1", Category::video}},
         speechMusicSfx,
         {"V2", "V1", "FX", "O1", "U", "O2"}},
        {"a category missing from the order after the listed ones, before unknown",
         {{"U", Category::unknown},
          {"FX", Category::sfx},
          {"DX", Category::speech},
          {"MX", Category::music}},
         {Category::speech},
         {"DX", "FX", "MX", "U"}},
        {"equal ranks keep the original order",
         {{"B", Category::speech}, {"A", Category::speech}, {"C", Category::speech}},
         speechMusicSfx,
         {"B", "A", "C"}},
    };
    const CategorySettings settings = CategorySettings::defaults();
    for (const Case& c : cases) {
        ProjectBuilder builder;
        for (const auto& [name, category] : c.tracks)
            builder.track(QString::fromUtf8(name), category);
        const Project project = builder.build();
        // The order and the settings are separate inputs: the first ranks the categories, the
        // second is needed only for the buckets inside a category.
        const Project sorted = sortProject(project, c.order, settings);
        EXPECT_EQ(trackNames(sorted), c.expected) << c.what;
        EXPECT_EQ(sorted.clips(), project.clips()) << c.what;
        EXPECT_EQ(sorted.name(), project.name()) << c.what;
    }
}

TEST(SortProject, BucketRanksWithinACategory) {
    CategorySettings settings = CategorySettings::defaults();
    const QStringList buckets = settings.orderedBucketIds(Category::speech);
    // Stops the test here, because buckets[0] to buckets[2] are indexed below and a shorter list
    // would be read out of range.
    ASSERT_GE(buckets.size(), 3);
    // Two ways for a tag to have no place in the bucket order: a home that is not in the list, and
    // an empty home. They rank differently: "Outside" ends up before "None" although it was added
    // after it, while "Unassigned" is level with "None".
    settings.tagHome.set(QStringLiteral("tag-outside"), QStringLiteral("no-such-bucket"));
    settings.tagHome.set(QStringLiteral("tag-unassigned"), QString());

    ProjectBuilder b;
    // The bucket id doubles as the clip's tag, since a catalogue bucket holds the tag of the same
    // id by default.
    b.track("Home2", Category::speech, {{b.clip("a", 1, buckets[2]), 0}});
    b.track("None", Category::speech, {{b.clip("b"), 0}});
    b.track("Outside", Category::speech, {{b.clip("c", 1, QStringLiteral("tag-outside")), 0}});
    // The first clip with a sub-category decides, not the first clip.
    b.track("Home1Later", Category::speech,
            {{b.clip("d"), 0}, {b.clip("e", 1, QString()), 10}, {b.clip("f", 1, buckets[1]), 20}});
    // The first tagged clip decides even when its tag has no bucket. Clip h would give rank 0, but
    // g has already settled it, so the track stays behind "None".
    b.track(
        "Unassigned", Category::speech,
        {{b.clip("g", 1, QStringLiteral("tag-unassigned")), 0}, {b.clip("h", 1, buckets[0]), 9}});
    b.track("Home0", Category::speech, {{b.clip("i", 1, buckets[0]), 0}});
    // Carries the best speech bucket and still comes last, because the category is compared before
    // the bucket.
    b.track("Music0", Category::music, {{b.clip("j", 1, buckets[0]), 0}});

    const Project sorted = sortProject(b.build(), speechMusicSfx, settings);
    EXPECT_EQ(trackNames(sorted), (QStringList{"Home0", "Home1Later", "Home2", "Outside", "None",
                                               "Unassigned", "Music0"}));
}

TEST(SortProject, BlocksOfEntriesSortAlone) {
    ProjectBuilder b;
    // Tracks without a key here have no entry of their own; blockOf answers nullopt for them and
    // they join a neighbouring block.
    QHash<QString, int> entryOf;
    auto add = [&](const char* name, Category category, std::optional<int> entry) {
        b.track(QString::fromUtf8(name), category);
        if (entry)
            entryOf.insert(QString::fromUtf8(name), *entry);
    };
    add("lead-in", Category::music, std::nullopt); // before any entry: joins the first block
    add("e0-mx", Category::music, 0);
    add("e0-dx", Category::speech, 0);
    add("e1-mx", Category::music, 1);
    add("e1-none", Category::video, std::nullopt); // stays with the block it follows
    add("e1-dx", Category::speech, 1);
    // Entry 0 again, but after entry 1, so it opens a third block. A block is a run of adjacent
    // tracks, not all tracks with the same number; otherwise e0b-dx would move up beside e0-dx.
    add("e0b-mx", Category::music, 0);
    add("e0b-dx", Category::speech, 0);
    const TrackBlockFn blockOf = [&](const Track& track) -> std::optional<int> {
        const auto it = entryOf.constFind(track.name());
        return it == entryOf.cend() ? std::nullopt : std::optional<int>(*it);
    };

    // Video leads only its own block here: e1-none goes ahead of e1-dx but does not pass the
    // tracks of the first block.
    const Project sorted =
        sortProject(b.build(), speechMusicSfx, CategorySettings::defaults(), blockOf);
    EXPECT_EQ(trackNames(sorted), (QStringList{"e0-dx", "lead-in", "e0-mx", "e1-none", "e1-dx",
                                               "e1-mx", "e0b-dx", "e0b-mx"}));
}

QList<ClipMatch> match(const Project& original, const Project& classified) {
    return matchMovedClips(original, classified);
}

TEST(MatchMovedClips, ReportsClipsOnTracksOfAnotherName) {
    ProjectBuilder before;
    before.track("A", Category::unknown, {{before.clip("x"), 100}, {before.clip("y"), 200}});
    before.track("B", Category::unknown, {{before.clip("z"), 100}});
    const Project original = before.build();

    EXPECT_TRUE(match(original, original).isEmpty());

    // Classification builds new clip objects: clips are recognised by name and start.
    ProjectBuilder after;
    after.track("A", Category::speech, {{after.clip("y"), 200}});
    // Four clips, one move. z was on B before, unknown-clip has no original, and y starts at 201
    // instead of 200, so one sample is enough to prevent a match. Only x at 100 comes from A; z
    // starts at 100 too, so the start alone would not tell them apart.
    Track& b = after.track("B", Category::sfx,
                           {{after.clip("z"), 100},
                            {after.clip("x"), 100},
                            {after.clip("unknown-clip"), 5},
                            {after.clip("y"), 201}});
    const TrackId bId = b.id();
    const Project classified = after.build();

    const QList<ClipMatch> matches = match(original, classified);
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].clipName, "x");
    EXPECT_EQ(matches[0].startSamples, 100);
    EXPECT_EQ(matches[0].fromTrackName, "A");
    EXPECT_EQ(matches[0].toTrackName, "B");
    EXPECT_EQ(matches[0].toTrackId, bId);
    // The reported id belongs to the classified project, whose second track holds x as its second
    // clip.
    EXPECT_EQ(matches[0].clipId, classified.tracks()[1].clips()[1].clipId);
}

TEST(MatchMovedClips, EachOriginalOccurrenceIsUsedOnce) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> before; // track, clip "x" at 0
        std::vector<std::pair<const char*, const char*>> after;
        std::vector<std::pair<const char*, const char*>> expected; // from, to
    };
    // Every clip is an x at 0, so only the number of occurrences and the track names tell them
    // apart. In the first case the original on B pairs with one of the two later clips, which
    // leaves the one on A for the other and gives a single move from A to B.
    const Case cases[] = {
        {"the occurrence that stayed is consumed first",
         {{"A", "x"}, {"B", "x"}},
         {{"B", "x"}, {"B", "x"}},
         {{"A", "B"}}},
        {"one original, two copies: only one is matched",
         {{"A", "x"}},
         {{"C", "x"}, {"D", "x"}},
         {{"A", "C"}}},
        {"the same Pro Tools name is no move, whatever the track", {{"A", "x"}}, {{"A", "x"}}, {}},
    };
    for (const Case& c : cases) {
        ProjectBuilder before;
        for (const auto& [track, clip] : c.before)
            before.track(track, Category::unknown, {{before.clip(clip), 0}});
        ProjectBuilder after;
        for (const auto& [track, clip] : c.after)
            after.track(track, Category::speech, {{after.clip(clip), 0}});
        QList<std::pair<QString, QString>> got;
        for (const ClipMatch& m : match(before.build(), after.build()))
            got.append(std::pair(m.fromTrackName, m.toTrackName));
        QList<std::pair<QString, QString>> expected;
        for (const auto& [from, to] : c.expected)
            expected.append(std::pair(QString::fromUtf8(from), QString::fromUtf8(to)));
        EXPECT_EQ(got, expected) << c.what;
    }
}

} // namespace
} // namespace mirelo
