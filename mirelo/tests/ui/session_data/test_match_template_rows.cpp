// The match column's derivations as tables: which rows the tracks give (stereo pairs folded only
// in a stereo category), where a row is routed, how clicks build the selection, the colour of a
// template track, the bulk menu's heading and the category a routing implies.
#include "session_data_test_support.h"
#include "ui/session_data/match_template_rows.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::matchSettings;
using testing_support::projectOf;
using testing_support::TrackSketch;

// The three texts of a row these tables compare. An EffectiveTrack holds more, such as its group
// and template track, which have a test of their own below.
struct RowView {
    QString key, name, routingKey;
    friend bool operator==(const RowView&, const RowView&) = default;
    // Lets gtest print a row that differs in readable form, such as "t-Amb_L|Amb|Amb", instead of
    // raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const RowView& row) {
        return out << row.key.toStdString() << '|' << row.name.toStdString() << '|'
                   << row.routingKey.toStdString();
    }
};

// The tables compare whole row lists, so a row too many, a missing one or a changed order fails as
// surely as a wrong name.
TEST(MatchTemplateRows, EffectiveTracksFoldStereoPairsOnlyInStereoCategories) {
    const Category fx = Category::sfx;     // a stereo category in these settings
    const Category dia = Category::speech; // not one
    // Expected rows read key, shown name, routing key. The pair Amb_L and Amb_R in effects gives
    // "t-Amb_L", "Amb", "Amb": the key comes from the left track, the other two from the stem. In
    // speech each side keeps its own key and its own routing name, and the title casing lowers the
    // suffix to "_l".
    struct Case {
        const char* label;
        std::vector<TrackSketch> tracks;
        std::vector<RowView> rows;
    };
    // Shown names are in the settings' title casing; routing keys keep the tracks' own names.
    const Case cases[] = {
        {"a left and right pair is one row named after its stem",
         {{"Amb_L", fx}, {"Amb_R", fx}},
         {{"t-Amb_L", "Amb", "Amb"}}},
        {"outside a stereo category both keep their rows",
         {{"Amb_L", dia}, {"Amb_R", dia}},
         {{"t-Amb_L", "Amb_l", "Amb_L"}, {"t-Amb_R", "Amb_r", "Amb_R"}}},
        {"a right track alone keeps its row under its Pro Tools name",
         {{"Amb_R", fx, {}, std::nullopt, QStringLiteral("Amb_R.1")}},
         {{"t-Amb_R", "Amb_r", "Amb_R.1"}}},
        {"suffixes are compared without case",
         {{"amb.L", fx}, {"AMB.r", fx}},
         {{"t-amb.L", "Amb", "amb"}}},
        {"an underscore side does not pair with a dot side",
         {{"Amb_L", fx}, {"Amb.R", fx}},
         {{"t-Amb_L", "Amb_l", "Amb_L"}, {"t-Amb.R", "Amb.r", "Amb.R"}}},
        {"a right partner of another category folds into the left row and keeps its own",
         {{"Amb_L", fx}, {"Amb_R", dia}},
         {{"t-Amb_L", "Amb", "Amb"}, {"t-Amb_R", "Amb_r", "Amb_R"}}},
        {"video tracks get no row",
         {{"Picture", Category::video, {}, std::nullopt, std::nullopt, MediaType::video},
          {"Dia 1", dia}},
         {{"t-Dia 1", "Dia 1", "Dia 1"}}},
        {"no audio track, no row",
         {{"Picture", Category::video, {}, std::nullopt, std::nullopt, MediaType::video}},
         {}},
    };
    const ImportSettings settings = matchSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Held in a local because effectiveTracks takes the project by pointer; the project has to
        // outlive the call.
        const Project project = projectOf(c.tracks);
        std::vector<RowView> rows;
        for (const EffectiveTrack& row : effectiveTracks(&project, settings))
            rows.push_back({row.key, row.name, row.routingKey});
        EXPECT_EQ(rows, c.rows);
    }
    // No project at all is allowed and gives no rows.
    EXPECT_TRUE(effectiveTracks(nullptr, settings).empty());
}

// Shown names pass through the naming style and routing keys do not. Were a route stored under the
// shown name, a change of style would lose it: "room tone" would have to be found as "ROOM TONE".
TEST(MatchTemplateRows, RowsShowTheNamesTheTimelineShowsAndRouteByTheTracksOwn) {
    const Project project = projectOf({{"UI / beeps / tones", Category::speech},
                                       {"room tone_L", Category::sfx},
                                       {"room tone_R", Category::sfx}});
    struct Case {
        const char* label;
        NamingStyle style;
        std::vector<RowView> rows;
    };
    // The two cases differ in the middle column alone; keys and routing keys are the same under
    // both styles.
    const Case cases[] = {
        {"title casing",
         NamingStyle::titleCasing,
         {{"t-UI / beeps / tones", "Ui / Beeps / Tones", "UI / beeps / tones"},
          {"t-room tone_L", "Room Tone", "room tone"}}},
        {"upper case",
         NamingStyle::uppercase,
         {{"t-UI / beeps / tones", "UI / BEEPS / TONES", "UI / beeps / tones"},
          {"t-room tone_L", "ROOM TONE", "room tone"}}},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh settings, so no style carries over to the next.
        ImportSettings settings = matchSettings();
        settings.namingStyle = c.style;
        SCOPED_TRACE(c.label);
        std::vector<RowView> rows;
        for (const EffectiveTrack& row : effectiveTracks(&project, settings))
            rows.push_back({row.key, row.name, row.routingKey});
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(MatchTemplateRows, APairTakesItsTemplateTrackFromBothSidesClips) {
    const ImportSettings settings = matchSettings();
    // Builds a pair from the sub-tracks of each side's clips and returns the template track of the
    // folded row. A std::nullopt in a list is a clip without a sub-track, not a missing clip.
    const auto templateOf = [&](std::vector<std::optional<QString>> left,
                                std::vector<std::optional<QString>> right) {
        // Only the left track is given an AAF here, so the group checked below can come from no
        // other place.
        const Project project =
            projectOf({{"Steps_L", Category::sfx, std::move(left), QStringLiteral("Reel A.aaf")},
                       {"Steps_R", Category::sfx, std::move(right)}});
        const auto rows = effectiveTracks(&project, settings);
        // A wrong count is reported here, and at(0) then throws on an empty list instead of
        // reading past its end.
        EXPECT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.at(0).group, QStringLiteral("Reel A.aaf")) << "the left track's AAF";
        return rows.at(0).templateTrack;
    };
    // Both sides' clips lead to FOLEY, so the row takes it. With one side's clip unnamed, as in
    // the next check, the row falls back to FX, the template track of effects.
    EXPECT_EQ(templateOf({QStringLiteral("fx-foley")}, {QStringLiteral("fx-foley")}),
              QStringLiteral("FOLEY"));
    EXPECT_EQ(templateOf({QStringLiteral("fx-foley")}, {std::nullopt}), QStringLiteral("FX"))
        << "the sides disagree: the category's track";
}

// The candidate is the stored route if there is one, else the template track. Import mode then
// looks it up in the list: MX against a list of just DIA becomes a new track, while MX with no
// list yet stays MX.
TEST(MatchTemplateRows, ResolvingTheDestination) {
    using List = std::optional<std::vector<TemplateTrack>>;
    const List loaded = std::vector<TemplateTrack>{{QStringLiteral("DIA"), {}}};
    // Loaded but without tracks, which is not the same as the std::nullopt used below for a list
    // still loading.
    const List empty = std::vector<TemplateTrack>{};
    const std::optional<QString> none;
    // Makes an engaged optional even from "", so that a stored empty route can be told from
    // `none`, where nothing is stored.
    const auto text = [](const char* value) { return std::optional<QString>(value); };
    struct Case {
        const char* label;
        std::optional<QString> stored;
        std::optional<QString> templateTrack;
        MatchMode mode;
        List list;
        std::optional<QString> destination;
    };
    const Case cases[] = {
        {"a stored empty route is a new track", text(""), text("DIA"), MatchMode::import, loaded,
         none},
        {"a stored route wins over the template track", text("DIA"), text("MX"), MatchMode::import,
         loaded, text("DIA")},
        {"without a route the template track", none, text("DIA"), MatchMode::import, loaded,
         text("DIA")},
        {"neither: a new track", none, none, MatchMode::import, loaded, none},
        {"import mode: a name the list lacks is a new track", text("MX"), none, MatchMode::import,
         loaded, none},
        {"import mode: an empty list holds nothing", none, text("DIA"), MatchMode::import, empty,
         none},
        {"import mode while loading: the candidate stands", text("MX"), none, MatchMode::import,
         std::nullopt, text("MX")},
        {"organise mode: the candidate stands", text("MX"), none, MatchMode::organize, empty,
         text("MX")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(resolveDestination(c.stored, c.templateTrack, c.mode, c.list), c.destination);
    }
}

// Selected keys stand in the order they were added, and the comparison respects that: Shift
// upwards from r4 to r2 gives r4, r2, r3.
TEST(MatchTemplateRows, SelectionFollowsShiftCommandAndTheAnchor) {
    const QStringList keys{"r1", "r2", "r3", "r4", "r5", "r6"};
    using M = RowSelection::Modifiers;
    const M plain{}, shift{.shift = true}, command{.command = true};
    // One click and the state expected right after it, not just at the end of the case.
    struct Click {
        const char* key;
        M modifiers;
        QStringList selected;
        const char* anchor;
    };
    struct Case {
        const char* label;
        std::vector<Click> clicks;
    };
    // The Command case in steps: r2 is selected, then r4 joins. Command on r2 takes it out, yet
    // leaves the anchor there. Shift on r6 therefore covers r2 to r6, and r2, r3, r5 and r6 are
    // added behind r4, which was still selected.
    const Case cases[] = {
        {"Shift without an anchor is a plain click", {{"r3", shift, {"r3"}, "r3"}}},
        {"a plain click selects one row",
         {{"r2", plain, {"r2"}, "r2"}, {"r4", plain, {"r4"}, "r4"}}},
        {"Shift adds the range from the anchor and keeps it",
         {{"r2", plain, {"r2"}, "r2"},
          {"r5", shift, {"r2", "r3", "r4", "r5"}, "r2"},
          {"r3", shift, {"r2", "r3", "r4", "r5"}, "r2"}}},
        {"Shift upwards adds the range too",
         {{"r4", plain, {"r4"}, "r4"}, {"r2", shift, {"r4", "r2", "r3"}, "r4"}}},
        {"Command toggles a row and moves the anchor",
         {{"r2", plain, {"r2"}, "r2"},
          {"r4", command, {"r2", "r4"}, "r4"},
          {"r2", command, {"r4"}, "r2"},
          {"r6", shift, {"r4", "r2", "r3", "r5", "r6"}, "r2"}}},
        {"a Shift-click on a key that has gone adds nothing",
         {{"r2", plain, {"r2"}, "r2"}, {"gone", shift, {"r2"}, "r2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One selection for all the clicks of a case, since each click builds on the keys and the
        // anchor the earlier ones left.
        RowSelection selection;
        for (const Click& click : c.clicks) {
            SCOPED_TRACE(click.key);
            // The row keys are handed over in display order with each click; a Shift range is cut
            // out of this list, so its order decides what lies between two rows.
            selection.click(QString::fromUtf8(click.key), keys, click.modifiers);
            EXPECT_EQ(selection.keys(), click.selected);
            // A null anchor in the table would stand for no anchor at all.
            EXPECT_EQ(selection.anchor(),
                      click.anchor ? std::optional<QString>(click.anchor) : std::nullopt);
        }
    }
}

TEST(MatchTemplateRows, TemplateTrackColoursAndTheBulkHeading) {
    struct Case {
        const char* text;
        std::uint32_t argb;
    };
    const Case colours[] = {
        {"#FF0000", 0xFFFF0000},  // six digits: opaque
        {"80FF0000", 0x80FF0000}, // eight: as written, about half alpha
        {"", 0xFF888888},         // none: grey
        {"F00", 0x00000F00},      // three digits: as written, so fully transparent
        {"#zz1122", 0xFF888888},  // not hex: grey
        {"##00ff00", 0xFF00FF00}, // every "#" goes
    };
    for (const Case& c : colours) {
        SCOPED_TRACE(c.text);
        // Compared as one 32-bit number with alpha in the top byte. "##00ff00" loses both signs,
        // leaves six digits and gets FF in front: 0xFF00FF00.
        EXPECT_EQ(templateTrackColour(QString::fromUtf8(c.text)).argb, c.argb);
    }
    // One is the only count here with the singular.
    EXPECT_EQ(bulkAssignHeading(1), "Assign 1 track to:");
    EXPECT_EQ(bulkAssignHeading(2), "Assign 2 tracks to:");
    EXPECT_EQ(bulkAssignHeading(3), "Assign 3 tracks to:");
}

// A category change is expected only when three things hold: the routing key finds a track, the
// choice is some category's template track, and the track does not lead there already. The cases
// drop these one at a time.
TEST(MatchTemplateRows, TheCategoryARoutingImplies) {
    const ImportSettings settings = matchSettings();
    const Project project =
        projectOf({{"Dia 1", Category::speech},
                   {"Score", Category::music},
                   {"Dia 2", Category::speech, {}, std::nullopt, QStringLiteral("Dia 2.1")}});
    using Change = std::optional<std::pair<TrackId, Category>>;
    // Names the expected track by the id the project sketch gives it. A std::nullopt in place of
    // the pair means that the routing leaves the category alone.
    const auto to = [](const char* track, Category category) {
        return Change(std::pair(testing_support::trackIdOf(track), category));
    };
    struct Case {
        const char* label;
        const char* routingKey;
        std::optional<QString> choice;
        Change change;
    };
    const Case cases[] = {
        {"music's template track moves a speech track to music", "Dia 1", QStringLiteral("MX"),
         to("Dia 1", Category::music)},
        {"a Pro Tools name finds its track", "Dia 2.1", QStringLiteral("MX"),
         to("Dia 2", Category::music)},
        {"a track already of that category stays", "Score", QStringLiteral("MX"), std::nullopt},
        {"a new track changes nothing", "Dia 1", std::nullopt, std::nullopt},
        {"the empty text changes nothing", "Dia 1", QString(), std::nullopt},
        {"a template track no category chose", "Dia 1", QStringLiteral("FOLEY"), std::nullopt},
        {"no track of that name", "Amb", QStringLiteral("MX"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The project is const here: the function only works out the change, and carrying it out
        // is left to the caller.
        EXPECT_EQ(categoryChangeForRouting(&project, settings.categorySettings,
                                           QString::fromUtf8(c.routingKey), c.choice),
                  c.change);
    }
    // A speech track whose own clips already lead to music's template track stays speech.
    ImportSettings singing = settings;
    // With this override a clip of the sub-track "dx-singing" goes to MX while its track stays in
    // speech.
    singing.categorySettings.subTrackOverride.set(QStringLiteral("dx-singing"),
                                                  QStringLiteral("MX"));
    const Project sung = projectOf({{"Song", Category::speech, {QStringLiteral("dx-singing")}}});
    EXPECT_EQ(categoryChangeForRouting(&sung, singing.categorySettings, QStringLiteral("Song"),
                                       QStringLiteral("MX")),
              std::nullopt);
    // The same project without the override: Song no longer reaches MX as a speech track, so now
    // it has to move to music. This shows that the override alone held it back above.
    EXPECT_EQ(categoryChangeForRouting(&sung, settings.categorySettings, QStringLiteral("Song"),
                                       QStringLiteral("MX")),
              to("Song", Category::music));
    // Without a project there is no track to find and so no change.
    EXPECT_EQ(categoryChangeForRouting(nullptr, settings.categorySettings, QStringLiteral("Dia 1"),
                                       QStringLiteral("MX")),
              std::nullopt);
}

} // namespace
} // namespace mirelo
