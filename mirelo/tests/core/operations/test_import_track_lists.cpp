// The names an import gives incoming tracks, the tracks it prepares, the renames of the AAF's
// copy and the project track a session track is routed for.
#include "core/operations/import_track_lists.h"
#include "core/operations/track_name_collision.h"

#include <gtest/gtest.h>

#include <set>

namespace mirelo {
namespace {

// The category defaults to sfx, the only one in stereoCategories below, so a pair built without a
// category counts as stereo there.
Track audio(const QString& name, Category category = Category::sfx, int channels = 1,
            std::optional<QString> proToolsName = std::nullopt) {
    return Track(name, category, MediaType::audio, channels,
                 TrackOptions{.proToolsName = std::move(proToolsName)});
}

QSet<QString> setOf(const QStringList& names) {
    return QSet<QString>(names.begin(), names.end());
}

TEST(TrackNameCollision, NormalisedNames) {
    // Comparison form of a name: outer spaces go, one mono or stereo mark at the end goes with the
    // space before it, and the rest is lowercased. A name that is only a mark becomes empty, and
    // "(Surround)" is not such a mark.
    const std::pair<const char*, const char*> cases[] = {
        {"  FX (STEREO)  ", "fx"},
        {"FX (Stereo) 2", "fx (stereo) 2"}, // only a trailing mark goes
        {"Dial (mono)", "dial"},
        {"Dial(Mono)", "dial"},
        {"Dial (Surround)", "dial (surround)"},
        {"(Stereo)", ""},
        {"Dx", "dx"},
    };
    for (const auto& [name, normalised] : cases)
        EXPECT_EQ(normalizeTrackNameForCollision(QString::fromUtf8(name)),
                  QString::fromUtf8(normalised))
            << name;
}

TEST(TrackNameCollision, RenamesAgainstTheLiveSession) {
    struct Case {
        const char* what;
        QStringList incoming;
        QStringList live;
        // Keyed by position in the incoming list, since two incoming tracks may share a name. A
        // position that is absent keeps its name.
        QMap<int, QString> renames;
    };
    // A clash is judged on the normalised names, but the suffix is added to the name as it came. A
    // candidate must be free among the live names, the other incoming names and the suffixes
    // already given out. With "Dial" and "Dial (imported)" incoming and "Dial" live, the first
    // therefore gets "(imported 2)" and the second stays as it is.
    const Case cases[] = {
        {"a live mono twin collides", {"Dial", "Music"}, {"dial (Mono)"}, {{0, "Dial (imported)"}}},
        {"the first free counter",
         {"Dial"},
         {"Dial", "Dial (imported)"},
         {{0, "Dial (imported 2)"}}},
        {"two colliding incoming tracks",
         {"Dial", "Dial"},
         {"Dial"},
         {{0, "Dial (imported)"}, {1, "Dial (imported 2)"}}},
        {"a collision among incoming names only keeps them", {"FX", "fx"}, {"Music"}, {}},
        {"the whole incoming name is kept",
         {"Dial (Stereo)"},
         {"dial"},
         {{0, "Dial (Stereo) (imported)"}}},
        {"an incoming name already taken by a suffix",
         {"Dial", "Dial (imported)"},
         {"Dial"},
         {{0, "Dial (imported 2)"}}},
        {"no live tracks", {"Dial"}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeImportCollisionRenames(c.incoming, setOf(c.live)), c.renames) << c.what;
}

TEST(ImportTrackLists, IncomingNamesTakeTheLastProjectTracksProToolsName) {
    // Two tracks are named "Dial", and the later one's "Dial B" wins. "FX" has no Pro Tools name
    // and "Gone" matches no track, so both pass through unchanged.
    const QList<Track> tracks{audio("Dial", Category::speech, 1, "Dial A"), audio("FX"),
                              audio("Dial", Category::speech, 1, "Dial B")};
    EXPECT_EQ(incomingTrackNames({"Dial", "FX", "Gone"}, tracks),
              (QStringList{"Dial B", "FX", "Gone"}));
}

TEST(ImportTrackLists, LeftAndRightBasesAreSkippedInStereoCategories) {
    struct Case {
        const char* what;
        QList<Track> tracks;
        bool stereo;
        // Both sets hold base names of left and right pairs. A base goes into skip when no track
        // bears that name, and into keep when one does, because that track has to be prepared like
        // the others.
        std::set<QString> skip, keep;
        QStringList wanted;
    };
    const std::set<Category> stereoCategories{Category::sfx};
    // Amb_L and Amb_R form the base "Amb", which is skipped; adding a track called "Amb" moves it
    // to keep and puts it in the wanted list too. The two sides match in any case, and the base
    // takes the left track's spelling, so "Dx.l" with "DX.R" gives "Dx". Mx_L is music, outside
    // the stereo set, so that pair leaves both sets empty although its right track is sfx.
    const Case cases[] = {
        {"a pair of a stereo category",
         {audio("Amb_L"), audio("Amb_R")},
         true,
         {"Amb"},
         {},
         {"Amb_L", "Amb_R"}},
        {"a track of the base's name is kept and prepared",
         {audio("Amb_L"), audio("Amb_R"), audio("Amb", Category::sfx, 2)},
         true,
         {},
         {"Amb"},
         {"Amb_L", "Amb_R", "Amb"}},
        {"dotted sides in any case",
         {audio("Dx.l"), audio("DX.R")},
         true,
         {"Dx"},
         {},
         {"Dx.l", "DX.R"}},
        {"the left track's category decides",
         {audio("Mx_L", Category::music), audio("Mx_R")},
         true,
         {},
         {},
         {"Mx_L", "Mx_R"}},
        {"a left track without its right", {audio("Amb_L")}, true, {}, {}, {"Amb_L"}},
        {"stereo combining off",
         {audio("Amb_L"), audio("Amb_R"), audio("Amb")},
         false,
         {},
         {},
         {"Amb_L", "Amb_R", "Amb"}},
        {"video tracks are never prepared",
         {audio("Amb_L"), Track("V1", Category::video, MediaType::video, 1)},
         true,
         {},
         {},
         {"Amb_L"}},
    };
    for (const Case& c : cases) {
        const PreparePlan plan = preparePlan(c.tracks, c.stereo, stereoCategories);
        EXPECT_EQ(plan.skip, c.skip) << c.what;
        EXPECT_EQ(plan.keep, c.keep) << c.what;
        QStringList wanted;
        // Only names are compared here; the channel counts get their own check after the loop.
        for (const auto& w : plan.wanted)
            wanted << w.name;
        EXPECT_EQ(wanted, c.wanted) << c.what;
    }
    // The channels come from the track.
    const PreparePlan plan =
        preparePlan({audio("Amb", Category::sfx, 2), audio("Dx")}, false, stereoCategories);
    EXPECT_EQ(plan.wanted, (QList<PreparePlan::Wanted>{{"Amb", 2}, {"Dx", 1}}));
}

TEST(ImportTrackLists, CopyRenamesCollisionsThenDeDuplicatedNames) {
    struct Case {
        const char* what;
        QMap<int, QString> collisions;
        QStringList original;
        // Keyed by the track's position written as text, while the collisions that go in are keyed
        // by number.
        QMap<QString, QString> renames;
        int collisionCount, dedupCount;
    };
    // In the second row position 1 takes the collision's name and counts as a collision only,
    // although "Dialog.1" also ends in a counter. Position 2 keeps "Dialog.2" and is the single
    // de-duplicated name. A dot followed by letters, by digits and a letter, or by nothing is no
    // counter.
    const Case cases[] = {
        {"one de-duplicated name", {}, {"Dialog", "Dialog.1"}, {{"1", "Dialog.1"}}, 0, 1},
        {"a collision wins over its de-duplicated name",
         {{1, "Dialog.1 (imported)"}},
         {"Dialog", "Dialog.1", "Dialog.2"},
         {{"1", "Dialog.1 (imported)"}, {"2", "Dialog.2"}},
         1,
         1},
        {"names with dots but no counter", {}, {"v1.0a", "Take.L", "Mix."}, {}, 0, 0},
        {"nothing to rename", {}, {"A", "B"}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const CopyRenames copy = importCopyRenames(c.collisions, c.original);
        EXPECT_EQ(copy.renames, c.renames) << c.what;
        EXPECT_EQ(copy.collisions, c.collisionCount) << c.what;
        EXPECT_EQ(copy.dedup, c.dedupCount) << c.what;
    }
}

TEST(ImportTrackLists, ProjectTrackNamesCountBothNames) {
    // The track is found under its own name as well as under its Pro Tools name, so a track
    // renamed on import still counts as part of the project.
    const QList<Track> tracks{audio("Dial", Category::speech, 1, "Dial (imported)")};
    EXPECT_TRUE(isProjectTrackName("Dial", tracks));
    EXPECT_TRUE(isProjectTrackName("Dial (imported)", tracks));
    EXPECT_FALSE(isProjectTrackName("Removed", tracks));
}

TEST(ImportTrackLists, RoutingExemptsAndLeftovers) {
    const QStringList templates{"DX Template"};
    const QSet<QString> preRun{"Old"};
    // A name is exempt as a template, as a name from before the run, by ending in "Folder" in
    // either case, or by a ".dup1" ending. The word at the front, as in "Folder Dial", does not
    // count.
    const std::pair<const char*, bool> exempt[] = {
        {"DX Template", true}, {"Music Folder", true}, {"SFX folder", true}, {"Dial.dup1", true},
        {"Old", true},         {"Folder Dial", false}, {"Dial", false},
    };
    for (const auto& [name, expected] : exempt)
        EXPECT_EQ(isRoutingExempt(name, templates, preRun), expected) << name;

    // Maps a pair's base to the name its merged track got. A leftover is a short left or right
    // name whose base is a key here: "Dx_L" is one, "Amb_L" has no entry, and the bare base "Dx"
    // has no side.
    const QMap<QString, QString> merged{{"Dx", "Dx.1"}};
    const std::pair<const char*, bool> leftovers[] = {
        {"Dx_L", true}, {"Dx.r", true}, {"Dx", false}, {"Amb_L", false}, {"Dx_Left", false}};
    for (const auto& [name, expected] : leftovers)
        EXPECT_EQ(isMergedLeftover(name, merged), expected) << name;
}

TEST(ImportTrackLists, RoutedTrackLookUpRulesInOrder) {
    struct Case {
        const char* what;
        QString live;
        QList<Track> tracks;
        QStringList liveNames;
        QMap<QString, QString> merged;
        // Position of the matching track in the list, or nothing when no rule finds one.
        std::optional<qsizetype> index;
    };
    // The rules run from exact to loose. A track's own name wins over an earlier track's Pro Tools
    // name, hence 1 in the first row. A Pro Tools name is not used when "Dial (Mono)" is live
    // beside "Dial", as both normalise to the same text. It is also passed over when the track's
    // own name is live: "Music" is, so the answer is "Voice" at 1. For "Dx.1" the merged map leads
    // back to base "Dx" and its left track at 0.
    const Case cases[] = {
        {"by name before Pro Tools name",
         "Dial",
         {audio("Other", Category::sfx, 1, "Dial"), audio("Dial")},
         {"Dial"},
         {},
         1},
        {"by Pro Tools name",
         "Dial",
         {audio("Speech", Category::speech, 1, "Dial")},
         {"Dial"},
         {},
         0},
        {"not by Pro Tools name when the session holds a marked twin",
         "Dial",
         {audio("Speech", Category::speech, 1, "Dial")},
         {"Dial", "Dial (Mono)"},
         {},
         std::nullopt},
        {"passing over a track renamed to another live name",
         "Dial",
         {audio("Music", Category::music, 1, "Dial"), audio("Voice", Category::speech, 1, "Dial")},
         {"Dial", "Music"},
         {},
         1},
        {"a side track whose pair was merged",
         "Dx.1",
         {audio("Dx_L", Category::speech), audio("Dx_R", Category::speech)},
         {"Dx.1"},
         {{"Dx", "Dx.1"}},
         0},
        {"a side track under its base when the pair kept it",
         "Dx",
         {audio("Dx_L", Category::speech)},
         {"Dx"},
         {},
         0},
        {"by the naming style", "DIAL", {audio("dial")}, {"DIAL"}, {}, 0},
        {"no track", "Room Tone", {audio("Dial")}, {"Room Tone"}, {}, std::nullopt},
    };
    // Every row runs with the uppercase style, but only the "DIAL" row depends on it: "dial" in
    // that style equals the live name.
    for (const Case& c : cases)
        EXPECT_EQ(routedTrackIndex(c.live, c.tracks, setOf(c.liveNames), c.merged,
                                   NamingStyle::uppercase),
                  c.index)
            << c.what;
}

} // namespace
} // namespace mirelo
