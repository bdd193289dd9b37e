/*
 * Left and right marks in names, the pairing of mono tracks, clip look-up by position, missing
 * clip metadata and the grouping of tracks under AAF headers are checked here. Three readers of
 * side marks differ in reach: one accepts words and several separators, one only a dot or
 * underscore with a single letter, and one also allows a counter after that short mark. Pairing
 * then works on whole track lists, by name or by a shared pair id, and only within the categories
 * passed in. The track tests build their input with monoTrack and vary its options.
 */
#include "core/operations/aaf_display_items.h"
#include "core/operations/project_utils.h"
#include "core/operations/stereo_side.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::trackNames;

TEST(StereoSideOfName, SuffixPairs) {
    struct Case {
        const char* name;
        std::optional<NameSide> expected;
    };
    // The base is lowercased and trimmed, and the family is the ending in its left spelling
    // whichever side was found. "Boom_Left" and "Boom_RIGHT" thus share base "boom" and family
    // "_left" and differ only in side, which is what lets two halves be matched. A lone "L" has no
    // separator and so no side.
    const Case cases[] = {
        {"Amb L", NameSide{"amb", " l", "left"}},
        {"Amb R  ", NameSide{"amb", " l", "right"}},
        {"Boom_Left", NameSide{"boom", "_left", "left"}},
        {"Boom_RIGHT", NameSide{"boom", "_left", "right"}},
        {"Dx(R)", NameSide{"dx", "(l)", "right"}},
        {"Music .Lt", NameSide{"music", ".lt", "left"}},
        {"FX-r", NameSide{"fx", "-l", "right"}},
        {"Dialog Left", NameSide{"dialog", " left", "left"}},
        {"Crowd-Right", NameSide{"crowd", "-left", "right"}},
        {"Bg.RIGHT", NameSide{"bg", ".left", "right"}},
        {"Room_RT", NameSide{"room", "_lt", "right"}},
        {"VO.l", NameSide{"vo", ".l", "left"}},
        {"Car_R", NameSide{"car", "_l", "right"}},
        {"Mix", std::nullopt},
        {"", std::nullopt},
        {"L", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto side = stereoSideOfName(QString::fromUtf8(c.name));
        // Stops the test when only one of the two holds a value, so the expected value can be
        // dereferenced below.
        ASSERT_EQ(side.has_value(), c.expected.has_value()) << c.name;
        if (!side)
            continue;
        EXPECT_EQ(side->base, c.expected->base) << c.name;
        EXPECT_EQ(side->family, c.expected->family) << c.name;
        EXPECT_EQ(side->side, c.expected->side) << c.name;
    }
}

// The short endings read the same in both string types: a UTF-8 name whose last character is
// not ASCII never ends in one.
TEST(ShortSideSuffix, EndingsInBothStringTypes) {
    struct Case {
        const char* name;
        std::optional<ShortSide> expected;
    };
    // The base may be empty, as in "_L". A space or hyphen as separator, or a whole word such as
    // "Left", is not a short ending.
    const Case cases[] = {
        {"Dialog_L", ShortSide::left}, {"dialog_r", ShortSide::right},
        {"Amb.l", ShortSide::left},    {"Amb.R", ShortSide::right},
        {"_L", ShortSide::left},       {"Amb L", std::nullopt},
        {"Amb-L", std::nullopt},       {"Amb_Left", std::nullopt},
        {"L", std::nullopt},           {"", std::nullopt},
        {"Amb_Ł", std::nullopt},       {"Café_R", ShortSide::right},
    };
    for (const Case& c : cases) {
        // The same literal is read once as raw UTF-8 bytes and once decoded, and both overloads
        // have to agree.
        EXPECT_EQ(shortSideSuffix(std::string_view(c.name)), c.expected) << c.name;
        EXPECT_EQ(shortSideSuffix(QString::fromUtf8(c.name)), c.expected) << c.name;
    }
}

// Clip names carry the mark at the end or before the extractor's counter; the base keeps the
// counter, so "X.L-01" and "X.R-01" share one and "X.L-01" and "X.R-02" do not.
TEST(ShortSideSuffix, MarkBeforeATrailingCounter) {
    struct Case {
        const char* name;
        std::optional<SideMark> expected;
    };
    // A counter is a hyphen with one to three digits at the very end. The mark is cut out and the
    // counter moves up to the base, so "Amb_r-7" becomes "Amb-7" in its original case. Four
    // digits, an underscore or a bare hyphen leave the mark away from the end, and no side is
    // found.
    const Case cases[] = {
        {"stereo-identif-04.L-01", SideMark{ShortSide::left, "stereo-identif-04-01"}},
        {"stereo-identif-04.R-01", SideMark{ShortSide::right, "stereo-identif-04-01"}},
        {"Amb_r-7", SideMark{ShortSide::right, "Amb-7"}},
        {"Amb.L", SideMark{ShortSide::left, "Amb"}},
        {"Amb.L-123", SideMark{ShortSide::left, "Amb-123"}},
        {"Amb.L-1234", std::nullopt},
        {"Amb.L_01", std::nullopt},
        {"Amb.L-", std::nullopt},
        {"Take-01", std::nullopt},
        {"Audio 2.1", std::nullopt},
        {".L-01", SideMark{ShortSide::left, "-01"}},
        {"-01", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sideMarkOf(c.name), c.expected) << c.name;
}

Track monoTrack(const QString& name, Category category, TrackOptions options = {}) {
    return Track(name, category, MediaType::audio, 1, std::move(options));
}

TEST(StereoDisplayTracks, JoinsNamePairsOfTheChosenCategories) {
    const QList<Track> tracks{
        monoTrack("Dlg_L", Category::speech), monoTrack("Dlg_R", Category::speech),
        monoTrack("Mus_L", Category::music), monoTrack("Mus_R", Category::music),
        monoTrack("Orphan_R", Category::speech)};
    const CategorySet speech{Category::speech};

    // The joined row takes the left track's place in the list. The music pair stays apart because
    // its category was not chosen, and Orphan_R has no left track to join.
    const QList<Track> rows = stereoDisplayTracks(tracks, speech);
    EXPECT_EQ(trackNames(rows), (QStringList{"Dlg", "Mus_L", "Mus_R", "Orphan_R"}));
    EXPECT_EQ(rows.front().id(), tracks.front().id()); // the left track stands for the pair
    // The row is shown as "Dlg", but its Pro Tools name still holds the left track's full name.
    EXPECT_EQ(rows.front().proToolsName(), QStringLiteral("Dlg_L"));

    EXPECT_EQ(trackNames(stereoDisplayTracks(tracks, {})), trackNames(tracks));
}

TEST(StereoDisplayTracks, JoinsClassifiedPairsById) {
    // Boom A and Boom B pair by id alone, with channel telling which is the left. That name is
    // kept to the letter, trailing space included.
    const QList<Track> tracks{
        monoTrack("Boom A ", Category::speech,
                  {.channel = QString("left"), .stereoPairId = QString("sp-0-1")}),
        monoTrack("Boom B", Category::speech,
                  {.channel = QString("right"), .stereoPairId = QString("sp-0-1")}),
        // Three tracks with one id are no pair: each shows as it is.
        monoTrack("X", Category::speech,
                  {.channel = QString("right"), .stereoPairId = QString("sp-9")}),
        monoTrack("Y", Category::speech, {.stereoPairId = QString("sp-9")}),
        monoTrack("Z", Category::speech, {.stereoPairId = QString("sp-9")}),
    };
    // An id pair without a side in its names keeps the left name as it is.
    EXPECT_EQ(trackNames(stereoDisplayTracks(tracks, {Category::speech})),
              (QStringList{"Boom A ", "X", "Y", "Z"}));

    const QList<Track> named{
        monoTrack("Amb L", Category::sfx,
                  {.channel = QString("left"), .stereoPairId = QString("p")}),
        monoTrack("Amb R", Category::sfx,
                  {.channel = QString("right"), .stereoPairId = QString("p")}),
    };
    // Here the names do carry sides, so the ending is dropped. The base keeps its capital, unlike
    // the lowercased one that stereoSideOfName gives.
    EXPECT_EQ(trackNames(stereoDisplayTracks(named, {Category::sfx})), QStringList{"Amb"});
}

TEST(StereoGroupIds, FindsThePartner) {
    const QList<Track> tracks{monoTrack("Dlg_L", Category::speech),
                              monoTrack("Dlg_R", Category::speech),
                              monoTrack("Amb", Category::sfx, {.stereoPairId = QString("p")}),
                              monoTrack("Amb 2", Category::sfx, {.stereoPairId = QString("p")}),
                              monoTrack("Solo_L", Category::speech)};
    const CategorySet both{Category::speech, Category::sfx};
    const TrackId dlgL = tracks[0].id(), dlgR = tracks[1].id();

    // The id asked for comes first and its partner second, whichever side it is.
    EXPECT_EQ(stereoGroupIds(dlgR, tracks, both), (QList<TrackId>{dlgR, dlgL}));
    // These two have no side in their names and are matched by pair id.
    EXPECT_EQ(stereoGroupIds(tracks[2].id(), tracks, both),
              (QList<TrackId>{tracks[2].id(), tracks[3].id()}));
    EXPECT_EQ(stereoGroupIds(tracks[4].id(), tracks, both), QList<TrackId>{tracks[4].id()});
    // The pair exists, but speech is not among the chosen categories, so the track stands alone.
    // An id that no track has likewise comes back by itself.
    EXPECT_EQ(stereoGroupIds(dlgL, tracks, {Category::sfx}), QList<TrackId>{dlgL});
    EXPECT_EQ(stereoGroupIds(dlgL, tracks, {}), QList<TrackId>{dlgL});
    EXPECT_EQ(stereoGroupIds(TrackId("nope"), tracks, both), QList<TrackId>{TrackId("nope")});
}

TEST(LastClipIndexStartingAtOrBefore, BinarySearch) {
    // The list must be sorted by start for the search to work. Two clips start at 200 and the
    // later one wins, so 200 and 499 both give 2. The result is -1 before the first start or for
    // an empty list.
    const QList<PlacedClip> clips{
        {ClipId("a"), 100}, {ClipId("b"), 200}, {ClipId("c"), 200}, {ClipId("d"), 500}};
    const struct {
        Samples position;
        qsizetype expected;
    } cases[] = {{0, -1}, {99, -1}, {100, 0}, {150, 0}, {200, 2}, {499, 2}, {500, 3}, {10'000, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(lastClipIndexStartingAtOrBefore(clips, c.position), c.expected) << c.position;
    EXPECT_EQ(lastClipIndexStartingAtOrBefore({}, 0), -1);
}

TEST(MissingMetadataFields, OnlySpeechClipsNeedSceneAndTake) {
    Clip clip(QStringLiteral("/a.wav"), QStringLiteral("A"), 1, MediaType::audio, 1);
    EXPECT_EQ(missingMetadataFields(clip, Category::speech), (QStringList{"scene", "take"}));
    EXPECT_TRUE(missingMetadataFields(clip, Category::music).isEmpty());
    clip.setScene(QStringLiteral("4"));
    // An empty take counts as missing, just like one that was never set.
    clip.setTake(QString(""));
    EXPECT_EQ(missingMetadataFields(clip, Category::speech), QStringList{"take"});
}

// Flattens the items into one line so that a single comparison covers their order, the header
// names and the block numbers. "H:A/0" is a header named A opening block 0, and "T2" is the track
// at index 2.
QString describe(const QList<AafDisplayItem>& items) {
    QStringList parts;
    for (const auto& item : items) {
        if (const auto* header = std::get_if<AafHeaderItem>(&item))
            parts.append(QStringLiteral("H:%1/%2").arg(header->name).arg(header->blockIndex));
        else
            parts.append(QStringLiteral("T%1").arg(std::get<AafTrackItem>(item).index));
    }
    return parts.join(' ');
}

TEST(AafDisplayItems, HeadersOpenBlocks) {
    auto from = [](std::optional<QString> aaf) {
        return monoTrack("t", Category::sfx, {.sourceAafName = std::move(aaf)});
    };
    // A header appears where the source name changes, so tracks 0 and 1 share block 0 and track 2
    // opens block 1.
    const auto abItems = buildAafDisplayItems({from("A"), from("A"), from("B")});
    EXPECT_EQ(describe(abItems), QStringLiteral("H:A/0 T0 T1 H:B/1 T2"));
    EXPECT_TRUE(sameBlock(0, 1, abItems));
    EXPECT_FALSE(sameBlock(1, 2, abItems));

    // The middle track has no source name and opens no header, so it falls in the block above. It
    // still breaks the run: the next "A" gets a second header and block 1, and tracks 0 and 2 are
    // not together.
    const auto gapItems = buildAafDisplayItems({from("A"), from(std::nullopt), from("A")});
    EXPECT_EQ(describe(gapItems), QStringLiteral("H:A/0 T0 T1 H:A/1 T2"));
    EXPECT_FALSE(sameBlock(0, 2, gapItems));

    const auto plain = buildAafDisplayItems({from(std::nullopt), from(std::nullopt)});
    EXPECT_TRUE(sameBlock(0, 1, plain)); // both under no header
    // An index without a track item falls in the last block of the list.
    EXPECT_TRUE(sameBlock(2, 99, abItems));
}

} // namespace
} // namespace mirelo
