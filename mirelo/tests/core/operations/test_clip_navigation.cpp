#include "core/operations/clip_navigation.h"
#include "sample_spans.h"

#include "core/model/project.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::rate;

// One track of clips given as (start, length) in seconds, in the given order; a negative
// length places a clip that the project's clip map lacks.
struct Lane {
    Project project;
    Track track;
    QStringList names; // by position in the track's list: "c0", "c1", ...

    static Lane of(std::initializer_list<std::pair<double, double>> clips) {
        ProjectFields fields;
        TrackOptions options;
        int index = 0;
        for (const auto& [start, length] : clips) {
            const QString name = QStringLiteral("c%1").arg(index++);
            auto clip =
                std::make_shared<Clip>(QStringLiteral("/a/") + name, name,
                                       Samples(std::max(0.0, length) * rate), MediaType::audio, 1);
            if (length >= 0)
                fields.clips.insert(clip->id(), clip);
            options.clips.append({clip->id(), Samples(start * rate)});
        }
        const Track track(QStringLiteral("Lane"), Category::speech, MediaType::audio, 1, options);
        fields.tracks = {track};
        fields.durationSamples = 600 * rate;
        QStringList names;
        for (int i = 0; i < index; ++i)
            names.append(QStringLiteral("c%1").arg(i));
        return {Project(std::move(fields)), track, names};
    }

    // The name of the clip a jump lands on, "" for none.
    QString jump(double playheadSeconds, JumpDirection direction) const {
        const auto target =
            clipJumpTarget(track, project, Samples(playheadSeconds * rate), rate, direction);
        if (!target)
            return {};
        // Clips are told apart by id: each lane's clips are distinct objects.
        for (qsizetype i = 0; i < track.clips().size(); ++i) {
            if (track.clips().at(i).clipId == target->clipId)
                return names.at(i);
        }
        return QStringLiteral("?");
    }
};

TEST(ClipFlags, SayWhereThePlayheadStandsAmongTheClips) {
    const Lane lane = Lane::of({{10, 5}, {30, 5}});
    const struct {
        double playhead;
        ClipFlags flags;
    } cases[] = {
        {5, {.clipAfter = true, .insideClip = false, .clipBefore = false}},
        {10, {.clipAfter = true, .insideClip = true, .clipBefore = false}}, // exactly at a start
        {12, {.clipAfter = true, .insideClip = true, .clipBefore = true}},
        {15, {.clipAfter = true, .insideClip = false, .clipBefore = true}}, // the end is outside
        {40, {.clipAfter = false, .insideClip = false, .clipBefore = true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipFlagsAt(lane.track, lane.project, Samples(c.playhead * rate)), c.flags)
            << c.playhead << " s";
    const Lane empty = Lane::of({});
    EXPECT_EQ(clipFlagsAt(empty.track, empty.project, 0), ClipFlags{});
    // A clip the map lacks has no length: it never holds the playhead.
    const Lane missing = Lane::of({{10, -1}});
    EXPECT_FALSE(clipFlagsAt(missing.track, missing.project, 10 * rate).insideClip);
}

TEST(ClipJumpTarget, BackwardGoesToTheStartOfTheClipOrTheOneBefore) {
    const Lane lane = Lane::of({{10, 5}, {30, 5}, {50, 5}});
    const struct {
        const char* name;
        double playhead;
        QString target;
    } cases[] = {
        {"half a second into the second clip: the first", 30.5, "c0"},
        {"one and a half seconds in: its own start", 31.5, "c1"},
        {"exactly one second in counts as one second or less", 31, "c0"},
        {"exactly at the first clip's start: that start", 10, "c0"},
        {"in the first clip, nothing before it: its own start", 10.5, "c0"},
        {"in a gap: the last clip that began before", 40, "c1"},
        {"after the last clip: the last", 70, "c2"},
        {"before the first clip: none", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lane.jump(c.playhead, JumpDirection::backward), c.target) << c.name;
}

TEST(ClipJumpTarget, ForwardGoesToTheNextStart) {
    const Lane lane = Lane::of({{10, 5}, {30, 5}});
    EXPECT_EQ(lane.jump(0, JumpDirection::forward), "c0");
    EXPECT_EQ(lane.jump(10, JumpDirection::forward), "c1"); // strictly after
    EXPECT_EQ(lane.jump(30, JumpDirection::forward), "");
}

TEST(ClipJumpTarget, EqualStartsGoToTheFirstInTheTracksOrder) {
    // Out of start order on purpose: the list order decides among equal starts.
    const Lane lane = Lane::of({{20, 2}, {5, 1}, {20, 8}, {5, 3}});
    EXPECT_EQ(lane.jump(0, JumpDirection::forward), "c1");
    EXPECT_EQ(lane.jump(10, JumpDirection::forward), "c0");
    EXPECT_EQ(lane.jump(40, JumpDirection::backward), "c0");
    // 0.5 s into c0 (the first that holds the playhead): the clip before it, c1.
    EXPECT_EQ(lane.jump(20.5, JumpDirection::backward), "c1");
}

} // namespace
} // namespace mirelo
