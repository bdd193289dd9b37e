// A real AAF imported into the Pro Tools stand-in through weaver, with clip moves recorded the
// way the timeline records them, replayed until every moved clip lies on its target track.

#include "common/build_paths.hpp"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "services/protools/pstl_service.h"

#include <QCoroTask>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "pstl_standin_test.h"
#include "standin_session.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PstlMovementsFixture : public test::PstlStandinTest {
protected:
    // The project as the import left the session: each session track with its clips (channel
    // 1, fades left out) where Pro Tools has them, counted from the session start, and a track
    // "Moved" of `movedChannels` channels to move clips to. `ids` gets each clip's id by
    // "<track>/<clip name>@<start>".
    ProjectFields projectOfSession(int movedChannels, std::map<std::string, ClipId>& ids) {
        const SessionInfo session = test::wait(pstl->getSessionInfoStructured());
        ProjectFields fields;
        for (const auto& t : session.tracks) {
            QList<PlacedClip> placed;
            int channels = 1;
            for (const auto& c : t.clips)
                channels = std::max(channels, static_cast<int>(c.channel));
            for (const auto& c : t.clips) {
                if (c.channel != 1 || c.clip_name.starts_with("(fade") ||
                    c.clip_name.starts_with("(cross fade"))
                    continue;
                auto clip =
                    std::make_shared<Clip>(QString::fromStdString(c.source_file.value_or("")),
                                           QString::fromStdString(c.clip_name),
                                           c.end_time - c.start_time, MediaType::audio, channels);
                fields.clips.insert(clip->id(), clip);
                placed.append(PlacedClip{clip->id(), c.start_time});
                ids[t.track_name + "/" + c.clip_name + "@" + std::to_string(c.start_time)] =
                    clip->id();
            }
            fields.tracks.append(Track(QString::fromStdString(t.track_name), Category::sfx,
                                       MediaType::audio, channels, TrackOptions{.clips = placed}));
        }
        fields.tracks.append(Track("Moved", Category::sfx, MediaType::audio, movedChannels));
        return fields;
    }
};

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

// Pro Tools splits clips around their edits and fades into one-frame "Sample accurate edit"
// pieces. A move takes the pieces that touch its clip (or the clip's fade) along, so that no
// debris stays on the source track and no hole opens on the target; a moved piece that touches
// nothing that moves is left where it is and reported.
struct PieceMoveCase {
    const char* name;
    const char* source;
    std::vector<std::string> moved; // clip names on the source; empty: all of them
    int movedChannels;
    std::vector<std::string> carried; // besides the moved clips, the pieces that go with them
    std::vector<std::string> leftBehind;
};

const PieceMoveCase kPieceMoveCases[] = {
    {"EveryClipOfATrackItsPiecesAmongThem", "Audio 1", {}, 1, {}, {}},
    {"OneClipTakesThePiecesOnBothOfItsSides",
     "Audio 1",
     {"1000hz-18dbs16b44.1k-01"},
     1,
     {"Sample accurate edit-02", "Sample accurate edit-03"},
     {}},
    {"TwoClipsWithAPieceBetweenMoveAsOneRunWithTheirEdgePieces",
     "Audio 1",
     {"Fade -02", "1000hz-18dbs16b44.1k"},
     1,
     {"Sample accurate edit-03", "Sample accurate edit-04", "Sample accurate edit-05"},
     {}},
    {"AStereoTracksClipsGoWithTheirPiecesOnBothChannels", "Audio 2", {}, 2, {}, {}},
    {"AMovedPieceThatTouchesNoMovedClipIsLeftAndReported",
     "Audio 1",
     {"Sample accurate edit-01"},
     1,
     {},
     {"Sample accurate edit-01"}},
};

class PiecesMoveWithTheirClips : public PstlMovementsFixture,
                                 public ::testing::WithParamInterface<PieceMoveCase> {};

TEST_P(PiecesMoveWithTheirClips, NothingOfAMovedClipStaysBehind) {
    const PieceMoveCase& c = GetParam();
    const fs::path aaf = fs::path(AAF_FIXTURES_DIR) / "LibAAF/test/aaf/PT_Fades.aaf";
    if (!fs::exists(aaf))
        GTEST_SKIP() << "no AAF fixture at " << aaf;
    ASSERT_EQ(standin::test::import_aaf(*client_, aaf), "");
    callLimit.reset();

    std::map<std::string, ClipId> ids;
    ProjectFields fields = projectOfSession(c.movedChannels, ids);
    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ProjectNotifier notifier{settings, [](const QString&) {}};
    notifier.update(LoadResult<Project>{Project(std::move(fields)), std::nullopt});
    const Project& before = *notifier.project();
    auto trackId = [&](const QString& name) {
        for (const Track& t : before.tracks())
            if (t.name() == name)
                return t.id();
        ADD_FAILURE() << "no track " << name.toStdString();
        return before.tracks().front().id();
    };
    const TrackId source = trackId(c.source);
    const TrackId target = trackId("Moved");

    // What lies on the source before the moves, and which of it must end on the target.
    const std::string prefix = std::string(c.source) + "/";
    std::set<std::string> goes(c.carried.begin(), c.carried.end());
    for (const auto& [key, id] : ids) {
        if (!key.starts_with(prefix))
            continue;
        const std::string name = key.substr(prefix.size(), key.rfind('@') - prefix.size());
        if (!c.moved.empty() && std::find(c.moved.begin(), c.moved.end(), name) == c.moved.end())
            continue;
        notifier.moveClipToTrack(id, source, target);
        if (std::find(c.leftBehind.begin(), c.leftBehind.end(), name) == c.leftBehind.end())
            goes.insert(name);
    }
    ASSERT_FALSE(notifier.clipMovements().isEmpty());
    std::vector<std::string> stays, arrives;
    for (const std::string& line : clipsOn(c.source)) {
        const std::string name =
            line.substr(line.find(':') + 1, line.rfind('@') - line.find(':') - 1);
        (goes.contains(name) ? arrives : stays).push_back(line);
    }

    const ClipMovementOutcome out =
        test::wait(pstl->applyClipMovements(notifier.clipMovements(), *notifier.project(), true));
    const std::string all = allLines();

    EXPECT_EQ(clipsOn(c.source), stays) << all;
    EXPECT_EQ(clipsOn("Moved"), arrives) << all;
    EXPECT_TRUE(out.failed.empty()) << all;
    std::vector<std::string> left;
    for (const LeftPiece& piece : out.leftBehind) {
        left.push_back(piece.clipName);
        EXPECT_EQ(piece.trackName, c.source);
        EXPECT_TRUE(ids.contains(prefix + piece.clipName + "@" + std::to_string(piece.span.start)))
            << piece.clipName << " at " << piece.span.start;
    }
    EXPECT_EQ(left, c.leftBehind) << all;
    EXPECT_EQ(out.replayed.size() + out.leftBehind.size(),
              static_cast<std::size_t>(notifier.clipMovements().size()))
        << all;
}

INSTANTIATE_TEST_SUITE_P(PtFades, PiecesMoveWithTheirClips, ::testing::ValuesIn(kPieceMoveCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace mirelo
