#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "multi_aaf_support.h"
#include "core/state/multi_aaf_import_manifest_notifier.h"
#include "test_support.h"
#include "weaver_service.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::ProjectBuilder;

TEST(MultiAafManifest, OriginsOfClipsAndTracks) {
    ProjectBuilder b;
    const auto shared = b.clip("shared");
    const auto onlySecond = b.clip("second");
    const auto orphan = b.clip("orphan");
    const auto first = b.clip("first");
    b.track("NoOrigin", Category::sfx, {{orphan, 0}});
    b.track("LaterOrigin", Category::sfx, {{orphan, 0}, {onlySecond, 10}, {first, 20}});
    b.track("Shared", Category::sfx, {{shared, 0}});
    b.track("Empty", Category::sfx);
    const Project project = b.build();
    const Track& noOrigin = project.tracks()[0];
    const Track& laterOrigin = project.tracks()[1];
    const Track& sharedTrack = project.tracks()[2];
    const Track& empty = project.tracks()[3];

    MultiAafManifest manifest;
    manifest.entries.resize(2);
    manifest.entries[0].trackOfClip = {{shared->id(), "A1"}, {first->id(), "A2"}};
    manifest.entries[1].trackOfClip = {{shared->id(), "Dialog"}, {onlySecond->id(), "FX"}};

    EXPECT_EQ(manifest.originOf(shared->id()), (ClipOrigin{0, "A1"})); // the first entry wins
    EXPECT_EQ(manifest.originOf(onlySecond->id()), (ClipOrigin{1, "FX"}));
    EXPECT_EQ(manifest.originOf(orphan->id()), std::nullopt);
    EXPECT_EQ(manifest.entryOf(onlySecond->id()), 1);
    EXPECT_EQ(manifest.entryOf(orphan->id()), std::nullopt);

    EXPECT_EQ(manifest.entryOfTrack(noOrigin), std::nullopt);
    EXPECT_EQ(manifest.entryOfTrack(laterOrigin), 1); // the first clip with an origin
    EXPECT_EQ(manifest.entryOfTrack(sharedTrack), 0);
    EXPECT_EQ(manifest.entryOfTrack(empty), std::nullopt);
}

TEST(MultiAafManifest, NotifierHoldsTheCurrentManifest) {
    MultiAafManifestNotifier notifier;
    EXPECT_EQ(notifier.value(), std::nullopt); // a single AAF until an analysis sets one
    int told = 0;
    const auto subscription = notifier.listen([&](const auto&) { ++told; });
    MultiAafManifest manifest;
    manifest.originSample = 42;
    notifier.set(manifest);
    ASSERT_TRUE(notifier.value());
    EXPECT_EQ(notifier.value()->originSample, 42);
    notifier.clear();
    EXPECT_EQ(notifier.value(), std::nullopt);
    EXPECT_EQ(told, 2);
}

// Look-ups over a project merged from what the real AAF service answers for a Resolve
// timeline (tracks "Audio 1" and "Audio 2", four clips each) and a Media Composer timeline
// (tracks "A1" and "A2", one clip).
TEST(MultiAafManifest, RealInfoRepliesOfTheAafService) {
    const auto replies = testing_support::realInfoReplies(
        {"LibAAF/test/aaf/DR_Audio_Levels.aaf", "LibAAF/test/aaf/MC_TC_25.aaf"});
    if (!replies)
        return;

    const testing_support::MergedFixture merged = testing_support::mergeInfoReplies(*replies);
    const MultiAafManifest& manifest = merged.manifest;
    ASSERT_EQ(manifest.entries.size(), 2);
    EXPECT_EQ(manifest.entries[0].rawTrackNames, (QStringList{"Audio 1", "Audio 2"}));
    EXPECT_EQ(manifest.entries[1].rawTrackNames, (QStringList{"A1", "A2"}));

    QStringList trackEntries;
    for (const Track& track : merged.project.tracks()) {
        const auto entry = manifest.entryOfTrack(track);
        trackEntries.append(track.name() + u'=' +
                            (entry ? QString::number(*entry) : QStringLiteral("none")));
        for (const PlacedClip& placed : track.clips()) {
            const auto origin = manifest.originOf(placed.clipId);
            ASSERT_TRUE(origin);
            EXPECT_EQ(origin->sourceTrackName, track.name());
        }
    }
    // A2 of the Media Composer file holds no clip, so nothing ties it to its entry.
    EXPECT_EQ(trackEntries, (QStringList{"Audio 1=0", "Audio 2=0", "A1=1", "A2=none"}));
}

} // namespace
} // namespace mirelo
