/*
 * Runs edits on a small session through a ProjectNotifier and checks what they leave in the
 * tracks, the clip tags, the movement log, the undo and redo stacks, the publications and the
 * printed lines. A test may first shape builder, then calls load(), which publishes the built
 * project with an empty movement log; after that it edits by id and reads back through project()
 * and track(). Clip objects are shared between the tests and the project, so a scene, take or tag
 * changed by an edit or an undo shows through the test's own pointers. Where nothing may change,
 * fingerprint() is compared before and after. The last test covers two small flag notifiers on
 * their own.
 */
#include "core/operations/project_utils.h"
#include "core/state/project_notifier.h"
#include "project_invariants.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::checkNotifierInvariants;
using testing_support::fingerprint;
using testing_support::ProjectBuilder;
using testing_support::SmallSession;

// A project with dialogue, effects and music tracks; tests edit the builder before load().
class ProjectNotifierTest : public ::testing::Test, protected SmallSession {
protected:
    // Loading adds no undo step, so depths counted after it start at 0. The log is cleared
    // explicitly because update() keeps it by default.
    void load() { notifier.update({builder.build(), std::nullopt}, MovementLog::clear); }

    // Dereferences the notifier's project, so this and the helpers built on it may be used only
    // after load().
    const Project& project() const { return *notifier.project(); }
    const Track& track(const TrackId& id) const { return *project().getTrackById(id); }
    QList<ClipId> clipsOn(const TrackId& id) const {
        QList<ClipId> ids;
        for (const PlacedClip& placed : track(id).clips())
            ids.append(placed.clipId);
        return ids;
    }
    QStringList trackNames() const {
        QStringList names;
        for (const Track& t : project().tracks())
            names.append(t.name());
        return names;
    }
    // Joins all broken invariants into one failure message, and lets the test go on so that later
    // expectations still report.
    void expectConsistent() const {
        const QStringList broken = checkNotifierInvariants(notifier);
        EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
    }

    // Declared before notifier, as is printed: the notifier is constructed with settings and its
    // callback appends to printed. Members are destroyed in reverse order, so both also outlive
    // it.
    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    QStringList printed;
    ProjectNotifier notifier{settings, [this](const QString& line) { printed.append(line); }};
};

TEST_F(ProjectNotifierTest, EditsWithoutAProjectDoNothing) {
    int publications = 0;
    auto sub = notifier.listen([&](const LoadResult<Project>&) { ++publications; });
    // load() is not called here. The ids come from the fixture's own tracks and clips, so the lack
    // of a project is what must stop these edits.
    const std::function<void()> edits[] = {
        [&] { notifier.moveClipToTrack(dlg1->id(), dlgTrack, fxTrack); },
        [&] {
            notifier.moveClipsToTrack({{dlg1->id(), dlgTrack}}, fxTrack);
        },
        [&] { notifier.reorderTrackByFullIndex(0, 1); },
        [&] { notifier.addTrackInPosition(Track("New", Category::sfx, MediaType::audio, 1), 0); },
        [&] { notifier.updateTrackName(dlgTrack, "X"); },
        [&] {
            notifier.renameTracks({{dlgTrack, "X"}});
        },
        [&] { notifier.deleteTracks({dlgTrack}); },
        [&] { notifier.updateTracksCategory({dlgTrack}, Category::music); },
        [&] { notifier.updateClipMetadata(dlg1->id(), QString("1"), QString("2")); },
        [&] { notifier.undo(); },
        [&] { notifier.redo(); },
    };
    for (const auto& edit : edits)
        edit();
    EXPECT_EQ(publications, 0);
    EXPECT_FALSE(notifier.canUndo());
    EXPECT_TRUE(notifier.clipMovements().isEmpty());
    // The clip object exists even without a project, so a metadata edit that skipped the project
    // check would show here.
    EXPECT_FALSE(dlg1->scene());
}

TEST_F(ProjectNotifierTest, UpdateAndClear) {
    load();
    // Gives both the log and the history an entry, so that keeping them and clearing them can be
    // told apart below.
    notifier.moveClipToTrack(dlg1->id(), dlgTrack, emptyTrack);
    ASSERT_EQ(notifier.clipMovements().size(), 1);

    // A failed load carries an error in place of a project. Leaving out the second argument keeps
    // the movement log.
    notifier.update({std::nullopt, QStringLiteral("The AAF could not be read")});
    EXPECT_EQ(notifier.value().error, QString("The AAF could not be read"));
    EXPECT_EQ(notifier.clipMovements().size(), 1); // kept unless asked
    EXPECT_TRUE(notifier.canUndo());               // loading keeps the history

    // Unlike a failed load, clear() also drops the log and both stacks.
    notifier.clear();
    EXPECT_TRUE(notifier.value().isEmpty());
    EXPECT_TRUE(notifier.clipMovements().isEmpty());
    EXPECT_FALSE(notifier.canUndo());
    EXPECT_FALSE(notifier.canRedo());
}

TEST_F(ProjectNotifierTest, MoveRecordsTheMovementAndPublishesOnce) {
    load();
    // Counting starts after load(), so the publication made by loading is not included.
    int publications = 0;
    auto sub = notifier.listen([&](const LoadResult<Project>&) { ++publications; });
    notifier.moveClipToTrack(dlg2->id(), dlgTrack, emptyTrack);

    // The clip leaves one track and joins another in a single publication, so a listener never
    // sees it on both or on neither.
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(clipsOn(dlgTrack), QList<ClipId>{dlg1->id()});
    EXPECT_EQ(clipsOn(emptyTrack), QList<ClipId>{dlg2->id()});
    ASSERT_EQ(notifier.clipMovements().size(), 1);
    const ClipMovement movement = notifier.clipMovements().front();
    EXPECT_EQ(movement.sourceTrackName, QStringLiteral("Dlg"));
    EXPECT_EQ(movement.targetTrackName, QStringLiteral("Spare"));
    EXPECT_EQ(movement.startSample, 4000);
    // The line carries all that identifies the move: clip, both track names and the start on the
    // timeline.
    EXPECT_EQ(printed.back(),
              QStringLiteral(
                  "Recorded movement: Move \"Dlg 2\" from \"Dlg\" to \"Spare\" at sample 4000"));
    expectConsistent();
}

TEST_F(ProjectNotifierTest, TargetTakesTheClipsChannelsOnlyWhenEmpty) {
    load();
    notifier.moveClipToTrack(door->id(), fxTrack, emptyTrack); // stereo clip, empty mono track
    EXPECT_EQ(track(emptyTrack).channelCount(), 2);
    notifier.moveClipToTrack(wind->id(), fxTrack, dlgTrack);    // mono clip onto a held track
    notifier.moveClipToTrack(song->id(), musicTrack, dlgTrack); // stereo clip onto mono track
    // A track that already holds clips keeps its channel count whatever arrives. Widening it for
    // the stereo song would change the track under its mono clips.
    EXPECT_EQ(track(dlgTrack).channelCount(), 1);
}

TEST_F(ProjectNotifierTest, MovedClipIsInsertedAtItsStart) {
    load();
    notifier.moveClipToTrack(door->id(), fxTrack, dlgTrack); // starts at 1000: between 0 and 4000
    EXPECT_EQ(clipsOn(dlgTrack), (QList<ClipId>{dlg1->id(), door->id(), dlg2->id()}));
    // The player's search by start time finds it.
    EXPECT_EQ(lastClipIndexStartingAtOrBefore(track(dlgTrack).clips(), 1500), 1);
    expectConsistent();
}

TEST_F(ProjectNotifierTest, FailedMoveLeavesEverythingAsItWas) {
    load();
    // Renaming and undoing leaves one redo step. A failed move that recorded a step before
    // checking its input would drop that redo, which the loop would then notice.
    notifier.updateTrackName(fxTrack, "Effects");
    notifier.undo();
    ASSERT_TRUE(notifier.canRedo());
    const size_t undoDepth = notifier.undoDepth();
    const QString before = fingerprint(notifier);

    // Each case breaks one condition of a move and keeps the rest valid; the first uses a real
    // clip that sits on another track.
    const struct {
        const char* why;
        ClipId clip;
        TrackId source;
        TrackId target;
    } cases[] = {
        {"clip not on the source track", door->id(), dlgTrack, emptyTrack},
        {"unknown clip", ClipId("nope"), dlgTrack, emptyTrack},
        {"unknown source track", dlg1->id(), TrackId("nope"), emptyTrack},
        {"unknown target track", dlg1->id(), dlgTrack, TrackId("nope")},
        {"source is the target", dlg1->id(), dlgTrack, dlgTrack},
    };
    int publications = 0;
    auto sub = notifier.listen([&](const LoadResult<Project>&) { ++publications; });
    for (const auto& c : cases) {
        notifier.moveClipToTrack(c.clip, c.source, c.target);
        EXPECT_EQ(notifier.undoDepth(), undoDepth) << c.why;
        EXPECT_TRUE(notifier.canRedo()) << c.why;
        EXPECT_EQ(fingerprint(notifier), before) << c.why;
    }
    EXPECT_EQ(publications, 0);
    // The same holds for a batch in which no record can move.
    notifier.moveClipsToTrack({{door->id(), dlgTrack}, {ClipId("nope"), fxTrack}}, emptyTrack);
    // The door is on the effects track, not on the dialogue track, and the other clip is unknown,
    // so both records are skipped. A batch that moves nothing must not leave an empty undo step
    // behind.
    EXPECT_EQ(notifier.undoDepth(), undoDepth);
    EXPECT_TRUE(notifier.canRedo());
    EXPECT_EQ(publications, 0);
}

TEST_F(ProjectNotifierTest, UndoAndRedoTakeTheMovementLogAlong) {
    load();
    notifier.moveClipToTrack(dlg1->id(), dlgTrack, emptyTrack);
    notifier.moveClipToTrack(door->id(), fxTrack, emptyTrack);
    ASSERT_EQ(notifier.clipMovements().size(), 2);

    // Each history step holds the log together with the tracks, so taking back the second move
    // leaves just the first in the log. Were the log kept apart, a replay would repeat a move the
    // user had undone.
    notifier.undo();
    ASSERT_EQ(notifier.clipMovements().size(), 1); // the undone move is not replayed
    EXPECT_EQ(notifier.clipMovements().front().clipId, dlg1->id());
    // The door returns to its old place before the wind clip, not to the end of the track.
    EXPECT_EQ(clipsOn(fxTrack), (QList<ClipId>{door->id(), wind->id()}));
    expectConsistent();

    notifier.redo();
    ASSERT_EQ(notifier.clipMovements().size(), 2);
    EXPECT_EQ(notifier.clipMovements().back().clipId, door->id());
    expectConsistent();
    // Both moves are back on the undo stack after the redo, which leaves the redo stack empty.
    EXPECT_EQ(printed.back(), QStringLiteral("Redo performed. Undo stack: 2, Redo stack: 0"));
}

TEST_F(ProjectNotifierTest, UndoRestoresTheTagAMoveChanged) {
    load();
    // Door moves onto a track without tags and loses its tag.
    notifier.moveClipToTrack(door->id(), fxTrack, emptyTrack);
    EXPECT_EQ(door->subcategory(), std::nullopt);
    // The tag sits on the shared clip object and not in the track, so putting the old track list
    // back is not enough: undo and redo must write the tag too.
    notifier.undo();
    EXPECT_EQ(door->subcategory(), QString("fx-hard-effects"));
    notifier.redo();
    EXPECT_EQ(door->subcategory(), std::nullopt);
}

TEST_F(ProjectNotifierTest, MetadataEditsAreUndoable) {
    load();
    // Set directly on the clip, outside the history, to give the first undo step a scene to return
    // to.
    dlg1->setScene(QString("1"));
    notifier.updateClipMetadata(dlg1->id(), QString("12A"), QString("3"));
    EXPECT_EQ(dlg1->scene(), QString("12A"));
    EXPECT_EQ(dlg1->take(), QString("3"));
    notifier.updateClipMetadata(dlg1->id(), std::nullopt, QString("3")); // none clears
    EXPECT_EQ(dlg1->scene(), std::nullopt);

    // The steps run from scene 1 without a take, to 12A with take 3, to no scene with take 3. Two
    // undos walk back through them, and the redo returns to the middle state.
    notifier.undo();
    EXPECT_EQ(dlg1->scene(), QString("12A"));
    notifier.undo();
    EXPECT_EQ(dlg1->scene(), QString("1"));
    EXPECT_EQ(dlg1->take(), std::nullopt);
    notifier.redo();
    EXPECT_EQ(dlg1->take(), QString("3"));
}

TEST_F(ProjectNotifierTest, MetadataEditPublishesACopyAndSkipsNoChange) {
    load();
    // Sets the values first, so that the same call below asks for no change.
    notifier.updateClipMetadata(dlg1->id(), QString("1"), QString("1"));
    const size_t depth = notifier.undoDepth();
    int publications = 0;
    auto sub = notifier.listen([&](const LoadResult<Project>&) { ++publications; });
    notifier.updateClipMetadata(dlg1->id(), QString("1"), QString("1"));
    EXPECT_EQ(publications, 1); // listeners still redraw
    EXPECT_EQ(notifier.undoDepth(), depth);
    // An unknown clip is not even published, unlike a known clip whose values stay the same.
    notifier.updateClipMetadata(ClipId("nope"), QString("1"), QString("1"));
    EXPECT_EQ(publications, 1);
}

TEST_F(ProjectNotifierTest, SceneChangedAfterAnUnrelatedEditSurvivesItsUndo) {
    load();
    notifier.updateTrackName(fxTrack, "Effects");
    // Undo may put back only what its own step changed. If the rename's step restored the metadata
    // of the clips as well, this scene would be lost.
    dlg1->setScene(QString("7")); // in place, outside the history
    notifier.undo();
    EXPECT_EQ(dlg1->scene(), QString("7"));
}

// Sub-category a moved clip ends with, by what the target track holds.
TEST_F(ProjectNotifierTest, MovedClipTakesTheTagOfItsNewTrack) {
    // One move onto a prepared track. Tags count by bucket: if the target's tags all fall in one
    // bucket, the moved clip takes the first of them, otherwise it ends untagged.
    struct Case {
        const char* why;
        std::optional<QString> movedTag;
        // One entry for each clip on the target, in order of start. An empty optional is a clip
        // without a tag, while an empty vector is a track without clips.
        std::vector<std::optional<QString>> targetTags;
        // Pairs of a tag and its home, the tag whose bucket it joins. An empty home leaves the tag
        // unassigned.
        std::vector<std::pair<QString, QString>> tagHome;
        std::optional<QString> expected;
    };
    // In the second case fx-risers is homed in fx-impacts, so both tags count as one bucket, yet
    // the clip takes fx-risers, the first tag found, and not the home. Untagged clips, empty tags
    // and unassigned tags are passed over, so they neither supply a tag nor add a second bucket.
    const std::vector<Case> cases = {
        {"one bucket: the first tag",
         QString("fx-foley"),
         {std::nullopt, QString("fx-risers"), QString("fx-risers")},
         {},
         QString("fx-risers")},
        {"tags that share a bucket",
         std::nullopt,
         {QString("fx-risers"), QString("fx-impacts")},
         {{"fx-risers", "fx-impacts"}},
         QString("fx-risers")},
        {"two buckets: no tag",
         QString("fx-foley"),
         {QString("fx-risers"), QString("fx-impacts")},
         {},
         std::nullopt},
        {"untagged track: no tag", QString("fx-foley"), {std::nullopt}, {}, std::nullopt},
        {"empty track: no tag", QString("fx-foley"), {}, {}, std::nullopt},
        {"unassigned tags do not count",
         QString("fx-foley"),
         {QString("fx-drones"), QString("fx-risers")},
         {{"fx-drones", ""}},
         QString("fx-risers")},
        {"empty tags do not count",
         std::nullopt,
         {QString(""), QString("fx-risers")},
         {},
         QString("fx-risers")},
    };
    for (const Case& c : cases) {
        // Each case has its own builder, so no tracks or tags carry over from the case before.
        ProjectBuilder b;
        auto moved = b.clip("Moved", 1, c.movedTag);
        const TrackId from = b.track("From", Category::sfx, {{moved, 0}}).id();
        // Held by reference, since the placements are written back to this track further down.
        Track& to = b.track("To", Category::sfx);
        QList<PlacedClip> placed;
        // Raised before each use, so the clips start at 200, 300 and so on, in ascending order and
        // after the moved clip at 0.
        Samples start = 100;
        for (const auto& tag : c.targetTags)
            placed.append({b.clip("Other", 1, tag)->id(), start += 100});
        // The reference leads into the builder, so this assignment is what puts the clips on the
        // track that build() returns.
        to = to.copyWith({.clips = placed});
        const TrackId toId = to.id();

        // Begins from default settings, which drops the homes of the previous case.
        ImportSettings withHomes;
        for (const auto& [tag, home] : c.tagHome)
            withHomes.categorySettings.tagHome.set(tag, home);
        // Must come before the move, because the tag is chosen while the clip moves.
        settings.setValue(withHomes);

        notifier.update({b.build(), std::nullopt}, MovementLog::clear);
        notifier.moveClipToTrack(moved->id(), from, toId);
        EXPECT_EQ(moved->subcategory(), c.expected) << c.why;
        notifier.undo();
        // Checked for the cases that cleared the tag as well as for those that replaced it.
        EXPECT_EQ(moved->subcategory(), c.movedTag) << c.why;
    }
}

TEST_F(ProjectNotifierTest, BatchMoveIsOneStep) {
    load();
    // Puts a clip on the target and an entry in the log first, so the batch has to add to both and
    // not start them afresh.
    notifier.moveClipToTrack(song->id(), musicTrack, emptyTrack);
    const size_t depth = notifier.undoDepth();
    const QString before = fingerprint(notifier);

    // A record whose clip is not on the named track is skipped without stopping the rest: the door
    // is on the effects track, so two of the three clips move.
    notifier.moveClipsToTrack({{dlg1->id(), dlgTrack},
                               {door->id(), dlgTrack}, // not there: skipped
                               {wind->id(), fxTrack}},
                              emptyTrack);
    EXPECT_EQ(printed.back(), QStringLiteral("Moved 2 clip(s) to track (batch)"));
    EXPECT_EQ(notifier.undoDepth(), depth + 1);
    EXPECT_EQ(clipsOn(emptyTrack), (QList<ClipId>{song->id(), dlg1->id(), wind->id()}));
    // One movement from the song and one for each clip that moved. The skipped record logs
    // nothing.
    EXPECT_EQ(notifier.clipMovements().size(), 3);
    // No clip on the target carries a tag, so the wind clip loses its own.
    EXPECT_EQ(wind->subcategory(), std::nullopt);
    expectConsistent();

    // One undo puts back the tracks, the log and the tag.
    notifier.undo();
    EXPECT_EQ(fingerprint(notifier), before);
    EXPECT_EQ(wind->subcategory(), QString("fx-ambience"));
    notifier.redo();
    EXPECT_EQ(notifier.clipMovements().size(), 3);
    EXPECT_EQ(wind->subcategory(), std::nullopt);
}

TEST_F(ProjectNotifierTest, BatchMovesTheSameClipTwiceAndUndoesBoth) {
    load();
    const QString before = fingerprint(notifier);
    // The first record takes the door off the effects track, so the second no longer finds it
    // there and the count is 1.
    notifier.moveClipsToTrack({{door->id(), fxTrack}, {door->id(), fxTrack}}, emptyTrack);
    EXPECT_EQ(printed.back(), QStringLiteral("Moved 1 clip(s) to track (batch)"));
    // The records of one batch may come from different tracks. The door is now named on the track
    // the first batch put it on.
    notifier.moveClipsToTrack({{door->id(), emptyTrack}, {dlg2->id(), dlgTrack}}, musicTrack);
    EXPECT_EQ(clipsOn(musicTrack), (QList<ClipId>{song->id(), door->id(), dlg2->id()}));
    expectConsistent();
    // Two batches are two steps, so two undos lead back to the loaded state, log and tags
    // included.
    notifier.undo();
    notifier.undo();
    EXPECT_EQ(fingerprint(notifier), before);
}

TEST_F(ProjectNotifierTest, HistoryKeepsFiftySteps) {
    load();
    // One edit more than the history holds.
    for (int i = 1; i <= 51; ++i)
        notifier.updateTrackName(dlgTrack, QStringLiteral("Name %1").arg(i));
    EXPECT_EQ(notifier.undoDepth(), 50u);
    // The states before the 51 edits are Dlg and then Name 1 to Name 50. With Dlg dropped, 50
    // undos end at Name 1.
    for (int i = 0; i < 50; ++i)
        notifier.undo();
    EXPECT_FALSE(notifier.canUndo());
    // The oldest step fell out: undo stops at the project after the first edit.
    EXPECT_EQ(track(dlgTrack).name(), QStringLiteral("Name 1"));
    EXPECT_EQ(notifier.redoDepth(), 50u);
    EXPECT_EQ(printed.back(), QStringLiteral("Undo performed. Undo stack: 0, Redo stack: 50"));
}

TEST_F(ProjectNotifierTest, NewEditAfterUndoDropsRedo) {
    load();
    notifier.updateTrackName(dlgTrack, "A");
    notifier.undo();
    ASSERT_TRUE(notifier.canRedo());
    // An edit of another kind than the undone one drops the redo as well, since the redone state
    // would no longer follow from the current one.
    notifier.updateTrackCategory(dlgTrack, Category::music);
    EXPECT_FALSE(notifier.canRedo());
}

TEST_F(ProjectNotifierTest, ReorderByFullIndex) {
    for (int i = 0; i < 3; ++i)
        builder.track(QStringLiteral("Extra %1").arg(i), Category::others);
    load(); // Dlg FX MX Spare Extra0 Extra1 Extra2
    const struct {
        qsizetype from;
        // A gap in the list as it stands before the move, from 0 to the track count, not the index
        // the track ends at.
        qsizetype to;
        QStringList expected;
        // Where the track ends. Moving 2 to gap 5 gives 4, because taking the track out shifts the
        // later gaps down by one; moving 5 to gap 2 gives 2.
        qsizetype movedTo;
        Category category; // the moved track joins its neighbour's category
    } cases[] = {
        {5, 2, {"Dlg", "FX", "Extra 1", "MX", "Spare", "Extra 0", "Extra 2"}, 2, Category::sfx},
        {2, 5, {"Dlg", "FX", "MX", "Spare", "Extra 1", "Extra 0", "Extra 2"}, 4, Category::others},
        {0, 7, {"FX", "MX", "Spare", "Extra 1", "Extra 0", "Extra 2", "Dlg"}, 6, Category::others},
        // Dropped at the top: the track below gives the category.
        {2, 0, {"Spare", "FX", "MX", "Extra 1", "Extra 0", "Extra 2", "Dlg"}, 0, Category::sfx},
    };
    // The cases build on each other: each starts from the order the one before left, so they
    // cannot be rearranged or run alone.
    for (const auto& c : cases) {
        notifier.reorderTrackByFullIndex(c.from, c.to);
        EXPECT_EQ(trackNames(), c.expected) << c.from << "->" << c.to;
        // The track above the gap gives the category. In the second case that is Spare, so Extra 1
        // goes back from effects to others.
        EXPECT_EQ(project().tracks().at(c.movedTo).category(), c.category)
            << c.from << "->" << c.to;
    }
    EXPECT_EQ(notifier.undoDepth(), 4u);

    const size_t depth = notifier.undoDepth();
    // With seven tracks the last valid source is 6 and the last valid gap is 7. Requests outside
    // that are refused, not clamped, and add no step.
    notifier.reorderTrackByFullIndex(7, 0);
    notifier.reorderTrackByFullIndex(0, 8);
    notifier.reorderTrackByFullIndex(-1, 0);
    EXPECT_EQ(notifier.undoDepth(), depth);
}

// Several tracks (a folded stereo pair) move in one step, keep their order among themselves and
// all take the new neighbour's category; a bad request changes nothing.
TEST_F(ProjectNotifierTest, ReorderSeveralTracksByFullIndex) {
    load(); // Dlg FX MX Spare
    // Gap 2 lies between FX and MX. The indices are given backwards, yet Dlg lands before Spare,
    // because the order in the project counts and not the order of the list.
    notifier.reorderTracksByFullIndex({3, 0}, 2);
    EXPECT_EQ(trackNames(), (QStringList{"FX", "Dlg", "Spare", "MX"}));
    EXPECT_EQ(track(dlgTrack).category(), Category::sfx);
    EXPECT_EQ(track(emptyTrack).category(), Category::sfx);
    EXPECT_EQ(notifier.undoDepth(), 1u);
    expectConsistent();
    notifier.undo();
    EXPECT_EQ(trackNames(), (QStringList{"Dlg", "FX", "MX", "Spare"}));
    // Undo returns the category along with the position.
    EXPECT_EQ(track(emptyTrack).category(), Category::others);

    // No index at all, a repeated one, one past the last track, a negative one, and a gap past the
    // end. Gap 4 would still be valid, as it means after the last of four tracks.
    const struct {
        QList<qsizetype> from;
        qsizetype to;
        const char* message;
    } refused[] = {
        {{}, 0, "Cannot move track  to position 0 of 4"},
        {{1, 1}, 0, "Cannot move track 1, 1 to position 0 of 4"},
        {{0, 4}, 0, "Cannot move track 0, 4 to position 0 of 4"},
        {{-1}, 0, "Cannot move track -1 to position 0 of 4"},
        {{0, 1}, 5, "Cannot move track 0, 1 to position 5 of 4"},
    };
    int published = 0;
    const Subscription counting = notifier.listen([&](const auto&) { ++published; });
    for (const auto& c : refused) {
        notifier.reorderTracksByFullIndex(c.from, c.to);
        EXPECT_EQ(printed.back(), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(published, 0);
    EXPECT_EQ(notifier.undoDepth(), 0u);
}

TEST_F(ProjectNotifierTest, AddTrackInPosition) {
    load();
    // Kept in a variable so that the second call below passes a track with the same id.
    Track added("New FX", Category::sfx, MediaType::audio, 1);
    notifier.addTrackInPosition(added, 1);
    EXPECT_EQ(trackNames(), (QStringList{"Dlg", "New FX", "FX", "MX", "Spare"}));
    EXPECT_EQ(printed.back(), QStringLiteral("Added track \"New FX\" at position 1"));

    const size_t depth = notifier.undoDepth();
    notifier.addTrackInPosition(added, 0); // same id again
    notifier.addTrackInPosition(Track("Far", Category::sfx, MediaType::audio, 1),
                                99); // past the end
    // Both requests are refused before a step is recorded: an id may occur once in a project, and
    // a position past the end is not moved back to it.
    EXPECT_EQ(notifier.undoDepth(), depth);
    EXPECT_EQ(project().tracks().size(), 5);
    expectConsistent();
}

// Names come from the user's files: a placeholder in one reaches the log as it is, never
// filled by a number that follows it in the line.
TEST_F(ProjectNotifierTest, NamesHoldingPlaceholdersReachTheLogUnchanged) {
    const auto take = builder.clip("Take %1 %2");
    const TrackId from = builder.track("Dlg %2", Category::speech, {{take, 500}}).id();
    // If the line were filled by chained arg() calls, the %1 in this name would take the next
    // value, and the message would read FX 500.
    const TrackId to = builder.track("FX %1", Category::others).id();
    load();
    const Track added("New %1 %2", Category::sfx, MediaType::audio, 1);
    struct Case {
        const char* what;
        std::function<void()> edit;
        QString line;
    };
    // Run in order on one project. The last line says 7 because the four session tracks, the two
    // built here and the one added by the second case are all there by then.
    const Case cases[] = {
        {"a recorded movement", [&] { notifier.moveClipToTrack(take->id(), from, to); },
         "Recorded movement: Move \"Take %1 %2\" from \"Dlg %2\" to \"FX %1\" at sample 500"},
        {"an added track", [&] { notifier.addTrackInPosition(added, 1); },
         "Added track \"New %1 %2\" at position 1"},
        {"a track past the end",
         [&] {
             notifier.addTrackInPosition(Track("Far %2", Category::sfx, MediaType::audio, 1), 99);
         },
         "Cannot add track \"Far %2\" at position 99 of 7"},
    };
    for (const Case& c : cases) {
        printed.clear();
        c.edit();
        // Compares the whole list, so an edit that printed a second line would fail too.
        EXPECT_EQ(printed, QStringList{c.line}) << c.what;
    }
}

TEST_F(ProjectNotifierTest, RenameKeepsTheProToolsName) {
    load();
    notifier.updateTrackName(fxTrack, "Effects");
    EXPECT_EQ(track(fxTrack).name(), QStringLiteral("Effects"));
    // A rename changes the displayed name alone. The name Pro Tools knows the track by has to
    // stay, since movements are replayed there under that name.
    EXPECT_EQ(track(fxTrack).proToolsName(), QStringLiteral("FX"));
    EXPECT_EQ(printed.back(), QStringLiteral("Renamed track \"FX\" -> \"Effects\""));

    const size_t depth = notifier.undoDepth();
    // The step is recorded before the track is looked up, so an unknown id still adds one.
    notifier.updateTrackName(TrackId("nope"), "X");
    EXPECT_EQ(notifier.undoDepth(), depth + 1);
}

TEST_F(ProjectNotifierTest, BatchRenameTrimsAndSkipsBlankOrSameNames) {
    load();
    int publications = 0;
    auto sub = notifier.listen([&](const LoadResult<Project>&) { ++publications; });
    printed.clear();
    // Names that all stay as they were are no edit: nothing published, no undo step.
    notifier.renameTracks({{dlgTrack, "   "}, {fxTrack, "FX"}, {musicTrack, " MX "}});
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_EQ(publications, 0);
    EXPECT_EQ(notifier.undoDepth(), 0u);

    // The unknown id is skipped and left out of the count, but does not hold back the valid
    // rename.
    notifier.renameTracks({{dlgTrack, "  Dialogue "}, {TrackId("nope"), "X"}});
    EXPECT_EQ(track(dlgTrack).name(), QStringLiteral("Dialogue"));
    EXPECT_EQ(printed.back(), QStringLiteral("Batch-renamed 1 track(s)"));
}

TEST_F(ProjectNotifierTest, DeleteTracks) {
    load();
    // With no known id among those given there is nothing to delete, so no step is recorded.
    notifier.deleteTracks({TrackId("nope")});
    EXPECT_FALSE(notifier.canUndo());

    notifier.deleteTracks({fxTrack, TrackId("nope"), emptyTrack});
    EXPECT_EQ(trackNames(), (QStringList{"Dlg", "MX"}));
    // The count covers the tracks removed, while the list repeats the ids as they were asked for.
    EXPECT_EQ(
        printed.back(),
        QStringLiteral("Deleted 2 track(s): %1, nope, %2").arg(fxTrack.text(), emptyTrack.text()));
    expectConsistent();
    notifier.undo();
    EXPECT_EQ(trackNames(), (QStringList{"Dlg", "FX", "MX", "Spare"}));
}

TEST_F(ProjectNotifierTest, UpdateTracksCategory) {
    load();
    // The effects track already has this category, so only the dialogue track is changed and named
    // in the printed line.
    notifier.updateTracksCategory({dlgTrack, fxTrack}, Category::sfx);
    EXPECT_EQ(printed.back(), QStringLiteral("Updated track \"Dlg\" category to FX"));
    EXPECT_EQ(track(dlgTrack).category(), Category::sfx);
    const size_t depth = notifier.undoDepth();
    // Nothing differs: reported, so that callers leave the project alone too.
    EXPECT_FALSE(notifier.updateTracksCategory({dlgTrack, fxTrack}, Category::sfx));
    EXPECT_FALSE(notifier.updateTracksCategory({}, Category::music));
    EXPECT_EQ(notifier.undoDepth(), depth);
    // One differing track is enough for the call to count as an edit; the effects track is
    // unchanged here.
    EXPECT_TRUE(notifier.updateTracksCategory({fxTrack, musicTrack}, Category::sfx));
    notifier.undo();

    const struct {
        Category category;
        const char* shortName;
    } names[] = {{Category::speech, "DX"},
                 {Category::music, "MX"},
                 {Category::unknown, "Unknown"},
                 {Category::others, "Others"},
                 {Category::video, "Video"}};
    for (const auto& n : names) {
        notifier.updateTrackCategory(musicTrack, n.category);
        if (n.category != Category::music) {
            EXPECT_EQ(printed.back(),
                      QStringLiteral("Updated track \"MX\" category to ") + n.shortName);
        }
    }
}

TEST_F(ProjectNotifierTest, ClearMovementsResetsProToolsNamesAndHistoryLogs) {
    load();
    notifier.updateTrackName(fxTrack, "Effects");
    notifier.moveClipToTrack(door->id(), fxTrack, emptyTrack);
    // Without an argument the whole log goes, and the displayed names become the Pro Tools names,
    // so Effects takes the place of FX.
    notifier.clearMovements();
    EXPECT_TRUE(notifier.clipMovements().isEmpty());
    EXPECT_EQ(track(fxTrack).proToolsName(), QStringLiteral("Effects"));
    EXPECT_EQ(notifier.undoDepth(), 2u); // not a step of its own

    // Replayed movements never come back through the history.
    notifier.undo();
    EXPECT_TRUE(notifier.clipMovements().isEmpty());
    notifier.redo();
    EXPECT_TRUE(notifier.clipMovements().isEmpty());
}

TEST_F(ProjectNotifierTest, ClearingReplayedMovementsKeepsTheOthersUnderTheNewNames) {
    load();
    notifier.updateTrackName(fxTrack, "Effects");
    notifier.moveClipToTrack(door->id(), fxTrack, emptyTrack);
    notifier.moveClipToTrack(dlg1->id(), dlgTrack, emptyTrack);
    // The records themselves serve to say which movements were replayed, so they are taken before
    // anything is cleared.
    const auto recorded = notifier.clipMovements();
    ASSERT_EQ(recorded.size(), 2);

    // The second was replayed, the first failed: it stays, naming its track as Pro Tools
    // now does.
    notifier.clearMovements({recorded[1]});
    const auto left = notifier.clipMovements();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].clipId, door->id());
    // The door was logged while Pro Tools still called its track FX. Left under that name, a
    // second replay would look for a track that no longer has it.
    EXPECT_EQ(left[0].sourceTrackName, QStringLiteral("Effects"));
    EXPECT_EQ(track(fxTrack).proToolsName(), QStringLiteral("Effects"));

    // The history never brings the replayed one back, and keeps the one that failed.
    for (auto step : {&ProjectNotifier::undo, &ProjectNotifier::redo}) {
        (notifier.*step)();
        ASSERT_EQ(notifier.clipMovements().size(), 1);
        EXPECT_EQ(notifier.clipMovements()[0].clipId, door->id());
    }

    // Nothing replayed: nothing leaves the log.
    notifier.clearMovements(QList<ClipMovement>{});
    EXPECT_EQ(notifier.clipMovements().size(), 1);
}

TEST_F(ProjectNotifierTest, ReconcileTrackNames) {
    load();
    // Other is not a track of the project, and Spare is missing from this list, so the two can be
    // seen to be updated independently.
    notifier.setOriginalTrackNames({"Dlg", "FX", "Other"});
    notifier.updateTrackName(fxTrack, "Effects"); // displayed name differs from Pro Tools'
    notifier.moveClipToTrack(door->id(), fxTrack, emptyTrack);
    notifier.moveClipToTrack(dlg1->id(), dlgTrack, emptyTrack);
    const size_t depth = notifier.undoDepth();

    // The keys are the old Pro Tools names. The effects track is found by FX although it is
    // displayed as Effects, and its displayed name is replaced as well.
    notifier.reconcileTrackNames({{"FX", "FX.1"}, {"Spare", "Spare.1"}});
    // Names are replaced in place. Spare.1 is not added, because Spare was not in the list.
    EXPECT_EQ(notifier.originalTrackNames(), (QStringList{"Dlg", "FX.1", "Other"}));
    EXPECT_EQ(track(fxTrack).name(), QStringLiteral("FX.1"));
    EXPECT_EQ(track(fxTrack).proToolsName(), QStringLiteral("FX.1"));
    EXPECT_EQ(track(dlgTrack).name(), QStringLiteral("Dlg"));
    const auto movements = notifier.clipMovements();
    ASSERT_EQ(movements.size(), 2);
    EXPECT_EQ(movements[0].sourceTrackName, QStringLiteral("FX.1"));
    EXPECT_EQ(movements[0].targetTrackName, QStringLiteral("Spare.1"));
    EXPECT_EQ(movements[1].sourceTrackName, QStringLiteral("Dlg"));
    // The new names come from Pro Tools and are not an edit of the user's, so there is no step to
    // undo.
    EXPECT_EQ(notifier.undoDepth(), depth);

    // The log an undo restores names the tracks as Pro Tools now calls them.
    notifier.undo();
    // This log was stored before the reconcile, when the target was still called Spare, so the
    // renaming must also have reached the history.
    ASSERT_EQ(notifier.clipMovements().size(), 1);
    EXPECT_EQ(notifier.clipMovements().front().targetTrackName, QStringLiteral("Spare.1"));

    notifier.reconcileTrackNames({});
    EXPECT_EQ(notifier.originalTrackNames(), (QStringList{"Dlg", "FX.1", "Other"}));
}

TEST_F(ProjectNotifierTest, UpdateCanEmptyTheMovementLog) {
    load();
    notifier.moveClipToTrack(dlg1->id(), dlgTrack, emptyTrack);
    // Without the second argument this load would keep the movement, which would then refer to a
    // project no longer shown.
    notifier.update({builder.build(), std::nullopt}, MovementLog::clear);
    EXPECT_TRUE(notifier.clipMovements().isEmpty());
}

TEST(SmallProjectNotifiers, FromAafAndShowingOriginal) {
    IsFromAafNotifier fromAaf;
    EXPECT_TRUE(fromAaf.value());
    EXPECT_FALSE(fromAaf.setValue(false));
    EXPECT_FALSE(fromAaf.value());

    ShowingOriginalNotifier showing;
    EXPECT_FALSE(showing.value());
    // toggle() returns the value it has just set, so the first call gives true and the second
    // false.
    EXPECT_TRUE(showing.toggle());
    EXPECT_FALSE(showing.toggle());
    // Leaves the flag true, so that reset() has something to change.
    showing.toggle();
    showing.reset();
    EXPECT_FALSE(showing.value());
}

} // namespace
} // namespace mirelo
