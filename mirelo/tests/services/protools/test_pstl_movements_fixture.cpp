// A real AAF imported into the Pro Tools stand-in through weaver, with clip moves recorded the
// way the timeline records them, replayed until every moved clip lies on its target track.

#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "services/protools/pstl_service.h"

#include <QCoroTask>

#include <filesystem>

#include "pstl_standin_test.h"
#include "standin_session.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PstlMovementsFixture : public test::PstlStandinTest {};

TEST_F(PstlMovementsFixture, MovesRecordedOnAnImportedAafEndOnTheirTargets) {
    const fs::path aaf =
        fs::path(AAF_FIXTURES_DIR) / "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf";
    if (!fs::exists(aaf))
        GTEST_SKIP() << "no AAF fixture at " << aaf;
    ASSERT_EQ(standin::test::import_aaf(*client_, aaf), "");
    callLimit.reset(); // the calls wait as long as in the application

    // The project as the import left it: each session track with its clips where Pro Tools
    // has them, counted from the session start.
    const SessionInfo session = test::wait(pstl->getSessionInfoStructured());
    ProjectFields fields;
    std::vector<std::pair<ClipId, std::int64_t>> firstTrackClips;
    std::string sourceName;
    for (const auto& t : session.tracks) {
        QList<PlacedClip> placed;
        for (const auto& c : t.clips) {
            if (c.channel != 1 || c.clip_name.starts_with("(fade") ||
                c.clip_name.starts_with("(cross fade"))
                continue;
            auto clip = std::make_shared<Clip>(QString::fromStdString(c.source_file.value_or("")),
                                               QString::fromStdString(c.clip_name),
                                               c.end_time - c.start_time, MediaType::audio, 1);
            fields.clips.insert(clip->id(), clip);
            placed.append(PlacedClip{clip->id(), c.start_time});
            if (sourceName.empty() || sourceName == t.track_name)
                firstTrackClips.emplace_back(clip->id(), c.start_time);
        }
        if (!placed.isEmpty() && sourceName.empty())
            sourceName = t.track_name;
        fields.tracks.append(Track(QString::fromStdString(t.track_name), Category::sfx,
                                   MediaType::audio, 1, TrackOptions{.clips = placed}));
    }
    ASSERT_FALSE(firstTrackClips.empty());
    fields.tracks.append(Track("Moved", Category::sfx, MediaType::audio, 1));

    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ProjectNotifier notifier{settings, [](const QString&) {}};
    notifier.update(LoadResult<Project>{Project(std::move(fields)), std::nullopt});
    const Project& before = *notifier.project();
    const TrackId source = before.tracks().front().id();
    const TrackId target = before.tracks().back().id();
    ASSERT_EQ(before.tracks().front().name().toStdString(), sourceName);
    for (const auto& [clipId, start] : firstTrackClips)
        notifier.moveClipToTrack(clipId, source, target);
    ASSERT_EQ(notifier.clipMovements().size(), static_cast<qsizetype>(firstTrackClips.size()));

    const ClipMovementOutcome out =
        test::wait(pstl->applyClipMovements(notifier.clipMovements(), *notifier.project(), true));
    const std::string all = allLines();
    EXPECT_EQ(out.replayed.size(), firstTrackClips.size()) << all;
    EXPECT_TRUE(out.failed.empty() && out.skipped.empty() && out.unconfirmed.empty()) << all;

    // Every moved clip lies on the target at its old start, and none stays on the source.
    std::set<std::int64_t> onTarget, onSource;
    for (const auto& c : track("Moved")["clips"].get<std::vector<json>>())
        if (!c["name"].get<std::string>().starts_with("("))
            onTarget.insert(c["start"].get<std::int64_t>());
    for (const auto& c : track(sourceName)["clips"].get<std::vector<json>>())
        if (!c["name"].get<std::string>().starts_with("("))
            onSource.insert(c["start"].get<std::int64_t>());
    for (const auto& [clipId, start] : firstTrackClips) {
        EXPECT_TRUE(onTarget.contains(start)) << start << "\n" << all;
        EXPECT_FALSE(onSource.contains(start)) << start;
    }
}

} // namespace
} // namespace mirelo
