// The categories and template page: the colour and naming rules as tables, then the page in
// the settings dialog over a temporary support folder (category rows, palette, rename dialog,
// reordering, clearing the template, the template track picker), with screenshots for review
// in ui-review/settings-categories-*.png.
#include "macos_standins.h"
#include "visualize_page_support.h"

#include "core/model/subcategory_catalog.h"
#include "core/operations/color_mapping.h"
#include "ui/settings/category_colors.h"
#include "ui/settings/category_row.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/sub_bucket_list.h"
#include "ui/settings/template_track_picker.h"
#include "ui/settings/visualize_page.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "standin.h"
#include "standin_session.h"

namespace mirelo {
namespace {

using Tracks = std::vector<TemplateTrack>;

// The "#" signs go first, so "" and "#" both end with no digits and give unreadableTrackColor, as
// "xyz" does. Alpha is filled in for six digits; "ABC" keeps an alpha of zero.
TEST(CategoryColors, TemplateTrackColourTextsReadAsHex) {
    const struct {
        const char* text;
        std::uint32_t argb;
    } cases[] = {
        {"#1A2B3C", 0xFF1A2B3C},   // six digits: opaque
        {"801A2B3C", 0x801A2B3C},  // eight digits: ARGB as written
        {"##1a2b3c", 0xFF1A2B3C},  // every "#" goes, case does not matter
        {"1FF1A2B3C", 0xFF1A2B3C}, // more digits: the low 32 bits
        {"ABC", 0x00000ABC},       // fewer: ARGB of the value
        {"xyz", unreadableTrackColor}, {"", unreadableTrackColor}, {"#", unreadableTrackColor},
    };
    // The text itself is the failure message, so a failing case can be told from its neighbours.
    for (const auto& c : cases)
        EXPECT_EQ(ptColorFromHex(QString::fromLatin1(c.text)).argb, c.argb) << c.text;
}

// The lookup goes from an ARGB value back to a palette cell. Cells are numbered from 1 while the
// table is indexed from 0, so ordered[7] is cell 1_8. The "none" value and a colour outside the
// table have no cell and give nullopt instead of a nearest match.
TEST(CategoryColors, OnlyPaletteCellsGiveAProToolsColour) {
    const auto& ordered = orderedColors();
    const struct {
        const char* label;
        std::uint32_t argb;
        std::optional<ProToolsColor> cell;
    } cases[] = {
        {"first cell", ordered.front().first, ProToolsColor{1, 1}},
        {"cell 1_8", ordered[7].first, ProToolsColor{1, 8}},
        {"last cell", ordered.back().first, ProToolsColor{3, 23}},
        // The default colour is the value of cell 3_21, so it names that cell.
        {"default", defaultColorValue(), ProToolsColor{3, 21}},
        {"none", noneColorValue(), std::nullopt},
        {"outside the table", 0xFF123456, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proToolsColorForValue(c.argb), c.cell) << c.label;
}

// An entry with an empty colour text is passed over: the first "Dialog" has none, so the second
// one's "#102030" is the answer. Text that is present but unreadable is different: "zz" gives
// unreadableTrackColor, not nullopt. An absent cache, an empty name and an unknown name all give
// nullopt.
TEST(CategoryColors, ACachedTrackGivesItsColourByName) {
    const Tracks cached{{"Dialog", ""}, {"Dialog", "#102030"}, {"Music", "zz"}, {"FX", "80FF0000"}};
    const struct {
        const char* label;
        std::optional<Tracks> tracks;
        const char* name;
        std::optional<std::uint32_t> argb;
    } cases[] = {
        {"no cache", std::nullopt, "Dialog", std::nullopt},
        {"empty name", cached, "", std::nullopt},
        {"first with a colour", cached, "Dialog", 0xFF102030},
        {"unreadable colour", cached, "Music", unreadableTrackColor},
        {"eight digits", cached, "FX", 0x80FF0000},
        {"not cached", cached, "Ambience", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto colour = trackColorForName(c.tracks, QString::fromLatin1(c.name));
        // Only the argb number is compared, so the optional colour is turned into an optional
        // number, with nullopt standing for no colour.
        EXPECT_EQ(colour ? std::optional(colour->argb) : std::nullopt, c.argb) << c.label;
    }
}

// The limit counts the characters kept, not the length shown. A name of 14 passes whole; one of 15
// loses its last character and gains the ellipsis, so it still shows 15 characters.
TEST(CategoryColors, TheTrackButtonCutsNamesAfterFourteenCharacters) {
    const struct {
        std::optional<QString> track;
        QString text;
    } cases[] = {
        {std::nullopt, "Select track"},
        {"Dialog", "Dialog"},
        {"Exactly14Chars", "Exactly14Chars"},
        {"Fifteen15Chars!", "Fifteen15Chars\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackButtonText(c.track), c.text) << c.text.toStdString();
}

// The endings are removed wherever they stand in the file name, which is why "Show.ptx backup.ptx"
// becomes "Show backup". ".ptxt" has to go before ".ptx": the other way round, "Film.ptxt" would
// end up as "Filmt". No path gives no name.
TEST(CategoryColors, TheTemplateNameDropsEveryPtxtAndPtx) {
    const struct {
        std::optional<QString> path;
        std::optional<QString> name;
    } cases[] = {
        {std::nullopt, std::nullopt},     {"/Users/me/Templates/Film.ptxt", "Film"},
        {"/Sessions/Mix/Mix.ptx", "Mix"}, {"/a/Show.ptx backup.ptx", "Show backup"},
        {"Reel.ptxt.ptx", "Reel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(templateDisplayName(c.path), c.name) << c.path.value_or("none").toStdString();
}

// Both positions count only speech, music and sfx. "to" is the gap to drop into, counted before
// the row is taken out, so it runs from 0 to 3, and a drop at from or from + 1 changes nothing.
// Moving 0 to 2 puts speech between music and sfx.
TEST(CategoryColors, ADropMovesAmongTheListedCategoriesOnly) {
    using C = Category;
    const std::vector<C> builtIn{C::speech, C::music, C::sfx, C::unknown, C::others};
    // Here the listed categories hold slots 1, 3 and 4. Moving 0 to 3 turns speech, music, sfx
    // into music, sfx, speech, which are written back into those same slots, while unknown keeps
    // slot 0 and others slot 2.
    const std::vector<C> unknownFirst{C::unknown, C::speech, C::others, C::music, C::sfx};
    const struct {
        const char* label;
        std::vector<C> order;
        int from;
        int to;
        std::vector<C> expected;
    } cases[] = {
        {"first below the second",
         builtIn,
         0,
         2,
         {C::music, C::speech, C::sfx, C::unknown, C::others}},
        {"first to the end", builtIn, 0, 3, {C::music, C::sfx, C::speech, C::unknown, C::others}},
        {"last to the top", builtIn, 2, 0, {C::sfx, C::speech, C::music, C::unknown, C::others}},
        {"dropped where it was", builtIn, 1, 1, builtIn},
        {"dropped just below itself", builtIn, 1, 2, builtIn},
        {"outside the list", builtIn, 3, 0, builtIn},
        {"past the end", builtIn, 0, 4, builtIn},
        {"unknown and others stay in place",
         unknownFirst,
         0,
         3,
         {C::unknown, C::music, C::others, C::sfx, C::speech}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reorderedCategories(c.order, c.from, c.to), c.expected) << c.label;
}

// The loop takes its totals from the catalogue, so it checks the wording for whatever size the
// catalogue has. With default settings, the assigned count equals the total.
TEST(CategoryColors, TheUntouchedCatalogueIsFullyAssigned) {
    const CategorySettings settings = CategorySettings::defaults();
    for (Category category : {Category::speech, Category::music, Category::sfx}) {
        const int total = int(subcategoriesFor(category).size());
        const AssignmentSummary summary = assignmentSummary(category, settings);
        // QString::arg replaces both "%1" marks with the same number, so 5 gives "5/5 assigned".
        EXPECT_EQ(summary.text, QStringLiteral("%1/%1 assigned").arg(total));
        EXPECT_EQ(summary.tooltip,
                  QStringLiteral("%1 of %1 subcategories assigned below").arg(total));
    }
    // Fixed numbers pin the size of the catalogue itself: adding or removing a subcategory passes
    // the loop above but fails here, and these lines must then be changed with it.
    EXPECT_EQ(assignmentSummary(Category::speech, settings).text, "5/5 assigned");
    EXPECT_EQ(assignmentSummary(Category::music, settings).text, "4/4 assigned");
    EXPECT_EQ(assignmentSummary(Category::sfx, settings).text, "9/9 assigned");
}

// An empty query keeps the whole list, and matches stay in the order of the tracks. "LOG" finds
// "Dialog 1" from the middle of the word.
TEST(TrackFilter, MatchesAnywhereIgnoringCase) {
    const Tracks tracks{{"Dialog 1", ""}, {"DIA Loop", ""}, {"Music", ""}};
    const struct {
        const char* query;
        QStringList names;
    } cases[] = {
        {"", {"Dialog 1", "DIA Loop", "Music"}},
        {"dia", {"Dialog 1", "DIA Loop"}},
        {"LOG", {"Dialog 1"}},
        {"sic", {"Music"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const auto& track : filterTracks(tracks, QString::fromLatin1(c.query)))
            got.append(track.name);
        EXPECT_EQ(got, c.names) << c.query;
    }
}

TEST_F(VisualizePageTest, ListsDxMxFxWhereverUnknownAndOthersStand) {
    openPage();
    QStringList names;
    for (CategoryRow* row : page().rows())
        names.append(row->settings().getDisplayName(row->category()));
    EXPECT_EQ(names, (QStringList{"DX", "MX", "FX"}));

    // The draft is copied, changed and handed back through changeDraft, and the rows are then
    // asked for again. From others, sfx, unknown, speech, music the page should list sfx, speech,
    // music, leaving out the two that have no row.
    ImportSettings moved = dialog_->draft();
    moved.categorySettings.order = {Category::others, Category::sfx, Category::unknown,
                                    Category::speech, Category::music};
    dialog_->changeDraft(moved);
    pump();
    names.clear();
    for (CategoryRow* row : page().rows())
        names.append(row->settings().getDisplayName(row->category()));
    EXPECT_EQ(names, (QStringList{"FX", "DX", "MX"}));
}

// The cases build on each other. The swatch sets both the colour and the Pro Tools colour; "None"
// then changes the colour alone, so its expected cell 1_8 is the one left by the case before.
// Swapping the cases would break the second expectation.
TEST_F(VisualizePageTest, PaletteChoicesGoToTheDraftWithTheirProToolsColour) {
    openPage();
    const ProToolsColor before = draft().proToolsColorOf(Category::music);
    const std::uint32_t cell18 = orderedColors()[7].first;
    const struct {
        const char* label;
        std::function<void(CategoryColorPalette&)> choose;
        std::uint32_t colour;
        ProToolsColor proTools;
    } cases[] = {
        {"swatch 1_8",
         [](CategoryColorPalette& palette) {
             // The swatch index starts at 0, so 7 is cell 1_8, the same index that cell18 is read
             // from above.
             QTest::mouseClick(&palette, Qt::LeftButton, {}, palette.swatchRect(7).center());
         },
         cell18, ProToolsColor{1, 8}},
        {"None",
         [](CategoryColorPalette& palette) {
             for (auto* button : palette.findChildren<TarvoTextButton*>())
                 if (button->text() == "None")
                     button->click();
         },
         noneColorValue(), ProToolsColor{1, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A choice closes the palette, so each case has to open it again. The ASSERT that follows
        // guards the palette pointer, which is dereferenced straight after.
        row(Category::music).colorCell().click();
        pump();
        ASSERT_TRUE(row(Category::music).isPaletteOpen());
        c.choose(*row(Category::music).palette());
        pump();
        EXPECT_EQ(draft().colorOf(Category::music).argb, c.colour);
        EXPECT_EQ(draft().proToolsColorOf(Category::music), c.proTools);
        EXPECT_FALSE(row(Category::music).isPaletteOpen());
    }
    // Had music started at 1_8, the swatch case would have proved nothing about the Pro Tools
    // colour being changed.
    EXPECT_NE(before, (ProToolsColor{1, 8}));
    // Speech must still have the colour of the saved settings: a choice in the music row may not
    // reach another category.
    EXPECT_EQ(dialog_->draft().categorySettings.colorOf(Category::speech),
              settings->importSettings().value().categorySettings.colorOf(Category::speech));
}

// Surrounding blanks are dropped and the rest is cut to 20 characters, so the long name ends in
// "th". The blank case comes last on purpose: a custom name is stored by then, so finding none
// shows that it was removed and that "DX" is shown again.
TEST_F(VisualizePageTest, RenameTrimsKeepsTwentyCharactersAndBlankRestoresTheDefault) {
    openPage();
    const struct {
        const char* typed;
        std::optional<QString> stored;
        QString shown;
    } cases[] = {
        {"  Dialogue  ", "Dialogue", "Dialogue"},
        {"A name far longer than twenty", "A name far longer th", "A name far longer th"},
        {"   ", std::nullopt, "DX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        row(Category::speech).nameButton().click();
        auto* rename = shown<RenameCategoryDialog>();
        ASSERT_NE(rename, nullptr);
        // With the whole text selected, the first key replaces the name already in the field;
        // otherwise the typed text would be added to it.
        rename->field().selectAll();
        QTest::keyClicks(&rename->field(), QString::fromLatin1(c.typed));
        QTest::keyClick(&rename->field(), Qt::Key_Return);
        pump();
        // find gives a pointer that is null when no custom name is stored. It becomes an optional
        // so that a missing name can be compared with nullopt.
        const QString* stored = draft().customNames.find(Category::speech);
        EXPECT_EQ(stored ? std::optional(*stored) : std::nullopt, c.stored);
        EXPECT_EQ(draft().getDisplayName(Category::speech), c.shown);
    }
}

// Each control is worked in turn on one page, and the changes pile up in the draft. The final
// check compares the saved settings with untouched ones, which shows that nothing was written on
// the way.
TEST_F(VisualizePageTest, RowAndStyleControlsChangeOnlyTheDraft) {
    openPage();
    row(Category::sfx).chevron().click();
    pump();
    EXPECT_TRUE(draft().isMacroExpanded(Category::sfx));
    EXPECT_NE(page().findChild<SubBucketList*>(), nullptr);
    // The value is read first and the opposite expected, so the check does not depend on the
    // default of this switch.
    const bool mono = draft().isMonoToStereo(Category::music);
    row(Category::music).monoToStereo().click();
    pump();
    EXPECT_EQ(draft().isMonoToStereo(Category::music), !mono);
    // The dropdown is found by its label, and the enum value is passed as the number of the
    // choice. If the label is reworded, nothing is chosen and the check after the loop is the one
    // to fail.
    for (auto* dropdown : page().findChildren<DropdownRow*>()) {
        if (dropdown->label() == "Naming style")
            dropdown->dropdown().choose(int(NamingStyle::lowercase));
    }
    pump();
    EXPECT_EQ(dialog_->draft().namingStyle, NamingStyle::lowercase);
    // Position 2 is the gap below music, counted while speech is still at the top, so speech ends
    // up second. The printed line gives these raw positions, not the final one.
    page().reorder(0, 2);
    pump();
    EXPECT_EQ(draft().order,
              (std::vector<Category>{Category::music, Category::speech, Category::sfx,
                                     Category::unknown, Category::others}));
    EXPECT_TRUE(printed.contains("Reorder from 0 to 2"));
    EXPECT_EQ(settings->importSettings().value(), ImportSettings{});
}

// Clearing reaches three places: the category tracks in the draft, the stored template path and
// the cached template tracks. A subcategory's own track override is kept, here "DX 2" for
// "dialogue".
TEST_F(VisualizePageTest, ClearingTheTemplateForgetsCategoryTracksButNotSubCategoryTracks) {
    ASSERT_TRUE(settings->ptxTemplate().setTemplate(home.path() + "/Film.ptx"));
    ASSERT_TRUE(settings->templateTracks().setTracks({{"DX 1", "#FF0000"}}));
    openPage();
    ImportSettings withTracks = dialog_->draft();
    withTracks.categorySettings.selectedProToolsTracks.set(Category::speech, "DX 1");
    withTracks.categorySettings.subTrackOverride.set("dialogue", "DX 2");
    dialog_->changeDraft(withTracks);
    pump();
    TemplatePillButton* pill = page().pill();
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->label(), "Film");
    EXPECT_TRUE(pill->isSelected());
    // The click has to land in clearRect(); elsewhere on the pill it starts a new pick, as pick()
    // does further down.
    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->clearRect().center());
    pump();
    EXPECT_TRUE(draft().selectedProToolsTracks.empty());
    EXPECT_EQ(*draft().subTrackOverride.find("dialogue"), "DX 2");
    // The template and its tracks are cleared in their own stores at once, unlike the category
    // tracks, which are checked in the draft.
    EXPECT_EQ(settings->ptxTemplate().value(), std::nullopt);
    EXPECT_EQ(settings->templateTracks().value(), std::nullopt);
    EXPECT_EQ(page().pill()->label(), "Select template");
    EXPECT_FALSE(page().pill()->hasClear());
}

// With tracks in the cache, the picker gets its list without asking Pro Tools. The test then goes
// through searching, choosing a track, going back to "None" and dismissing.
TEST_F(VisualizePageTest, CachedTracksOpenThePickerAtOnceWithSearchAndNone) {
    ASSERT_TRUE(settings->templateTracks().setTracks(
        {{"Dialog A", "#FF2020"}, {"Dialog B", ""}, {"Music Stem", "80202080"}}));
    openPage();
    row(Category::speech).trackButton().click();
    pump();
    auto* picker = shown<TrackPickerDialog>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->tracks().has_value());
    // The count covers tracks only. The list of items is one longer, because "None" stands in
    // front of them.
    EXPECT_EQ(picker->tracks()->size(), 3u);
    EXPECT_TRUE(printed.contains(
        "[TrackPicker] using CACHED template tracks (3): Dialog A, Dialog B, Music Stem"));
    ASSERT_NE(picker->searchField(), nullptr);
    const struct {
        const char* query;
        QStringList items;
        QString noMatch;
    } cases[] = {
        {"dialog", {"None", "Dialog A", "Dialog B"}, ""},
        {"STEM", {"None", "Music Stem"}, ""},
        {"bus", {"None"}, "No tracks match \"bus\""},
        {"", {"None", "Dialog A", "Dialog B", "Music Stem"}, ""},
    };
    // "None" stays in the list for each query, even "bus", which matches no track. The empty query
    // must stay last: it brings back the full list, which the screenshot and the click on
    // items()[1] below rely on. After "STEM", that index would be "Music Stem".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        picker->searchField()->setText(QString::fromLatin1(c.query));
        QStringList items;
        for (TrackItem* item : picker->items())
            items.append(item->text());
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(picker->noMatchText(), c.noMatch);
        EXPECT_TRUE(picker->items().front()->isSelected()); // no track yet: "None"
    }
    testing_support::saveForReview(*picker, QStringLiteral("settings-categories-picker"));
    // Index 0 is "None", so index 1 is "Dialog A".
    picker->items()[1]->click();
    pump();
    EXPECT_EQ(*draft().selectedProToolsTracks.find(Category::speech), "Dialog A");
    EXPECT_EQ(row(Category::speech).trackButton().label(), "Dialog A");

    row(Category::speech).trackButton().click();
    pump();
    // The second click opens the picker anew, so the pointer is fetched again instead of reusing
    // the one from before the choice. The mark should now have moved from "None" to the stored
    // track.
    picker = shown<TrackPickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->items().front()->isSelected());
    EXPECT_TRUE(picker->items()[1]->isSelected());
    picker->items().front()->click(); // "None" forgets the track
    pump();
    EXPECT_FALSE(draft().selectedProToolsTracks.contains(Category::speech));

    row(Category::speech).trackButton().click();
    pump();
    shown<TrackPickerDialog>()->reject(); // dismissed: nothing changes
    pump();
    EXPECT_FALSE(draft().selectedProToolsTracks.contains(Category::speech));
}

// The picker is built directly and given no tracks, which makes it ask Pro Tools. The failure must
// show in the dialog itself, hide the search field and leave the cache unset.
TEST_F(VisualizePageTest, APickerThatCannotReachProToolsSaysSoAndCachesNothing) {
    openPage();
    // The outer optional tells whether the callback has run, the inner one which track it was
    // given. Without the two levels, a callback with no track would look like no callback at all.
    std::optional<std::optional<QString>> answer;
    auto* picker = new TrackPickerDialog(
        std::nullopt, "DX", settings->templateTracks(), *proTools,
        [&](std::optional<QString> a) { answer = a; }, *window, recorder());
    picker->open();
    // The error arrives later, so the loop runs the event loop in 20 ms steps, for about 4 seconds
    // at most, and stops as soon as the error shows.
    for (int i = 0; i < 200 && !picker->hasError(); ++i)
        QTest::qWait(20);
    EXPECT_TRUE(picker->hasError());
    EXPECT_EQ(picker->bodyText(), "Could not connect to Pro Tools");
    EXPECT_FALSE(picker->searchField()->isVisible());
    EXPECT_EQ(settings->templateTracks().value(), std::nullopt);
    // Dismissing must still call back, with no track, so that whoever opened the picker gets an
    // answer.
    picker->reject();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

// With no cached tracks, no template and no Pro Tools to ask, the button falls back to the file
// dialog. One recorded title means that it was opened exactly once, and no picker may appear
// beside it.
TEST_F(VisualizePageTest, WithoutCacheTemplateOrProToolsTheTrackButtonStartsTheTemplatePick) {
    openPage();
    row(Category::music).trackButton().click();
    for (int i = 0; i < 200 && fileDialogs.titles.isEmpty(); ++i)
        QTest::qWait(20);
    EXPECT_EQ(fileDialogs.titles.size(), 1);
    EXPECT_EQ(shown<TrackPickerDialog>(), nullptr);
    EXPECT_EQ(settings->ptxTemplate().value(), std::nullopt); // no file chosen: nothing changes
}

// Three pictures of one page: untouched, customised, and with a palette open. The order matters,
// as each step adds to the state before it.
TEST_F(VisualizePageTest, ScreensWithDefaultAndCustomSettings) {
    openPage();
    save("default");
    ASSERT_TRUE(settings->ptxTemplate().setTemplate(home.path() + "/Feature Film.ptx"));
    ASSERT_TRUE(settings->templateTracks().setTracks({{"DIA Main", "#3050FF"}}));
    ImportSettings custom = dialog_->draft();
    custom.categorySettings.customNames.set(Category::speech, "Dialogue");
    custom.categorySettings.selectedProToolsTracks.set(Category::speech, "DIA Main");
    // This name is not among the cached tracks, so it has no track colour, and at 22 characters it
    // is also long enough to be cut on the button, to "Hard effects a" and an ellipsis. "DIA Main"
    // shows the opposite case.
    custom.categorySettings.selectedProToolsTracks.set(Category::sfx, "Hard effects and foley");
    custom.categorySettings.macroExpanded.set(Category::music, true);
    custom.categorySettings.monoToStereo.set(Category::sfx, true);
    custom.colorStyle = ColorStyle::none;
    dialog_->changeDraft(custom);
    pump();
    save("custom");
    row(Category::speech).colorCell().click();
    pump();
    save("palette");
}

// The page against the Pro Tools stand-in in this process, whose home is the test's HOME (where
// session templates are made), with the macOS command stand-ins first on PATH: pgrep and open
// reach the stand-in through its run file.
class TemplateFlowTest : public VisualizePageTest {
protected:
    void SetUp() override {
        VisualizePageTest::SetUp();
        const std::filesystem::path root = home.path().toStdString();
        standins_.emplace(root / "calls.jsonl", root / "protools.json");
        standin_ = std::make_unique<standin::Standin>(
            test::standinReachedByRunFile(root, root / "protools.json"));
        standin::test::Client client(standin_->port());
        const auto made =
            client.call(ptsl::CreateSession, standin::test::create_session_body("Work", root));
        ASSERT_FALSE(made.failed()) << made.error_text;
        proTools = testing_support::standinProTools(standin_->port());
        proToolsManager = testing_support::quietManager(*proTools);
    }
    void TearDown() override {
        QCoro::waitFor(proTools->resetConnection());
        standin_.reset();
        standins_.reset();
        VisualizePageTest::TearDown();
    }
    // A stand-in session file with audio tracks of these names.
    QString writeSession(const QString& fileName, const QStringList& tracks) const {
        nlohmann::json list = nlohmann::json::array();
        for (const QString& name : tracks)
            list.push_back({{"name", name.toStdString()},
                            {"type", "TT_Audio"},
                            {"channels", 1},
                            {"clips", nlohmann::json::array()}});
        const QString folder = home.path() + "/chosen";
        std::filesystem::create_directories(folder.toStdString());
        const QString path = folder + u'/' + fileName;
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete on disk before its path is returned.
        std::ofstream((path).toStdString()) << nlohmann::json{
            {"name", fileName.section(u'.', 0, 0).toStdString()},
            {"tracks", list}}.dump();
        return path;
    }
    std::string standinState() { return standin_->control({{"action", "state"}}).dump(); }
    // Waits up to about 30 seconds (1500 steps of 20 ms) while qWait keeps the event loop running,
    // which the dialogs and replies need. The condition is evaluated once more for the result, so
    // it must be harmless to repeat after it has come true.
    template <class Done> static bool waitFor(Done done) {
        for (int i = 0; i < 1500 && !done(); ++i)
            QTest::qWait(20);
        return done();
    }
    // Picks `path` through the pill and answers the confirmation with `button`.
    void pick(const QString& path, const QString& button) {
        // The answer for the file dialog has to be in place before the click that opens it.
        fileDialogs.nextOpen = path;
        TemplatePillButton* pill = page().pill();
        // Aims near the left edge, since a click in clearRect() would clear the template instead
        // of starting a pick.
        QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(8, pill->height() / 2));
        QDialog* confirmation = nullptr;
        ASSERT_TRUE(waitFor([&] {
            // An earlier confirmation may still be a child of the window after it was answered, as
            // when a test picks twice. Only a visible one counts.
            for (auto* found :
                 window->findChildren<QDialog*>(QStringLiteral("templateConfirmation")))
                if (found->isVisible())
                    confirmation = found;
            return confirmation != nullptr;
        }));
        for (auto* choice : confirmation->findChildren<TarvoTextButton*>())
            if (choice->text() == button)
                choice->click();
        pump();
    }
    // No cache and an empty cache both give an empty list here; tests that must tell them apart
    // read the notifier directly.
    QStringList cachedNames() {
        QStringList names;
        for (const auto& track : settings->templateTracks().value().value_or(Tracks{}))
            names.append(track.name);
        return names;
    }

    // Both members are made in SetUp rather than with the object, because they need the home
    // folder, and TearDown drops them in a set order.
    std::unique_ptr<standin::Standin> standin_;
    std::optional<testing_support::MacosStandinsOnPath> standins_;
};

// "Cancel" must leave no template and no loading state, so the second pick starts clean.
// "Continue" makes a session from the .ptxt, and the path stored is that of the new session, not
// of the chosen file.
TEST_F(TemplateFlowTest, APickedTemplateIsMadeIntoASessionWhoseTracksAreCached) {
    openPage();
    const QString chosen = writeSession("Score.ptxt", {"DX Main", "MX Stem"});
    pick(chosen, "Cancel");
    EXPECT_EQ(settings->ptxTemplate().value(), std::nullopt);
    EXPECT_FALSE(page().isLoading());

    pick(chosen, "Continue");
    // Loading is checked straight after the answer, before waiting: the work goes on in the
    // background and the pill has to say so meanwhile.
    EXPECT_TRUE(page().isLoading()) << printed.join(u'\n').toStdString();
    EXPECT_EQ(page().pill()->label(), "Opening in Pro Tools\u2026");
    ASSERT_TRUE(waitFor([&] { return !page().isLoading(); }));
    pump();
    const QString session = support + "/tarvo_templates/Score/Score.ptx";
    EXPECT_TRUE(printed.contains(
        QStringLiteral("[Template] pick result: ptxPath=%1 wasConverted=true tracks=2")
            .arg(session)))
        << printed.join(u'\n').toStdString();
    EXPECT_EQ(settings->ptxTemplate().value(), session);
    // The file holds just the path in UTF-8. The fresh TemplateTracksNotifier below likewise shows
    // that the tracks can be loaded from the support folder and do not live only in memory.
    EXPECT_EQ(read(QStringLiteral("ptxTemplate.txt")), session.toUtf8());
    EXPECT_EQ(cachedNames(), (QStringList{"DX Main", "MX Stem"}));
    EXPECT_EQ(TemplateTracksNotifier(support).value(), settings->templateTracks().value());
    EXPECT_EQ(page().pill()->label(), "Score");

    // The cached tracks are offered at once.
    row(Category::speech).trackButton().click();
    pump();
    auto* picker = shown<TrackPickerDialog>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->tracks().has_value());
    EXPECT_EQ(picker->items().size(), 3u);
    picker->reject();
}

// A .ptx is opened as it is, so the stored path is the chosen one. The pick reports null tracks,
// which means "not read" rather than "none", and so "Earlier" stays cached although the session
// holds A and B.
TEST_F(TemplateFlowTest, APickedSessionIsOpenedAndLeavesTheCachedTracks) {
    ASSERT_TRUE(settings->templateTracks().setTracks({{"Earlier", ""}}));
    openPage();
    const QString chosen = writeSession("Reel 1.ptx", {"A", "B"});
    pick(chosen, "Continue");
    ASSERT_TRUE(waitFor([&] { return !page().isLoading(); }));
    EXPECT_TRUE(printed.contains(
        QStringLiteral("[Template] pick result: ptxPath=%1 wasConverted=false tracks=null")
            .arg(chosen)))
        << printed.join(u'\n').toStdString();
    EXPECT_EQ(settings->ptxTemplate().value(), chosen);
    EXPECT_NE(standinState().find("Reel 1.ptx"), std::string::npos) << standinState();
    EXPECT_EQ(cachedNames(), (QStringList{"Earlier"}));
}

// With no cached tracks but a known template, the track button has to get Pro Tools running again,
// open the template and read its tracks before the picker can offer them.
TEST_F(TemplateFlowTest, WithProToolsStoppedTheTemplateIsOpenedAndItsTracksRead) {
    const QString chosen = writeSession("Cues.ptx", {"Cue 1", "Cue 2"});
    ASSERT_TRUE(settings->ptxTemplate().setTemplate(chosen));
    openPage();
    standin_->control({{"action", "stop"}});
    row(Category::music).trackButton().click();
    TrackPickerDialog* picker = nullptr;
    // Waiting for the dialog alone is not enough, as it may be shown before its tracks are there.
    ASSERT_TRUE(waitFor([&] {
        picker = shown<TrackPickerDialog>();
        return picker && picker->tracks().has_value();
    })) << printed.join(u'\n').toStdString();
    QStringList items;
    for (TrackItem* item : picker->items())
        items.append(item->text());
    EXPECT_EQ(items, (QStringList{"None", "Cue 1", "Cue 2"}));
    // Tracks read this way are cached as well, so the next click can offer them at once.
    EXPECT_EQ(cachedNames(), (QStringList{"Cue 1", "Cue 2"}));
    picker->items()[2]->click();
    pump();
    EXPECT_EQ(*draft().selectedProToolsTracks.find(Category::music), "Cue 2");
}

TEST_F(TemplateFlowTest, ATemplateProToolsCannotOpenIsReportedAndNothingIsCached) {
    const QString missing = home.path() + "/chosen/Gone.ptx";
    ASSERT_TRUE(settings->ptxTemplate().setTemplate(missing));
    openPage();
    standin_->control({{"action", "stop"}});
    row(Category::music).trackButton().click();
    QLabel* notice = nullptr;
    ASSERT_TRUE(waitFor([&] {
        notice = window->findChild<QLabel*>(QStringLiteral("settingsNotice"));
        return notice != nullptr;
    }));
    // Only the opening words are checked; the reason after them may vary.
    EXPECT_TRUE(notice->text().startsWith("Failed to load template: "))
        << notice->text().toStdString();
    pump();
    EXPECT_EQ(shown<TrackPickerDialog>(), nullptr);
    EXPECT_EQ(settings->templateTracks().value(), std::nullopt);
    // The button must leave its opening state after a failure too, or it would go on looking busy.
    EXPECT_FALSE(row(Category::music).trackButton().isOpening());
}

} // namespace
} // namespace mirelo
