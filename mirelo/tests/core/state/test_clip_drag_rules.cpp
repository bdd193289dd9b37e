// Which track accepts a dragged clip or group, what a drag carries, and what a drop asks of the
// project, over one small sketched project.
#include "core/state/clip_drag_rules.h"
#include "project_sketch.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::ProjectSketch;

// src (mono): a 0–1000, b 5000–6000; other (mono): f 3000–3500; busy (mono): c 1000–2000,
// d 5500–7000; stereo (two channels): e 9000–9500; empty (stereo, no clips); video; gone (mono):
// a placement whose clip the project lacks at 20000.
struct Sketch {
    // The initialiser runs draw(), which assigns to the other members and returns the finished
    // project, so project can only be built after them.
    Sketch() : project(draw()) {}
    Project draw() {
        src = sketch.track({.name = "src"});
        other = sketch.track({.name = "other"});
        busy = sketch.track({.name = "busy"});
        stereo = sketch.track({.name = "stereo", .channels = 2});
        empty = sketch.track({.name = "empty", .channels = 2});
        video = sketch.track({.name = "video", .mediaType = MediaType::video});
        gone = sketch.track({.name = "gone"});
        a = sketch.clip(src, "a", 0, 1000);
        b = sketch.clip(src, "b", 5000, 1000);
        f = sketch.clip(other, "f", 3000, 500);
        c = sketch.clip(busy, "c", 1000, 1000);
        d = sketch.clip(busy, "d", 5500, 1500);
        e = sketch.clip(stereo, "e", 9000, 500, 2);
        missing = sketch.missingClip(gone, 20000);
        return sketch.build();
    }
    // Dereferences the lookup without a check, so the id must name a track of this project.
    const Track& track(const TrackId& id) const { return *project.getTrackById(id); }
    // Takes the first placement of the clip on that track. A clip that is not there gives a
    // default PlacedClip, not a failure, so a mistyped pair shows up only in later expectations.
    PlacedClip placed(const TrackId& on, const ClipId& clip) const {
        for (const PlacedClip& p : track(on).clips())
            if (p.clipId == clip)
                return p;
        return {};
    }
    // Reads the start from the placement itself, so the ref matches what the project holds now.
    // Stale refs have to be written out by hand.
    SelectedClipRef ref(const TrackId& on, const ClipId& clip) const {
        return {on, clip, placed(on, clip).timelineStartSamples};
    }
    ClipDragData drag(const TrackId& on, const ClipId& clip,
                      const ClipRefSet& selection = {}) const {
        return buildDragData(track(on), placed(on, clip), project, selection);
    }

    ProjectSketch sketch;
    TrackId src, other, busy, stereo, empty, video, gone;
    ClipId a, b, f, c, d, e, missing;
    // Must stay the last member: members are initialised in declaration order, and draw() writes
    // to sketch and to the ids above. Declared earlier, it would make draw() assign to objects not
    // yet constructed.
    Project project;
};

TEST(ClipDragRules, AcceptanceOfSingleAndGroupDrags) {
    const Sketch s;
    // ab lies wholly on src, while af is spread over src and other. That difference decides the
    // two group drops onto src below.
    const ClipRefSet ab{s.ref(s.src, s.a), s.ref(s.src, s.b)};
    const ClipRefSet af{s.ref(s.src, s.a), s.ref(s.other, s.f)};
    // Each refusal has one cause. On stereo, a (0–1000) is far from e (9000), so only the channel
    // count is left to refuse it. On busy, a ends at 1000 where c starts and fits, but b
    // (5000–6000) runs into d at 5500, and that one overlap refuses the whole group ab. With af on
    // src, a is already there and f (3000–3500) fits between a and b.
    const struct {
        const char* name;
        ClipDragData payload;
        TrackId target;
        bool accepted;
    } cases[] = {
        {"a video track refuses", s.drag(s.src, s.a), s.video, false},
        {"the clip's own track refuses", s.drag(s.src, s.a), s.src, false},
        {"a clip the project lacks is refused everywhere", s.drag(s.gone, s.missing), s.empty,
         false},
        {"an empty track takes any channel count", s.drag(s.src, s.a), s.empty, true},
        {"a mono clip onto a non-empty stereo track, far from its clip", s.drag(s.src, s.a),
         s.stereo, false},
        {"a clip ending where one starts only touches it", s.drag(s.src, s.a), s.busy, true},
        {"an overlapping span refuses", s.drag(s.src, s.b), s.busy, false},
        {"a group onto an empty track", s.drag(s.src, s.a, ab), s.empty, true},
        {"a group with one overlapping clip", s.drag(s.src, s.a, ab), s.busy, false},
        {"a group already all on the track", s.drag(s.src, s.b, ab), s.src, false},
        {"a group partly on the track moves the rest", s.drag(s.src, s.a, af), s.src, true},
        {"a group onto a video track", s.drag(s.src, s.a, ab), s.video, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canAcceptDrop(c.payload, s.track(c.target), s.project), c.accepted);
    }
}

TEST(ClipDragRules, PayloadIsTheSelectionOnlyWhenTheGrabbedClipIsInASelectionOfSeveral) {
    const Sketch s;
    const SelectedClipRef fRef = s.ref(s.other, s.f);
    const SelectedClipRef aRef = s.ref(s.src, s.a);
    // The selection's order, not the project's.
    const ClipDragData group = s.drag(s.src, s.a, {fRef, aRef});
    // Both checks are assertions because the lines below dereference items and index into it.
    ASSERT_TRUE(isGroupDrag(group));
    ASSERT_EQ(group.items->size(), 2);
    EXPECT_EQ(group.items->at(0).clipId, s.f);
    EXPECT_EQ(group.items->at(0).fromTrackId, s.other);
    EXPECT_EQ(group.items->at(0).startSample, 3000);
    EXPECT_EQ(group.items->at(0).durationSamples, 500);
    EXPECT_EQ(group.items->at(1).clipId, s.a);

    const struct {
        const char* name;
        ClipRefSet selection;
    } singles[] = {
        {"nothing selected", {}},
        {"only the grabbed clip selected", {aRef}},
        {"a selection of several without the grabbed clip", {fRef, s.ref(s.src, s.b)}},
    };
    for (const auto& c : singles) {
        SCOPED_TRACE(c.name);
        const ClipDragData single = s.drag(s.src, s.a, c.selection);
        EXPECT_FALSE(isGroupDrag(single));
        EXPECT_EQ(single.clipId, s.a);
        EXPECT_EQ(single.fromTrackId, s.src);
        EXPECT_EQ(single.durationSamples, 1000);
    }
    // A payload is still built for a clip the project lacks, with a duration of 0.
    EXPECT_EQ(s.drag(s.gone, s.missing).durationSamples, 0);
}

TEST(ClipDragRules, RefsThatNoLongerNameAPlacementAreSkipped) {
    const Sketch s;
    // A ref has to match in track, clip and start. The second names a at 999 though it sits at 0,
    // and the third names an unknown track, so d and a remain, in the order of the refs and not of
    // the tracks.
    const ClipRefSet refs{
        s.ref(s.busy, s.d), {s.src, s.a, 999}, {TrackId("nowhere"), s.a, 0}, s.ref(s.src, s.a)};
    const QList<SelectedPlacement> placements = refsAsClips(refs, s.project);
    ASSERT_EQ(placements.size(), 2);
    EXPECT_EQ(placements[0].placed.clipId, s.d);
    EXPECT_EQ(placements[1].fromTrackId, s.src);
}

TEST(ClipDragRules, DropPlansAndGhostsCountOnlyClipsThatMove) {
    const Sketch s;
    // a already lies on src and f does not, so a drop on src has just f to move.
    const ClipDragData group = s.drag(s.src, s.a, {s.ref(s.src, s.a), s.ref(s.other, s.f)});
    const DropPlan onSrc = planDrop(group, s.src);
    ASSERT_EQ(onSrc.moves.size(), 1);
    EXPECT_EQ(onSrc.moves[0].clipId, s.f);
    EXPECT_EQ(onSrc.moves[0].fromTrackId, s.other);
    // Every item ends selected on the target, the one that was already there too.
    EXPECT_EQ(onSrc.newSelection, (ClipRefSet{{s.src, s.a, 0}, {s.src, s.f, 3000}}));
    // A span is a start and a duration, not a start and an end: f starts at 3000 and lasts 500.
    EXPECT_EQ(ghostSpans(group, s.src), (QList<std::pair<Samples, Samples>>{{3000, 500}}));
    // Neither clip lies on this track, so both cast a ghost.
    EXPECT_EQ(ghostSpans(group, s.empty).size(), 2);

    const ClipDragData single = s.drag(s.src, s.b);
    const DropPlan alone = planDrop(single, s.empty);
    ASSERT_EQ(alone.moves.size(), 1);
    EXPECT_EQ(alone.moves[0].clipId, s.b);
    EXPECT_FALSE(alone.newSelection); // a single drag leaves the selection alone
    EXPECT_EQ(ghostSpans(single, s.empty), (QList<std::pair<Samples, Samples>>{{5000, 1000}}));
}

} // namespace
} // namespace mirelo
