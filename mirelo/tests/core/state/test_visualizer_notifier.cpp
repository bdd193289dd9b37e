/*
 * Checks the view state of the visualizer, a value that copyWith derives new values from, and the
 * notifier that publishes a new value when an operation changes it. The value tests compare
 * variants by equality and hash; the notifier tests make short sequences of calls and read value()
 * afterwards. The selection sets compare without regard to order, yet their order has a meaning:
 * the first element is the primary one, and the last track is the anchor from which a shift range
 * extends. Each test builds its own objects, so nothing carries over between tests.
 */
#include "core/state/visualizer_notifier.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirelo {
namespace {

TrackId track(const char* id) {
    return TrackId(QString::fromUtf8(id));
}

// Keeps the order of the names, which matters because the selection tests compare lists element by
// element.
QList<TrackId> ids(std::initializer_list<const char*> names) {
    QList<TrackId> list;
    for (const char* name : names)
        list.append(track(name));
    return list;
}

// The start position is part of the reference, so two refs to one clip with different starts are
// not equal.
SelectedClipRef ref(const char* trackId, const char* clipId, Samples start) {
    return {track(trackId), ClipId(QString::fromUtf8(clipId)), start};
}

TEST(VisualizerUIProperties, DefaultsAndDerivedValues) {
    const VisualizerUIProperties value;
    EXPECT_EQ(value.zoomY(), 0.88);
    EXPECT_FALSE(value.zoomYManual());
    EXPECT_FALSE(value.showMarkers());
    EXPECT_FALSE(value.selectedTrackId());
    EXPECT_FALSE(value.selectedClipId());
    EXPECT_FALSE(value.selectionStart());
    EXPECT_FALSE(value.draggingClipData());

    // Both sets are given with b ahead of a, so a set that sorted its elements would yield the
    // wrong primary track and clip.
    const auto selected =
        value.copyWith({.selectedTrackIds = TrackIdSet{track("b"), track("a")},
                        .selectedClipRefs = ClipRefSet{ref("b", "c2", 10), ref("a", "c1", 0)}});
    EXPECT_EQ(selected.selectedTrackId(), track("b")); // the first added is the primary
    EXPECT_EQ(selected.selectedClipId(), ClipId("c2"));
}

// copyWith keeps what is not given and empties the nullable fields only through their flags.
TEST(VisualizerUIProperties, CopyWithFlagsWinOverGivenValues) {
    const auto drag = std::make_shared<const ClipDragData>();
    // Each group that the flags can clear is filled here, since clearing a field that was already
    // null would prove nothing.
    const auto full =
        VisualizerUIProperties{}.copyWith({.selectedClipRefs = ClipRefSet{ref("a", "c", 0)},
                                           .selectionStart = 5,
                                           .selectionEnd = 9,
                                           .selectionTrackId = track("a"),
                                           .draggingClipData = drag});
    // The three booleans say which groups must be empty afterwards, so each row also checks that
    // its flag leaves the other groups alone.
    struct Case {
        const char* name;
        VisualizerUIChanges changes;
        bool clipsEmpty;
        bool selectionEmpty;
        bool dragEmpty;
    };
    const Case cases[] = {
        {"nothing given keeps all", {}, false, false, false},
        {"clear clip wins over a given set",
         {.selectedClipRefs = ClipRefSet{ref("b", "d", 1)}, .clearSelectedClip = true},
         true,
         false,
         false},
        {"clear selection wins over given bounds",
         {.selectionStart = 1, .selectionTrackId = track("b"), .clearSelection = true},
         false,
         true,
         false},
        {"clear dragging wins over a given drag",
         {.draggingClipData = std::make_shared<const ClipDragData>(), .clearDragging = true},
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        const auto next = full.copyWith(c.changes);
        EXPECT_EQ(next.selectedClipRefs().isEmpty(), c.clipsEmpty) << c.name;
        // A cleared selection has all three fields null. The row that clears it gives no end, so
        // the 9 taken over from full has to go as well.
        EXPECT_EQ(!next.selectionStart() && !next.selectionEnd() && !next.selectionTrackId(),
                  c.selectionEmpty)
            << c.name;
        EXPECT_EQ(!next.draggingClipData(), c.dragEmpty) << c.name;
    }
}

// Values that compare equal must hash equally, so the hash of a selection must not depend on the
// order in which elements were added.
TEST(VisualizerUIProperties, EqualityIgnoresOrderButNotIdentityOfTheDrag) {
    const VisualizerUIProperties base;
    const auto ab =
        base.copyWith({.selectedTrackIds = TrackIdSet{track("a"), track("b")},
                       .selectedClipRefs = ClipRefSet{ref("a", "1", 0), ref("b", "2", 5)}});
    const auto ba =
        base.copyWith({.selectedTrackIds = TrackIdSet{track("b"), track("a")},
                       .selectedClipRefs = ClipRefSet{ref("b", "2", 5), ref("a", "1", 0)}});
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.hash(), ba.hash());

    // Two separate objects with the same content. The drag is compared by pointer, so only the
    // very same object counts as equal.
    const auto drag = std::make_shared<const ClipDragData>();
    const auto sameContent = std::make_shared<const ClipDragData>();
    // NaN is not equal to itself, so two values with this zoom differ even though they were built
    // in the same way.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        VisualizerUIProperties a;
        VisualizerUIProperties b;
        bool equal;
    } cases[] = {
        {"subset", ab, base.copyWith({.selectedTrackIds = TrackIdSet{track("a")}}), false},
        {"same drag object", base.copyWith({.draggingClipData = drag}),
         base.copyWith({.draggingClipData = drag}), true},
        {"equal drag content, other object", base.copyWith({.draggingClipData = drag}),
         base.copyWith({.draggingClipData = sameContent}), false},
        {"NaN zoom", base.copyWith({.zoomY = nan}), base.copyWith({.zoomY = nan}), false},
        {"selection end", base.copyWith({.selectionEnd = 4}), base, false},
        {"zoom 1 and 1.0", base.copyWith({.zoomY = 1}), base.copyWith({.zoomY = 1.0}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Hashes are compared only for equal pairs, as different values are allowed to share a
        // hash.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.name;
        }
    }
}

TEST(SelectedClipRef, ValueSemanticsAndText) {
    const auto a = ref("t1", "c1", 48000);
    auto b = ref("t1", "c1", 48000);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // Changing the start alone is enough to make the refs differ; track and clip are still the
    // same.
    b.timelineStartSamples = 0;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toString(), QStringLiteral("SelectedClipRef(t1, c1, 48000)"));
}

// The zoom is held between 0.5 and 3.0: 5.0 becomes 3.0 and 0.1 becomes 0.5. All rows run on one
// notifier, so their order matters: the flag expected in the last row was raised by the row
// before.
TEST(VisualizerNotifier, ZoomYIsClampedAndTheManualFlagOnlyRises) {
    VisualizerNotifier notifier;
    const struct {
        double value;
        bool manual;
        double zoomY;
        bool manualAfter;
    } steps[] = {
        {5.0, false, 3.0, false},
        {0.1, false, 0.5, false},
        {1.2, true, 1.2, true},
        {2.0, false, 2.0, true}, // a fit after a manual change keeps the flag
    };
    for (const auto& step : steps) {
        notifier.setZoomY(step.value, step.manual);
        EXPECT_EQ(notifier.value().zoomY(), step.zoomY) << step.value;
        EXPECT_EQ(notifier.value().zoomYManual(), step.manualAfter) << step.value;
    }
}

TEST(VisualizerNotifier, TrackSelectionByClickCommandAndShift) {
    // The order of the rows as displayed. It is passed with each range call and decides both which
    // tracks lie between anchor and target and how they are listed.
    const QList<TrackId> rows = ids({"A", "B", "C", "D"});
    struct Step {
        enum { click, command, shift } kind;
        const char* id;
        QList<TrackId> expected;
    };
    // In the first case, shift to C leaves A, B, C with C last, so C is the new anchor. Shift to A
    // then spans C back to A, the same three rows, where an anchor fixed at A would leave A alone.
    // In the command case, removing B leaves D as the anchor, so shift to B selects B to D.
    const struct {
        const char* name;
        QList<Step> steps;
    } cases[] = {
        {"shift from A to C, then to A again keeps the range (anchor C)",
         {{Step::click, "A", ids({"A"})},
          {Step::shift, "C", ids({"A", "B", "C"})},
          {Step::shift, "A", ids({"A", "B", "C"})}}},
        {"shift upwards lists in row order",
         {{Step::click, "D", ids({"D"})}, {Step::shift, "B", ids({"B", "C", "D"})}}},
        {"command adds at the end and removes",
         {{Step::click, "B", ids({"B"})},
          {Step::command, "D", ids({"B", "D"})},
          {Step::command, "B", ids({"D"})},
          {Step::shift, "B", ids({"B", "C", "D"})}}},
        {"shift with nothing selected selects the track alone", {{Step::shift, "C", ids({"C"})}}},
        {"shift while the anchor is no longer a row",
         {{Step::click, "gone", ids({"gone"})}, {Step::shift, "B", ids({"B"})}}},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty selection, while the steps within a case build on each
        // other.
        VisualizerNotifier notifier;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::click:
                notifier.setSelectedTrackId(track(step.id));
                break;
            case Step::command:
                notifier.toggleTrackSelection(track(step.id));
                break;
            case Step::shift:
                // If the selection is empty or its last track is missing from rows, no range can
                // be formed and the given track is selected alone.
                notifier.selectTrackRange(track(step.id), rows);
                break;
            }
            // Order matters here: the first is the primary track, the last the anchor.
            EXPECT_EQ(notifier.value().selectedTrackIds().elements(), step.expected)
                << c.name << " at " << step.id;
        }
    }
}

TEST(VisualizerNotifier, ClipRefsToggleByValue) {
    VisualizerNotifier notifier;
    notifier.selectClipRef(ref("t", "c1", 0));
    notifier.toggleClipRef(ref("t", "c2", 0));
    EXPECT_EQ(notifier.value().selectedClipRefs().size(), 2);
    notifier.toggleClipRef(ref("t", "c1", 0)); // an equal, other object
    ASSERT_EQ(notifier.value().selectedClipRefs().size(), 1);
    // With c1 removed, c2 has moved to the front and is now the primary clip.
    EXPECT_EQ(notifier.value().selectedClipId(), ClipId("c2"));
    // The new set replaces the old one completely and keeps its own order, so c3 becomes the
    // primary clip.
    notifier.replaceClipSelection(ClipRefSet{ref("u", "c3", 7), ref("u", "c4", 9)});
    EXPECT_EQ(notifier.value().selectedClipId(), ClipId("c3"));
    notifier.clearClipSelection();
    EXPECT_FALSE(notifier.value().selectedClipId());
}

TEST(VisualizerNotifier, TimeSelectionAndProjectScopedClear) {
    VisualizerNotifier notifier;
    // The bounds are given backwards, as in a drag from right to left, and are stored with the
    // smaller one as the start.
    notifier.setSelection(900, 100, track("t"));
    EXPECT_EQ(notifier.value().selectionStart(), 100);
    EXPECT_EQ(notifier.value().selectionEnd(), 900);
    notifier.setSelection(5, 6, std::nullopt); // a null track keeps the previous one
    EXPECT_EQ(notifier.value().selectionTrackId(), track("t"));

    // Every property is set away from its default first, so that the checks below can tell what
    // was cleared from what was kept.
    notifier.setZoomY(2.0, true);
    notifier.toggleMarkers();
    notifier.setSelectedTrackId(track("t"));
    notifier.selectClipRef(ref("t", "c", 0));
    notifier.setDraggingClip(std::make_shared<const ClipDragData>());
    // Drops what refers to tracks, clips or times of a project. Zoom, its manual flag and the
    // markers are view settings and survive.
    notifier.clearProjectScopedSelection();
    const auto& value = notifier.value();
    EXPECT_TRUE(value.selectedTrackIds().isEmpty());
    EXPECT_TRUE(value.selectedClipRefs().isEmpty());
    // This tests whether the values are present, not what they are, so a start of 0 would still
    // count as set.
    EXPECT_FALSE(value.selectionStart() || value.selectionEnd() || value.selectionTrackId());
    EXPECT_FALSE(value.draggingClipData());
    EXPECT_EQ(value.zoomY(), 2.0);
    EXPECT_TRUE(value.zoomYManual());
    EXPECT_TRUE(value.showMarkers());
}

TEST(VisualizerNotifier, ScrollToTrackReachesTheNewestScreen) {
    VisualizerNotifier notifier;
    notifier.scrollToTrack(3); // no screen yet: nothing happens
    QList<int> first;
    QList<int> second;
    notifier.setOnScrollToTrack([&](int index) { first.append(index); });
    notifier.scrollToTrack(1);
    notifier.setOnScrollToTrack([&](int index) { second.append(index); });
    notifier.scrollToTrack(2);
    // The early call with 3 was dropped, not held back for the first callback. The call with 2 is
    // missing here because setting a second callback replaces the first instead of adding to it.
    EXPECT_EQ(first, QList<int>{1});
    EXPECT_EQ(second, QList<int>{2});
}

TEST(VisualizerNotifier, EveryChangeIsPublishedAsANewValue) {
    VisualizerNotifier notifier;
    int told = 0;
    const Subscription subscription =
        notifier.listen([&](const VisualizerUIProperties&) { ++told; });
    // Copied before the change. If the notifier altered the set in place, through storage shared
    // with this copy, the track would show up here too.
    const TrackIdSet before = notifier.value().selectedTrackIds();
    notifier.toggleTrackSelection(track("a"));
    // One operation gives exactly one call, and listening alone gives none.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(before.isEmpty()); // the earlier set was not changed in place
}

} // namespace
} // namespace mirelo
