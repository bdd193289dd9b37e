// The track header's rules as tables: menu targets and counts over stereo groups, the channel
// indicator, the cut name and its tooltip, the strip colour, the new track's place, the batch
// start number, and the renames of folded stereo rows.
#include "core/operations/track_headers.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using C = Category;

// Both optional arguments default to none, so a track made with just an id and a name can pair
// with another only through its name. Cases that need a pair joined by classification pass a side
// and a shared pair id, as p1 does below.
Track audio(const char* id, const char* name, C category = C::speech, int channels = 1,
            std::optional<QString> channel = std::nullopt,
            std::optional<QString> pair = std::nullopt) {
    return Track(
        name, category, MediaType::audio, channels,
        {.id = TrackId(id), .channel = std::move(channel), .stereoPairId = std::move(pair)});
}

// Dialog_L/_R pair by name (speech), a lone music track, Amb L/R (sfx), a video track, and a
// pair joined by classification whose names carry no side.
const QList<Track> tracks{
    audio("dl", "Dialog_L"),
    audio("dr", "Dialog_R"),
    audio("mx", "Score", C::music),
    audio("al", "Amb L", C::sfx),
    audio("ar", "Amb R", C::sfx),
    Track("Picture", C::video, MediaType::video, 0, {.id = TrackId("v")}),
    audio("pl", "Room", C::speech, 1, QString("left"), QString("p1")),
    audio("pr", "Room 2", C::speech, 1, QString("right"), QString("p1")),
};
// Only speech folds. Amb L and Amb R pair by name too, but in sfx they stay two separate tracks,
// which several cases below rely on.
const CategorySet speechStereo{C::speech};

// Keeps the order of the texts, because the expected menu targets depend on the order of the
// selection.
QList<TrackId> ids(const QStringList& texts) {
    QList<TrackId> result;
    for (const QString& text : texts)
        result.append(TrackId(text));
    return result;
}

// The way back from ids to text, so that lists compare in order and a failure prints readable
// names.
QStringList texts(const QList<TrackId>& list) {
    QStringList result;
    for (const TrackId& id : list)
        result.append(id.text());
    return result;
}

// Targets are tracks, the count is rows. For the selection dl, dr, mx the menu acts on three
// tracks but counts 2, since the speech pair is one row. A missing partner is put in right after
// its selected half: dr, mx becomes dr, dl, mx. A selection applies only if it has more than one
// id and contains the clicked track; otherwise the clicked row stands alone.
TEST(TrackHeaderMenu, TargetsAndCountsFollowStereoGroups) {
    const struct {
        const char* label;
        QString track;
        QStringList selected;
        CategorySet stereo;
        QStringList targets;
        int count;
    } cases[] = {
        {"alone, no stereo categories", "dl", {}, {}, {"dl"}, 1},
        {"alone, its partner comes along", "dl", {}, speechStereo, {"dl", "dr"}, 1},
        {"outside the selection: itself", "mx", {"dl", "al"}, speechStereo, {"mx"}, 1},
        {"one selected id is no multi-selection", "mx", {"mx"}, speechStereo, {"mx"}, 1},
        {"three of a selection", "mx", {"mx", "al", "v"}, speechStereo, {"mx", "al", "v"}, 3},
        {"both halves of a pair count once",
         "dl",
         {"dl", "dr", "mx"},
         speechStereo,
         {"dl", "dr", "mx"},
         2},
        {"one half brings the other", "mx", {"dr", "mx"}, speechStereo, {"dr", "dl", "mx"}, 2},
        {"a pair outside the stereo categories counts twice",
         "al",
         {"al", "ar"},
         speechStereo,
         {"al", "ar"},
         2},
        {"a pair joined by classification",
         "pl",
         {"pl", "mx"},
         speechStereo,
         {"pl", "pr", "mx"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TrackId id(c.track);
        EXPECT_EQ(texts(headerMenuTargets(id, ids(c.selected), c.stereo, tracks)), c.targets);
        EXPECT_EQ(headerMenuCount(id, ids(c.selected), c.stereo, tracks), c.count);
    }
    EXPECT_EQ(headerMenuRowCount({}, speechStereo, tracks), 0);
    // dl and dr make one row, pl and pr another through their pair id, and al is a row of its own
    // because sfx is not folded here: 3.
    EXPECT_EQ(headerMenuRowCount(ids({"dl", "dr", "pl", "pr", "al"}), speechStereo, tracks), 3);
    // The video track drops out, and the ids come back as dl, mx, which is their order in the
    // track list, although they were passed the other way round.
    EXPECT_EQ(texts(categoryChangeIds(ids({"v", "mx", "dl"}), tracks)), (QStringList{"dl", "mx"}));
}

// The number is a row count, as headerMenuCount gives it, so a folded pair alone still reads plain
// "Rename". Counts of 0 and 1 share the singular texts, and only the plural rename entry ends in
// an ellipsis.
TEST(TrackHeaderMenu, EntryTexts) {
    const struct {
        int count;
        QString rename;
        QString remove;
    } cases[] = {{0, "Rename", "Delete"},
                 {1, "Rename", "Delete"},
                 {2, "Rename 2 Tracks\u2026", "Delete 2 Tracks"},
                 {3, "Rename 3 Tracks\u2026", "Delete 3 Tracks"}};
    for (const auto& c : cases) {
        EXPECT_EQ(renameEntryText(c.count), c.rename);
        EXPECT_EQ(deleteEntryText(c.count), c.remove);
    }
}

// The channel count decides first. Above two channels there is a badge and the channel text is
// ignored: 8 with "stereo" still reads 7.1. Two channels are stereo whatever the side says. Only a
// one-channel track looks at its channel text, and there the flag chooses between the united and
// the not united label for a side. A text such as "centre" falls back to Mono, and so does a count
// of 0.
TEST(ChannelIndicator, LabelsAndRings) {
    const struct {
        int channels;
        std::optional<QString> channel;
        bool monoToStereo;
        ChannelIndicatorLook look;
    } cases[] = {
        {6, std::nullopt, false, {.badge = true, .label = "5.1"}},
        {8, QString("stereo"), true, {.badge = true, .label = "7.1"}},
        {3, std::nullopt, false, {.badge = true, .label = "3 ch"}},
        {2, std::nullopt, false, {.stereo = true, .label = "Stereo"}},
        {2, QString("left"), false, {.stereo = true, .label = "Stereo"}},
        {1, std::nullopt, true, {.label = "Mono"}},
        {1, QString("left"), true, {.stereo = true, .label = "Stereo \u00B7 united L/R pair"}},
        {1, QString("right"), false, {.label = "Mono \u00B7 L/R pair not united"}},
        {1, QString("stereo"), true, {.stereo = true, .label = "Stereo \u00B7 united L/R pair"}},
        {1, QString("centre"), true, {.label = "Mono"}},
        {0, std::nullopt, false, {.label = "Mono"}},
    };
    // The look is compared whole, so a field that a case leaves out is expected at its default.
    // The channel is spelled out in the message because a case is known only by its inputs.
    for (const auto& c : cases)
        EXPECT_EQ(channelIndicatorLook(c.channels, c.channel, c.monoToStereo), c.look)
            << c.channels << " " << c.channel.value_or("none").toStdString();
}

// A longer name keeps its first 11 characters and gets three dots, so the text shown for "Twelve
// chars" has 14 characters, more than the name itself. The limit is on the name's characters and
// does not count the dots.
TEST(TrackHeaderName, CutAfterElevenCharactersWithTheWholeNameAsTooltip) {
    const struct {
        QString name;
        QString shown;
        std::optional<QString> tooltip;
    } cases[] = {
        {"Dialog", "Dialog", std::nullopt},
        {"Elevenchars", "Elevenchars", std::nullopt},                // 11
        {"Twelve chars", "Twelve char...", QString("Twelve chars")}, // 12: cut, so readable
        {"Thirteen char", "Thirteen ch...", QString("Thirteen char")},
    };
    for (const auto& c : cases) {
        // The shown text is passed on to the tooltip call, since a tooltip is expected only where
        // that text differs from the track's name.
        const QString shown = headerNameText(c.name);
        EXPECT_EQ(shown, c.shown) << c.name.toStdString();
        EXPECT_EQ(headerNameTooltip(shown, c.name), c.tooltip) << c.name.toStdString();
    }
    // The style applies first; the tooltip shows the name as the track has it.
    const QString styled = applyNamingStyle(NamingStyle::uppercase, "dialogue main");
    // The styled name has 13 characters and is cut as well. The second argument must be the
    // unstyled name, or the tooltip would show the style's capitals.
    EXPECT_EQ(headerNameTooltip(headerNameText(styled), "dialogue main"), QString("dialogue main"));
}

// The palette uses a bucket's colour only when all clips agree on it: two fx-foley tags give the
// override, while fx-foley with fx-drones gives the same colour as no clips at all. Video tracks
// get one colour under both styles tried here, even under none, where audio gets 0xFF000000.
TEST(TrackHeaderStrip, ColourPerStyle) {
    CategorySettings categories = CategorySettings::defaults();
    // A colour of its own for this bucket lets the palette cases tell the bucket's colour from the
    // fallback.
    categories.subColorOverride.set("fx-foley", {0xFF123456});
    const std::vector<std::optional<QString>> foley{QString("fx-foley"), QString("fx-foley")};
    const std::vector<std::optional<QString>> mixed{QString("fx-foley"), QString("fx-drones")};
    const struct {
        const char* label;
        ColorStyle style;
        MediaType media;
        std::vector<std::optional<QString>> tags;
        std::uint32_t argb;
    } cases[] = {
        {"default style", ColorStyle::defaultColoryStyle, MediaType::audio, foley, 0xFF2196F3},
        {"palette, one bucket", ColorStyle::colorPalette, MediaType::audio, foley, 0xFF123456},
        {"palette, mixed buckets", ColorStyle::colorPalette, MediaType::audio, mixed, 0xFF3498DB},
        {"palette, no clips", ColorStyle::colorPalette, MediaType::audio, {}, 0xFF3498DB},
        {"none", ColorStyle::none, MediaType::audio, foley, 0xFF000000},
        {"video under none", ColorStyle::none, MediaType::video, {}, 0xFF2E7D32},
        {"video under the palette", ColorStyle::colorPalette, MediaType::video, {}, 0xFF2E7D32},
    };
    // The category is sfx for every case, the video ones included, so the differences come from
    // style, media type and tags alone.
    for (const auto& c : cases)
        EXPECT_EQ(headerStripColor(c.style, c.media, categories, C::sfx, c.tags).argb, c.argb)
            << c.label;
}

// The place is the selected track's index plus one: the video track is at index 5, so the new one
// goes to 6. With no selection, or with an id that is not in the list, it goes to the end, which
// is 8 for these eight tracks.
TEST(TrackDialogs, NewTrackGoesUnderTheFirstSelectedTrack) {
    const struct {
        const char* label;
        std::optional<TrackId> selected;
        qsizetype position;
    } cases[] = {
        {"nothing selected", std::nullopt, 8},
        {"the first track", TrackId("dl"), 1},
        {"the video track", TrackId("v"), 6},
        {"the last track", TrackId("pr"), 8},
        {"a track no longer there", TrackId("gone"), 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addTrackPosition(tracks, c.selected), c.position) << c.label;
    // With an empty list the end is 0, even when an id is still selected.
    EXPECT_EQ(addTrackPosition({}, TrackId("dl")), 0);
}

// A row carries the pair's common name, so dr alone yields "Dialog". The taken names leave out
// both halves of every row being renamed but list all other tracks unfolded, as with Room and Room
// 2. A selected video track gives no row, so its name stays taken.
TEST(TrackDialogs, BatchRowsFoldPairsAndTakeTheOtherTracksNames) {
    const struct {
        const char* label;
        QStringList selected;
        QStringList rows;
        QStringList taken;
    } cases[] = {
        {"a hidden right half stands for its row",
         {"dr", "mx", "v"},
         {"Dialog", "Score"},
         {"Amb L", "Amb R", "Picture", "Room", "Room 2"}},
        {"both halves are one row",
         {"dl", "dr"},
         {"Dialog"},
         {"Score", "Amb L", "Amb R", "Picture", "Room", "Room 2"}},
        {"video alone",
         {"v"},
         {},
         {"Dialog_L", "Dialog_R", "Score", "Amb L", "Amb R", "Picture", "Room", "Room 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QList<Track> rows = batchRenameRows(ids(c.selected), tracks, speechStereo);
        QStringList names;
        for (const Track& row : rows)
            names.append(row.name());
        EXPECT_EQ(names, c.rows);
        // Built from the rows just returned, not from the selection, so the two calls must agree
        // on which tracks a row covers. Rows are compared in order, taken names as a set.
        const QSet<QString> taken = batchTakenNames(rows, tracks, speechStereo);
        EXPECT_EQ(taken, QSet<QString>(c.taken.begin(), c.taken.end()));
    }
}

// Surrounding blanks are ignored, and 0 and negative numbers are kept as typed. The twenty-digit
// number does not fit in 64 bits, so it counts as unreadable and gives 1 instead of a clamped
// value.
TEST(TrackDialogs, StartNumbersThatDoNotReadCountAsOne) {
    const struct {
        const char* text;
        std::int64_t number;
    } cases[] = {
        {"1", 1}, {" 7 ", 7}, {"", 1}, {"x", 1}, {"0", 0}, {"-3", -3}, {"99999999999999999999", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(batchStartNumber(QString::fromLatin1(c.text)), c.number) << c.text;
}

// The typed name is trimmed, then each track gets its own ending back with its own spacing: "Boom
// Right" has two blanks before the side, and so does "Boom 2  Right". A blank name or the row's
// present name gives an empty map, so nothing is renamed.
TEST(TrackDialogs, AFoldedStereoRowRenamesBothTracksKeepingTheirSides) {
    const QList<Track> sided{
        audio("dl", "Dialog_L"),
        audio("dr", "Dialog_R"),
        audio("bl", "Boom Left"),
        audio("br", "Boom  Right"),
        audio("mx", "Score", C::music),
        audio("pl", "Room", C::speech, 1, QString("left"), QString("p1")),
        audio("pr", "Room 2", C::speech, 1, QString("right"), QString("p1")),
    };
    using Renames = QMap<QString, QString>;
    const struct {
        const char* label;
        QString row;
        QString name;
        CategorySet stereo;
        Renames renames;
    } cases[] = {
        {"folded pair", "dl", "Dx", speechStereo, {{"dl", "Dx_L"}, {"dr", "Dx_R"}}},
        {"long suffixes",
         "bl",
         " Boom 2 ",
         speechStereo,
         {{"bl", "Boom 2 Left"}, {"br", "Boom 2  Right"}}},
        {"unchanged", "dl", "Dialog", speechStereo, {}},
        {"empty", "dl", "  ", speechStereo, {}},
        {"not a stereo category: its own track", "dl", "Dx", {}, {{"dl", "Dx"}}},
        {"a lone track", "mx", "Cue", speechStereo, {{"mx", "Cue"}}},
        {"joined without sides: the row's track", "pl", "Booth", speechStereo, {{"pl", "Booth"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Renames got;
        const auto renames = headerRowRenames(TrackId(c.row), c.name, sided, c.stereo);
        // The ids become text keys so that the result compares with the table's plain string map.
        for (auto it = renames.cbegin(); it != renames.cend(); ++it)
            got.insert(it.key().text(), it.value());
        EXPECT_EQ(got, c.renames);
    }
    // The batch form spreads each row's name the same way.
    const auto batch =
        headerRowsRenames({{TrackId("dl"), "A"}, {TrackId("mx"), "Score"}}, sided, speechStereo);
    // A gives two entries, one for each half of the pair. Score is already the name of mx and adds
    // none, so the size is 2 and not 3.
    EXPECT_EQ(batch.size(), 2);
    EXPECT_EQ(batch.value(TrackId("dr")), "A_R");
}

} // namespace
} // namespace mirelo
