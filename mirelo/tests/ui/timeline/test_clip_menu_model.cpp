// What a right click on a clip opens the clip context menu for, which tracks the move submenu
// offers and what a move asks for, on a small drawn project.
#include "project_sketch.h"
#include "sample_spans.h"

#include "core/state/clip_drag_rules.h"
#include "core/state/visualizer_notifier.h"
#include "ui/timeline/clip_menu_model.h"

#include <gtest/gtest.h>

namespace mirelo::track_row {
namespace {

using testing_support::second;
using Kind = RowCommand::Kind;

// dx: "one" 10–70 s, "two" 100–160 s; fx: "three" 200–230 s; empty; music (two channels):
// "four" 300–330 s; ender: "edge" 40–100 s, ending where "two" starts; a video track.
struct MenuSketch {
    // The project is built in the initialiser rather than the body because it is const-friendly
    // and complete from the start: draw() fills the sketch and the ids on the way, so a test can
    // hold the whole fixture as const.
    MenuSketch() : project(draw()) {}
    // Runs while the struct is still being constructed. It may assign the sketch and the ids only
    // because they are declared before the project and so already exist by then.
    Project draw() {
        dx = sketch.track({.name = "dx"});
        fx = sketch.track({.name = "fx", .category = Category::sfx});
        empty = sketch.track({.name = "empty", .category = Category::sfx});
        music = sketch.track({.name = "music", .channels = 2, .category = Category::music});
        ender = sketch.track({.name = "ender"});
        // A video track with no clips: room alone would let any clip in, so its absence from the
        // targets shows that the media type is what rules it out.
        picture = sketch.track(
            {.name = "picture", .category = Category::video, .mediaType = MediaType::video});
        one = sketch.clip(dx, "one", 10 * second, 60 * second);
        two = sketch.clip(dx, "two", 100 * second, 60 * second);
        three = sketch.clip(fx, "three", 200 * second, 30 * second);
        // The last argument gives the clip two channels, matching its track.
        four = sketch.clip(music, "four", 300 * second, 30 * second, 2);
        sketch.clip(ender, "edge", 40 * second, 60 * second);
        return sketch.build();
    }
    // Searches all tracks for the first placement of the clip, which is enough here because the
    // sketch places each clip once. An unknown id records a test failure and yields an empty
    // placement, so the test runs on rather than crashing.
    PlacedClip placed(const ClipId& clip) const {
        for (const Track& track : project.tracks())
            for (const PlacedClip& p : track.clips())
                if (p.clipId == clip)
                    return p;
        ADD_FAILURE();
        return {};
    }
    testing_support::ProjectSketch sketch;
    TrackId dx, fx, empty, music, ender, picture;
    ClipId one, two, three, four;
    // Must stay the last member: members are initialised in declaration order, and draw() writes
    // to those above. Moved higher, the ids it assigned would be constructed again afterwards.
    Project project;
};

// Keeps the order of the tracks, so the comparisons below check the order of the targets as well
// as which ones are offered.
QStringList names(const QList<Track>& tracks) {
    QStringList result;
    for (const Track& track : tracks)
        result.append(track.name());
    return result;
}

// Looks each name up through the project, since a placement carries only the clip's id. The id
// must belong to the project, as the result is dereferenced directly.
QStringList clipNames(const QList<MenuClip>& clips, const Project& project) {
    QStringList result;
    for (const MenuClip& clip : clips)
        result.append(project.getClip(clip.placed.clipId)->clipName());
    return result;
}

TEST(ClipMenuModel, TheFiveOpeningRules) {
    const MenuSketch s;
    // The range of "two": it starts at 100 s and lasts 60 s, so it ends at 160 s.
    const Samples a = 100 * second;
    const Samples b = 160 * second;
    // In each case, before prepares the selection, clicked and at say where the click lands, and
    // the last two fields are the expected plan. An empty commands list means the selection is
    // left alone.
    const struct {
        const char* label;
        std::function<void(VisualizerNotifier&)> before;
        ClipId clicked;
        Samples at;
        bool playing;
        std::vector<RowCommand> commands;
        QStringList clips;
    } cases[] = {
        {"nothing selected, stopped: the clip's range becomes the time selection",
         [](VisualizerNotifier&) {},
         s.two,
         120 * second,
         false,
         {{Kind::selectTrack}, {Kind::setSelection, a, b}},
         {"two"}},
        {"the same while playing: the range plays",
         [](VisualizerNotifier&) {},
         s.two,
         120 * second,
         true,
         {{Kind::selectTrack}, {Kind::setSelection, a, b}, {Kind::playSelection, a, b}},
         {"two"}},
        {"a time selection over two clips of the row: both",
         [&](VisualizerNotifier& view) { view.setSelection(0, 200 * second, s.dx); },
         s.two,
         120 * second,
         true,
         {},
         {"one", "two"}},
        {"a time selection over the clicked clip alone: it stays as it was",
         [&](VisualizerNotifier& view) { view.setSelection(90 * second, 170 * second, s.dx); },
         s.two,
         120 * second,
         false,
         {},
         {"two"}},
        {"a time selection on another track does not cover the click",
         [&](VisualizerNotifier& view) { view.setSelection(0, 200 * second, s.fx); },
         s.two,
         120 * second,
         false,
         {{Kind::selectTrack}, {Kind::setSelection, a, b}},
         {"two"}},
        {"a clip of a selection over two tracks: the whole selection",
         [&](VisualizerNotifier& view) {
             view.replaceClipSelection(
                 {{s.dx, s.two, 100 * second}, {s.fx, s.three, 200 * second}});
         },
         s.two,
         120 * second,
         false,
         {},
         {"two", "three"}},
        {"a clip outside that selection clears it first",
         [&](VisualizerNotifier& view) {
             // The click at 30 s falls inside "one" (10–70 s), which is not in this selection. The
             // clearing command has to come before the new range is set, and the vector comparison
             // checks that order.
             view.replaceClipSelection(
                 {{s.dx, s.two, 100 * second}, {s.fx, s.three, 200 * second}});
         },
         s.one,
         30 * second,
         false,
         {{Kind::clearClipSelection},
          {Kind::selectTrack},
          {Kind::setSelection, 10 * second, 70 * second}},
         {"one"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh notifier for each case, so that no selection carries over from the one before.
        VisualizerNotifier view;
        c.before(view);
        // The clicked track is fixed to dx, so a clip named in the table has to lie on dx. The
        // plan comes back as data: its commands are compared here, not carried out.
        const ClipMenuOpening opening = planClipMenuOpening(
            {s.dx, s.placed(c.clicked), c.at, c.playing}, view.value(), s.project);
        EXPECT_EQ(opening.commands, c.commands);
        EXPECT_EQ(clipNames(opening.menu.clips, s.project), c.clips);
        EXPECT_EQ(opening.menu.first.placed.clipId, opening.menu.clips.front().placed.clipId);
    }
}

TEST(ClipMenuModel, TargetsAreTheTracksThatCanTakeTheClips) {
    const MenuSketch s;
    // One clip: not its own track, not video, not a non-empty track of another channel count;
    // a clip that ends where it starts does not stand in its way.
    EXPECT_EQ(names(singleClipMenu(s.dx, s.placed(s.two), s.project).targets),
              (QStringList{"fx", "empty", "ender"}));
    // "one" overlaps "edge".
    EXPECT_EQ(names(singleClipMenu(s.dx, s.placed(s.one), s.project).targets),
              (QStringList{"fx", "empty"}));
    // Two channels go only to an empty track.
    EXPECT_EQ(names(singleClipMenu(s.music, s.placed(s.four), s.project).targets),
              (QStringList{"empty"}));

    // A group: every track the whole group fits, its own tracks included, as a group drag.
    const QList<MenuClip> group{{s.dx, s.placed(s.two)}, {s.fx, s.placed(s.three)}};
    // "two" needs 100–160 s and "three" 200–230 s. On ender, "edge" ends at 100 s, so both fit;
    // music already holds a two-channel clip and drops out.
    const ClipMenuContent menu = groupClipMenu(group, s.project);
    EXPECT_EQ(names(menu.targets), (QStringList{"dx", "fx", "empty", "ender"}));
    // Describes the same group in the form the drag rule takes, so the menu's answer can be
    // checked against trackFitsGroup() track by track and the two cannot drift apart.
    QList<GroupMoveClip> moving;
    for (const MenuClip& clip : group)
        moving.append({clip.fromTrackId, clip.placed.timelineStartSamples,
                       s.project.getDurationSamplesClipById(clip.placed.clipId), 1});
    for (const Track& track : s.project.tracks())
        EXPECT_EQ(names(menu.targets).contains(track.name()),
                  track.mediaType() != MediaType::video && trackFitsGroup(track, moving, s.project))
            << track.name().toStdString();
}

TEST(ClipMenuModel, AMoveTakesTheClipsNotOnTheTargetAndSelectsAllThere) {
    const MenuSketch s;
    const QList<MenuClip> group{{s.dx, s.placed(s.two)}, {s.fx, s.placed(s.three)}};
    // The group spans both tracks while the target is fx, so one clip has to travel and the other
    // is already there.
    const auto move = planClipMenuMove(group, s.fx);
    ASSERT_TRUE(move);
    ASSERT_EQ(move->requests.size(), 1);
    EXPECT_EQ(move->requests[0].clipId, s.two);
    EXPECT_EQ(move->requests[0].fromTrackId, s.dx);
    // Both clips are listed under fx with their start times unchanged: a move changes the track,
    // not the position.
    EXPECT_EQ(move->selection,
              (ClipRefSet{{s.fx, s.two, 100 * second}, {s.fx, s.three, 200 * second}}));
    // With the only clip already on the target there is nothing to request, and the result is
    // empty rather than a move without requests.
    EXPECT_FALSE(planClipMenuMove({{s.fx, s.placed(s.three)}}, s.fx));

    EXPECT_EQ(moveSubmenuTitle(1), "Move to track");
    EXPECT_EQ(moveSubmenuTitle(3), "Move 3 clips to track");
}

} // namespace
} // namespace mirelo::track_row
