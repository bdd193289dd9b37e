/*
 * Checks the value types of the project model: lookups by id and index, copies that replace only
 * named fields, defaults filled in on construction, and the text and JSON forms of a clip
 * movement. Project tests declare clips and tracks on a builder first and call build() last,
 * keeping the ids for the queries that follow. The tests share no state. A failed lookup is
 * expected to return a neutral value, not to throw.
 */
#include "core/model/clip_movement.h"
#include "core/model/project.h"
#include "test_support.h"
#include "core/support/load_result.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::ProjectBuilder;

TEST(ProjectLookups, UnknownIdsGiveNeutralValues) {
    ProjectBuilder builder;
    auto clip = builder.clip("Dlg 1");
    const TrackId firstId = builder.track("Dlg", Category::speech, {{clip, 0}}).id();
    const TrackId secondId = builder.track("Amb", Category::sfx).id();
    const Project project = builder.build();

    EXPECT_EQ(project.getClip(clip->id()), clip);
    EXPECT_EQ(project.getClip(ClipId("nope")), nullptr);
    EXPECT_EQ(project.getNameClip(clip->id()), QStringLiteral("Dlg 1"));
    EXPECT_EQ(project.getNameClip(ClipId("nope")), QString(""));
    EXPECT_EQ(project.getDurationSamplesClipById(clip->id()), 1000);
    EXPECT_EQ(project.getDurationSamplesClipById(ClipId("nope")), 0);

    EXPECT_EQ(project.getTrackById(secondId)->id(), secondId);
    EXPECT_EQ(project.getTrackById(TrackId("nope"))->id(), firstId); // the first, not none
    EXPECT_EQ(project.getTrackById(std::nullopt)->id(), firstId);
    EXPECT_EQ(project.getTrackByIndex(1)->id(), secondId);
    // Unlike the lookup by id, an index past the end has no fallback: with two tracks, 2 is the
    // first index that gives null.
    EXPECT_EQ(project.getTrackByIndex(2), nullptr);

    const Project empty = ProjectBuilder().build();
    // The fallback needs a first track to return, so a caller must still expect null from a
    // project without tracks.
    EXPECT_EQ(empty.getTrackById(firstId), nullptr);
    EXPECT_EQ(empty.getTrackByIndex(0), nullptr);
}

TEST(ProjectCopy, SharesEverythingButWhatChanges) {
    ProjectBuilder builder;
    auto clip = builder.clip("A");
    builder.track("One", Category::music, {{clip, 0}});
    const Project project = builder.build();
    // A list that is given but empty replaces the tracks with nothing, while a field left out is
    // kept.
    const Project copy = project.copyWith({.tracks = QList<Track>{}});
    EXPECT_TRUE(copy.tracks().isEmpty());
    EXPECT_EQ(project.tracks().size(), 1); // the original stays a valid snapshot
    // Comparing pointers shows that the copy shares the Clip object, and that a clip stays in the
    // project when no track places it.
    EXPECT_EQ(copy.getClip(clip->id()), clip);
    EXPECT_EQ(copy.name(), project.name());
    EXPECT_FALSE(copy.metadata());
}

TEST(Track, DefaultsAndCopies) {
    const Track track(
        QStringLiteral("Boom"), Category::speech, MediaType::audio, 1,
        {.channel = QStringLiteral("left"), .sourceAafName = QStringLiteral("a.aaf")});
    EXPECT_EQ(track.proToolsName(), QStringLiteral("Boom"));
    EXPECT_TRUE(track.clips().isEmpty());
    // fromString gives a null UUID for text it cannot parse, so this shows that the generated id
    // is a well-formed UUID.
    EXPECT_FALSE(QUuid::fromString(track.id().text()).isNull());

    const Track renamed = track.copyWith({.name = QStringLiteral("Lav"), .channelCount = 2});
    EXPECT_EQ(renamed.id(), track.id());
    EXPECT_EQ(renamed.name(), QStringLiteral("Lav"));
    EXPECT_EQ(renamed.proToolsName(), QStringLiteral("Boom")); // Pro Tools still knows it so
    EXPECT_EQ(renamed.channelCount(), 2);
    EXPECT_EQ(renamed.channel(), QString("left"));
    // An absent argument keeps the value: the AAF name cannot be cleared by a copy.
    EXPECT_EQ(renamed.copyWith({.sourceAafName = std::nullopt}).sourceAafName(), QString("a.aaf"));

    // Name, category, type and channel count match the first track, yet the id differs: identity
    // is generated, not derived from content.
    const Track other(QStringLiteral("Boom"), Category::speech, MediaType::audio, 1);
    EXPECT_NE(other.id(), track.id());
}

TEST(Clip, DefaultsAndSharedEdits) {
    Clip clip(QStringLiteral("/a.wav"), QStringLiteral("A"), 480, MediaType::audio, 2);
    EXPECT_EQ(clip.customWaveform(), QList<double>(150, 0.0));
    EXPECT_FALSE(clip.scene());
    EXPECT_FALSE(clip.sourceInSamples());
    EXPECT_FALSE(QUuid::fromString(clip.id().text()).isNull());

    // Setters change the clip in place, whereas a track is changed through copyWith. Projects
    // share clips by pointer, so an edit shows in their copies too.
    clip.setScene(QStringLiteral("12"));
    clip.setSubcategory(QStringLiteral("dx-singing"));
    EXPECT_EQ(clip.editableFields(),
              (ClipEditableFields{QString("12"), std::nullopt, QString("dx-singing")}));
}

TEST(Marker, BoundaryByType) {
    EXPECT_FALSE(Marker{}.isBoundary());
    EXPECT_EQ(Marker{}.type, QStringLiteral("CommentMarker"));
    EXPECT_TRUE((Marker{QString(), 0, QStringLiteral("BoundaryMarker")}.isBoundary()));
}

TEST(ClipMovement, TextAndJsonForms) {
    // The start sample does not fit in 32 bits, so narrowing it on the way to either form would
    // show. The 25 milliseconds need padding to "025".
    const ClipMovement movement{ClipId("c1"),  QStringLiteral("Door \"slam\""),
                                TrackId("t1"), QStringLiteral("FX 1"),
                                TrackId("t2"), QStringLiteral("FX 2"),
                                123456789012,  QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 25))};
    EXPECT_EQ(
        movement.toString(),
        QStringLiteral("Move \"Door \"slam\"\" from \"FX 1\" to \"FX 2\" at sample 123456789012"));

    const auto json = movement.toJson();
    std::vector<std::string> keys;
    // Keys are collected in iteration order, so their order is tested too: a map sorted by key
    // would put start_sample before target_track_id and fail.
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"clip_id", "clip_name", "source_track_id",
                                              "source_track_name", "target_track_id",
                                              "target_track_name", "start_sample", "timestamp"}));
    EXPECT_EQ(json["start_sample"].get<std::int64_t>(), 123456789012);
    EXPECT_EQ(json["clip_name"], "Door \"slam\"");
    EXPECT_EQ(json["timestamp"], "2024-03-05T14:07:09.025");
}

TEST(ClipMovement, TimestampDefaultsToNow) {
    // Read before construction, so the default timestamp can be equal or later but not earlier.
    const QDateTime before = QDateTime::currentDateTime();
    const ClipMovement movement{};
    EXPECT_GE(movement.timestamp, before);
    const QString text = QString::fromStdString(movement.toJson()["timestamp"].get<std::string>());
    // The anchors rule out a zone suffix and demand exactly three millisecond digits, even when
    // they are zeros.
    EXPECT_TRUE(
        QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)").match(text).hasMatch())
        << text.toStdString();
}

TEST(LoadResult, States) {
    // Empty means neither a value nor an error, so a failed load does not count as empty.
    EXPECT_TRUE(LoadResult<int>{}.isEmpty());
    EXPECT_FALSE((LoadResult<int>{1, std::nullopt}.isEmpty()));
    EXPECT_FALSE((LoadResult<int>{std::nullopt, QStringLiteral("failed")}.isEmpty()));
}

} // namespace
} // namespace mirelo
