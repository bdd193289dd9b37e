// The sub-category rows of the categories page: the chip texts as a table, then the rows in the
// settings dialog over a temporary support folder (new buckets, the tag picker, renaming,
// removing and bringing back, colours, tracks and mono), the draft saved and read back from
// importSettings.json, and screenshots in ui-review/settings-subcategories-*.png.
#include "visualize_page_support.h"

#include "core/model/import_settings_json.h"
#include "core/model/subcategory_catalog.h"
#include "core/operations/color_mapping.h"
#include "ui/settings/sub_bucket_dialogs.h"
#include "ui/settings/sub_bucket_list.h"
#include "ui/settings/template_track_picker.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using C = Category;

// Every id has to exist in the catalogue, as the looked-up pointer is dereferenced without a
// check.
std::vector<SubCategory> tagsOf(const QStringList& ids) {
    std::vector<SubCategory> tags;
    for (const QString& id : ids)
        tags.push_back(*subcategoryById(id));
    return tags;
}

TEST(TagChipTexts, TwoChipsThenTheCountOfTheOthers) {
    // The first two tags get a chip each and the rest become a count: five tags give two chips and
    // "+3". The tooltip joins the uncut labels with a middle dot, and without tags it is a prompt
    // instead.
    const struct {
        const char* label;
        QStringList tags;
        QStringList chips;
        QString tooltip;
    } cases[] = {
        {"none", {}, {}, "Choose what lands here"},
        // 13 characters: whole.
        {"one", {"dx-sync-dialogue"}, {"Sync dialogue"}, "Sync dialogue"},
        {"two",
         {"fx-foley", "fx-drones"},
         {"Foley-type so\u2026", "Drones / text\u2026"},
         "Foley-type sounds \u00B7 Drones / textures"},
        {"three",
         {"mx-stems", "mx-instrumental", "mx-music-vocals"},
         {"Music stems /\u2026", "Instrumental \u2026", "+1"},
         "Music stems / partial mix \u00B7 Instrumental music \u00B7 Music with vocals"},
        {"five",
         {"fx-ambience", "fx-hard-effects", "fx-whooshes", "fx-impacts", "fx-risers"},
         {"Ambience / ba\u2026", "Hard effects", "+3"},
         "Ambience / backgrounds / room tone \u00B7 Hard effects \u00B7 Whooshes / sweeps \u00B7 "
         "Impacts / hits / stingers \u00B7 Risers / build-ups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TagChipTexts texts = tagChipTexts(tagsOf(c.tags));
        EXPECT_EQ(texts.chips, c.chips);
        EXPECT_EQ(texts.tooltip, c.tooltip);
    }
}

TEST(TagChipTexts, LabelsAreCutAfterFourteenCharacters) {
    // Up to 14 characters stay whole. A longer label keeps its first 13 and gets an ellipsis,
    // which makes 14 again. The cut does not trim: "Instrumental music" keeps the space after its
    // first word, as the table above shows.
    const struct {
        QString label;
        QString chip;
    } cases[] = {
        {"Sync dialogue", "Sync dialogue"},         // 13
        {"Fourteen chars", "Fourteen chars"},       // 14
        {"Fifteen chars!!", "Fifteen chars\u2026"}, // 15: 13 and "…"
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagChipLabel(c.label), c.chip) << c.label.toStdString();
}

class SubBucketRowsTest : public VisualizePageTest {
protected:
    // The base set-up runs first, then the clock is replaced by one that stands still. It reads
    // `now` on each call, and the ids of new buckets are built from it.
    void SetUp() override {
        VisualizePageTest::SetUp();
        clock = [this] { return now; };
    }
    // Expands `category` on the page and answers its list.
    SubBucketList& expand(Category category) {
        // The chevron toggles, so it is clicked only when the category is collapsed; a second
        // click would close the list again.
        if (!draft().isMacroExpanded(category)) {
            row(category).chevron().click();
            pump();
        }
        return list(category);
    }
    // Searches the page on every call instead of keeping a pointer. A list is found only while its
    // category is expanded, and as a reference cannot be null, a missing one throws, which fails
    // the test.
    SubBucketList& list(Category category) const {
        for (SubBucketList* found : page().findChildren<SubBucketList*>())
            if (found->category() == category)
                return *found;
        throw std::runtime_error("not expanded");
    }
    // Also looked up anew each time, so after an edit and a pump a caller gets the row that is
    // shown now.
    SubCategoryRow& bucketRow(Category category, const QString& bucket) const {
        for (SubCategoryRow* row : list(category).rows())
            if (row->bucket() == bucket)
                return *row;
        throw std::runtime_error("no row for " + bucket.toStdString());
    }
    // In the order of display, which is what the tests on adding and moving compare.
    QStringList shownBuckets(Category category) const {
        QStringList ids;
        for (SubCategoryRow* row : list(category).rows())
            ids.append(row->bucket());
        return ids;
    }
    // Opens the tag picker of the bucket, taps the tags, then "Done" or "Cancel".
    void pickTags(Category category, const QString& bucket, const QStringList& taps,
                  const QString& button) {
        bucketRow(category, bucket).chips().click();
        auto* picker = shown<TagPickerDialog>();
        // A failed assertion here leaves only this helper; the test that called it carries on.
        ASSERT_NE(picker, nullptr);
        for (const QString& tag : taps) {
            // Each chip carries its tag id as object name. It is searched for again on every turn
            // because a tap moves tags between the sections.
            auto* chip = picker->findChild<PickerChip*>(tag);
            ASSERT_NE(chip, nullptr) << tag.toStdString();
            chip->click();
            pump();
        }
        // Found by its text, so `button` has to match exactly; any other text would click nothing
        // and leave the picker open.
        for (auto* choice : picker->findChildren<TarvoTextButton*>())
            if (choice->text() == button)
                choice->click();
        pump();
    }
    // Scrolls the page so that `widget` is in view, as a user would before clicking it (a press
    // outside the dialog's panel would close it).
    void reveal(QWidget& widget) {
        // Each scroll area that contains the widget is scrolled, with a margin of 20 pixels; the
        // others are left where they are.
        for (auto* area : window->findChildren<QScrollArea*>())
            if (area->isAncestorOf(&widget))
                area->ensureWidgetVisible(&widget, 20, 20);
        pump();
    }
    // Without a widget the whole window is saved, otherwise only the widget given.
    void saveShot(const QString& name, QWidget* widget = nullptr) {
        testing_support::saveForReview(widget ? *widget : *window,
                                       QStringLiteral("settings-subcategories-") + name);
    }

    // The milliseconds reappear in the bucket ids: the first one added in a test is
    // "custom-1734400000123".
    std::chrono::system_clock::time_point now{1734400000123ms};
};

TEST_F(SubBucketRowsTest, UntouchedEveryCatalogueBucketHoldsItsOwnTag) {
    openPage();
    for (const C category : {C::speech, C::music, C::sfx}) {
        SCOPED_TRACE(categoryName(category).toStdString());
        SubBucketList& rows = expand(category);
        // Taken from the catalogue, whose order the untouched rows have to follow.
        QStringList expected;
        for (const SubCategory& tag : subcategoriesFor(category))
            expected.append(tag.tagId);
        EXPECT_EQ(shownBuckets(category), expected);
        for (SubCategoryRow* row : rows.rows()) {
            // An untouched bucket has the id of its one tag, so the bucket id can be looked up as
            // a tag.
            const SubCategory* tag = subcategoryById(row->bucket());
            EXPECT_EQ(row->nameCell().text(), tag->tagLabel);
            EXPECT_FALSE(row->nameCell().hasWarning());
            EXPECT_EQ(row->chips().chips(), QStringList{tagChipLabel(tag->tagLabel)});
            EXPECT_EQ(row->trackButton().label(), "Select track");
            EXPECT_EQ(row->trackButton().rect().size(), SubCategoryRow::trackButtonSize);
        }
        // No dropdown exists at all while every tag of the category sits in a bucket.
        EXPECT_EQ(rows.unassigned(), nullptr);
    }
    saveShot("default");
}

TEST_F(SubBucketRowsTest, ANewBucketIsListedLastEmptyAndFollowsTheCategorysTrack) {
    openPage();
    ImportSettings withTrack = dialog_->draft();
    // Set on the category, not on a bucket, so the label checked on the new row below can only be
    // inherited.
    withTrack.categorySettings.selectedProToolsTracks.set(C::sfx, "FX Main");
    dialog_->changeDraft(withTrack);
    pump();
    expand(C::sfx).addButton().click();
    pump();
    const QString id = QStringLiteral("custom-1734400000123");
    // A custom bucket is stored as its id mapped to the name of its category.
    EXPECT_EQ(*draft().customSubBuckets.find(id), "sfx");
    EXPECT_EQ(shownBuckets(C::sfx).last(), id);
    SubCategoryRow& made = bucketRow(C::sfx, id);
    EXPECT_EQ(made.nameCell().text(), "New subcategory");
    // The warning stands for a bucket without tags, which a new one always is.
    EXPECT_TRUE(made.nameCell().hasWarning());
    EXPECT_FALSE(made.nameCell().warningRect().isEmpty());
    EXPECT_TRUE(made.chips().chips().isEmpty());
    EXPECT_EQ(made.chips().toolTip(), "Choose what lands here");
    EXPECT_EQ(made.trackButton().label(), "FX Main");
    // A second one in the same millisecond is a bucket of its own.
    list(C::sfx).addButton().click();
    pump();
    // The category has nine catalogue buckets, so what follows position 9 is what was added. The
    // clock has not moved, so the second id is raised by one, from 123 to 124, to stay unique.
    EXPECT_EQ(shownBuckets(C::sfx).mid(9), (QStringList{id, "custom-1734400000124"}));
    EXPECT_EQ(settings->importSettings().value(), ImportSettings{}) << "nothing saved yet";
}

TEST_F(SubBucketRowsTest, TheTagPickerMovesTagsHereAndToGeneralAndCancelKeepsThemWhereTheyWere) {
    openPage();
    expand(C::speech);
    ImportSettings lent = dialog_->draft();
    // An empty home means that the tag belongs to no bucket. `lent` is kept to compare with after
    // the picker is cancelled.
    lent.categorySettings.tagHome.set("dx-singing", ""); // unassigned
    dialog_->changeDraft(lent);
    pump();
    bucketRow(C::speech, "dx-crowd-walla").chips().click();
    auto* picker = shown<TagPickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->titleText(), "What lands in \u201CCrowd / walla\u201D?");
    EXPECT_EQ(picker->lineText(), "Click a subcategory to move it. Anything left in DX General "
                                  "follows the macro settings.");
    // Captures `picker` by reference, so after the pointer is set to a second dialog further down
    // the same function reads that one.
    const auto sectionTexts = [&] {
        QStringList texts;
        for (PickerSection* section : picker->sections()) {
            QStringList chips;
            // The second text of a chip names the bucket that holds the tag now. It begins with
            // the middle dot itself, hence only a space is put in between.
            for (PickerChip* chip : section->chips())
                chips.append(chip->text() + (chip->second().isEmpty() ? "" : " " + chip->second()));
            texts.append(section->title() + ": " +
                         (chips.isEmpty() ? section->placeholderText() : chips.join(", ")));
        }
        return texts;
    };
    EXPECT_EQ(sectionTexts(),
              (QStringList{"In this subcategory: Crowd / walla",
                           "In DX General: Singing / vocal performance",
                           "In other subcategories: Sync dialogue \u00B7 Sync dialogue, Studio "
                           "speech (ADR + VO) \u00B7 Studio speech (ADR + VO), Non-verbal "
                           "vocalizations \u00B7 Non-verbal vocalizations"}));
    saveShot("tag-picker", picker);
    // A tap on a tag of this bucket sends it to General; a tap on one from elsewhere brings it
    // here. "Singing" is tapped before "Sync dialogue" but listed after it, so the sections do not
    // follow the order of the taps.
    picker->tap("dx-crowd-walla");
    picker->tap("dx-singing");
    picker->tap("dx-sync-dialogue");
    EXPECT_EQ(
        sectionTexts(),
        (QStringList{"In this subcategory: Sync dialogue, Singing / vocal performance",
                     "In DX General: Crowd / walla",
                     "In other subcategories: Studio speech (ADR + VO) \u00B7 Studio speech "
                     "(ADR + VO), Non-verbal vocalizations \u00B7 Non-verbal vocalizations"}));
    picker->reject();
    pump();
    // The taps lived in the picker alone, so the draft still equals the one set before it was
    // opened.
    EXPECT_EQ(draft().tagHome, lent.categorySettings.tagHome) << "Cancel changes nothing";

    // "Crowd / walla" is still in the bucket, as the earlier taps were cancelled. With the two
    // added it holds three tags, shown as two chips and "+1".
    pickTags(C::speech, "dx-crowd-walla", {"dx-sync-dialogue", "dx-singing"}, "Done");
    EXPECT_EQ(bucketRow(C::speech, "dx-crowd-walla").chips().chips(),
              (QStringList{"Sync dialogue", "Crowd / walla", "+1"}));
    // The bucket that gave its only tag away warns; nothing is unassigned any more.
    EXPECT_TRUE(bucketRow(C::speech, "dx-sync-dialogue").nameCell().hasWarning());
    EXPECT_EQ(list(C::speech).unassigned(), nullptr);
    // The figure counts tags with a bucket, not buckets with tags: one bucket is empty now, yet
    // all five tags have a home.
    EXPECT_EQ(row(C::speech).recognition().property("text").toString(), "5/5 assigned");
    saveShot("moved");

    // Everything out again: the picker's own section shows its placeholder.
    bucketRow(C::speech, "dx-crowd-walla").chips().click();
    picker = shown<TagPickerDialog>();
    ASSERT_NE(picker, nullptr);
    // All three tags are in this bucket, so each tap sends one to General and the section ends up
    // empty.
    for (const char* tag : {"dx-sync-dialogue", "dx-crowd-walla", "dx-singing"})
        picker->tap(tag);
    EXPECT_EQ(sectionTexts().front(),
              "In this subcategory: Nothing yet \u2014 click below to add.");
    picker->accept();
    pump();
    EXPECT_EQ(list(C::speech).unassigned()->text(), "3 unassigned");
    // Five speech tags less the three just sent to General leave two.
    EXPECT_EQ(row(C::speech).recognition().property("text").toString(), "2/5 assigned");
}

TEST_F(SubBucketRowsTest, RenamingPrintsEachTextAndResetIsOnlyForCatalogueBuckets) {
    openPage();
    expand(C::music);
    list(C::music).addButton().click();
    pump();
    const QString custom = QStringLiteral("custom-1734400000123");
    // The cases run one after the other on the same draft, each starting from the name the one
    // before it left. The second undoes "Stems" by typing the catalogue label, and the fourth
    // blanks the "Score" of the third.
    const struct {
        const char* label;
        QString bucket;
        QString typed;
        bool enter;
        QString shown;
        bool hasReset;
    } cases[] = {
        {"catalogue, saved", "mx-stems", "  Stems ", false, "Stems", true},
        {"catalogue, Enter", "mx-stems", "Music stems / partial mix", true,
         "Music stems / partial mix", true},
        {"custom", custom, "Score", true, "Score", false},
        {"custom, blank", custom, "   ", false, "New subcategory", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied so that the check below finds only what this case has printed.
        printed.clear();
        SubRenameDialog* rename = bucketRow(C::music, c.bucket).rename();
        EXPECT_EQ(rename->hasReset(), c.hasReset);
        // A catalogue bucket offers its own label as the placeholder, a custom one a general
        // prompt. Having a reset goes with having such a label.
        EXPECT_EQ(rename->field().placeholderText(),
                  c.hasReset ? QStringLiteral("Music stems / partial mix")
                             : QStringLiteral("Subcategory name"));
        rename->field().clear();
        // Typed key by key, as each change is printed. The printed text keeps its blanks, "  Stems
        // ", while the name shown afterwards is trimmed.
        QTest::keyClicks(&rename->field(), c.typed);
        EXPECT_TRUE(printed.contains("[SubRename] text=\"" + c.typed + "\""))
            << printed.join('\n').toStdString();
        // Enter and the save action have to end the same way, so the cases are divided between
        // them.
        if (c.enter)
            QTest::keyClick(&rename->field(), Qt::Key_Return);
        else
            rename->save();
        pump();
        EXPECT_EQ(bucketRow(C::music, c.bucket).nameCell().text(), c.shown);
    }
    // The second case typed exactly the catalogue label, and that clears the stored name instead
    // of saving a copy of it.
    EXPECT_FALSE(draft().subCustomNames.contains("mx-stems")) << "its own label is no name";

    SubRenameDialog* rename = bucketRow(C::music, "mx-stems").rename();
    rename->field().setText("Stems");
    saveShot("rename", rename);
    rename->save();
    pump();
    EXPECT_EQ(*draft().subCustomNames.find("mx-stems"), "Stems");
    bucketRow(C::music, "mx-stems").rename()->reject();
    pump();
    EXPECT_EQ(*draft().subCustomNames.find("mx-stems"), "Stems") << "Cancel keeps the name";
    // Reset removes the entry, so the bucket falls back to its catalogue label.
    bucketRow(C::music, "mx-stems").rename()->reset();
    pump();
    EXPECT_FALSE(draft().subCustomNames.contains("mx-stems"));
}

TEST_F(SubBucketRowsTest, ARemovedBucketComesBackFromTheUnassignedMenuWithoutItsSettings) {
    ASSERT_TRUE(settings->templateTracks().setTracks({{"Foley", "#20A0FF"}}));
    openPage();
    expand(C::sfx);
    // Gives the bucket a name, a colour, a track and mono at once, so that what comes back can be
    // checked for each of them.
    ImportSettings dressed = dialog_->draft();
    auto& c = dressed.categorySettings;
    c.subCustomNames.set("fx-foley", "Steps");
    c.subColorOverride.set("fx-foley", {orderedColors()[3].first});
    c.subTrackOverride.set("fx-foley", "Foley");
    c.subMonoOverride.set("fx-foley", true);
    dialog_->changeDraft(dressed);
    pump();
    EXPECT_EQ(bucketRow(C::sfx, "fx-foley").nameCell().text(), "Steps");
    EXPECT_EQ(bucketRow(C::sfx, "fx-foley").trash().toolTip(),
              "Remove this subcategory \u2014 its contents go back to unassigned");

    // The bucket had one tag, its own. Removing it leaves that tag without a home, which makes the
    // dropdown appear with a count of one and turns nine of nine into 8/9.
    bucketRow(C::sfx, "fx-foley").trash().click();
    pump();
    EXPECT_FALSE(shownBuckets(C::sfx).contains("fx-foley"));
    UnassignedDropdown* unassigned = list(C::sfx).unassigned();
    ASSERT_NE(unassigned, nullptr);
    EXPECT_EQ(unassigned->text(), "1 unassigned");
    EXPECT_EQ(row(C::sfx).recognition().property("text").toString(), "8/9 assigned");
    reveal(*unassigned);
    unassigned->click();
    ASSERT_TRUE(unassigned->isMenuOpen());
    EXPECT_EQ(unassigned->noteText(), "NOT IN A SUBCATEGORY \u2014 THESE FOLLOW THE FX "
                                      "SETTINGS.\nPICK ONE TO MAKE IT A ROW.");
    // Asserted, since the next lines use the first item.
    ASSERT_EQ(unassigned->items().size(), 1u);
    EXPECT_EQ(unassigned->items().front()->text(), "Foley-type sounds");
    EXPECT_EQ(unassigned->items().front()->size(), UnassignedDropdown::itemSize);
    saveShot("unassigned");
    saveShot("unassigned-menu", unassigned->menu());
    unassigned->items().front()->click();
    pump();

    // Counted rather than merely looked for, so a bucket listed twice would fail. Its position is
    // left open.
    EXPECT_EQ(shownBuckets(C::sfx).count("fx-foley"), 1);
    SubCategoryRow& back = bucketRow(C::sfx, "fx-foley");
    EXPECT_EQ(back.nameCell().text(), "Foley-type sounds");
    EXPECT_EQ(back.trackButton().label(), "Select track");
    EXPECT_FALSE(back.mono().value());
    // With no colour of its own the bucket takes that of its category.
    EXPECT_EQ(draft().bucketEffectiveColor(C::sfx, "fx-foley"), draft().colorOf(C::sfx));
    EXPECT_EQ(list(C::sfx).unassigned(), nullptr);
    EXPECT_TRUE(draft().removedSubBuckets.isEmpty());

    // A custom bucket removed leaves the removed catalogue buckets alone.
    bucketRow(C::sfx, "fx-drones").trash().click();
    pump();
    list(C::sfx).addButton().click();
    pump();
    bucketRow(C::sfx, "custom-1734400000123").trash().click();
    pump();
    // Only catalogue buckets are remembered as removed, because they can be picked again. A custom
    // one is simply erased from its map and leaves no trace here.
    EXPECT_EQ(draft().removedSubBuckets, QStringList{"fx-drones"});
    EXPECT_TRUE(draft().customSubBuckets.empty());
}

TEST_F(SubBucketRowsTest, ColourTrackAndMonoOfABucket) {
    // The order counts: the track picker puts "None" first, so these tracks are its items 1, 2 and
    // 3.
    ASSERT_TRUE(settings->templateTracks().setTracks(
        {{"FX Main", "#3050FF"}, {"Whooshes", "#FF2020"}, {"Booms", ""}}));
    openPage();
    ImportSettings withTrack = dialog_->draft();
    withTrack.categorySettings.selectedProToolsTracks.set(C::sfx, "FX Main");
    dialog_->changeDraft(withTrack);
    pump();
    expand(C::sfx);
    // The same index, 30, is used for the swatch clicked below, so the list of colours and the
    // drawing of the palette have to share one order.
    const std::uint32_t cell = orderedColors()[30].first;

    bucketRow(C::sfx, "fx-whooshes").colorCell().click();
    pump();
    ASSERT_TRUE(bucketRow(C::sfx, "fx-whooshes").isPaletteOpen());
    QStringList buttons;
    // Only a bucket offers something to inherit, and the buttons are compared in their order as
    // well.
    for (auto* button :
         bucketRow(C::sfx, "fx-whooshes").palette()->findChildren<TarvoTextButton*>())
        buttons.append(button->text());
    EXPECT_EQ(buttons, (QStringList{"Inherit", "None", "Default"}));
    CategoryColorPalette& palette = *bucketRow(C::sfx, "fx-whooshes").palette();
    reveal(palette);
    saveShot("palette");
    // The swatch is given by a rectangle within the palette, so it is clicked by position with a
    // mouse event on the palette itself.
    QTest::mouseClick(&palette, Qt::LeftButton, {}, palette.swatchRect(30).center());
    pump();
    EXPECT_EQ(draft().bucketEffectiveColor(C::sfx, "fx-whooshes").argb, cell);
    // One click sets two overrides, the colour on screen and the Pro Tools colour that belongs to
    // it.
    EXPECT_EQ(draft().bucketEffectiveProToolsColor(C::sfx, "fx-whooshes"), (ProToolsColor{2, 8}));
    EXPECT_FALSE(bucketRow(C::sfx, "fx-whooshes").isPaletteOpen());
    bucketRow(C::sfx, "fx-whooshes").colorCell().click();
    pump();
    for (auto* button :
         bucketRow(C::sfx, "fx-whooshes").palette()->findChildren<TarvoTextButton*>())
        if (button->text() == "Inherit")
            button->click();
    pump();
    // "Inherit" removes both entries instead of storing the category's colour, so the bucket goes
    // on following later changes of the category.
    EXPECT_FALSE(draft().subColorOverride.contains("fx-whooshes"));
    EXPECT_FALSE(draft().subProToolsColorOverride.contains("fx-whooshes"));

    // The picker opens on the bucket's own track only; "None" follows the category again.
    bucketRow(C::sfx, "fx-whooshes").trackButton().click();
    pump();
    auto* picker = shown<TrackPickerDialog>();
    ASSERT_NE(picker, nullptr);
    // The category has "FX Main", yet the first item, "None", is marked: the picker shows what the
    // bucket itself has set, not what it inherits.
    EXPECT_TRUE(picker->items().front()->isSelected()) << "inherits: nothing of its own";
    picker->items()[2]->click();
    pump();
    EXPECT_EQ(*draft().subTrackOverride.find("fx-whooshes"), "Whooshes");
    EXPECT_EQ(bucketRow(C::sfx, "fx-whooshes").trackButton().label(), "Whooshes");
    bucketRow(C::sfx, "fx-whooshes").trackButton().click();
    pump();
    picker = shown<TrackPickerDialog>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->items()[2]->isSelected());
    // Choosing "None" erases the override, and the button shows the category's track again.
    picker->items().front()->click();
    pump();
    EXPECT_FALSE(draft().subTrackOverride.contains("fx-whooshes"));
    EXPECT_EQ(bucketRow(C::sfx, "fx-whooshes").trackButton().label(), "FX Main");

    bucketRow(C::sfx, "fx-whooshes").mono().click();
    pump();
    // The override has to exist as an entry, and the last line makes sure that the category itself
    // was not switched.
    ASSERT_NE(draft().subMonoOverride.find("fx-whooshes"), nullptr);
    EXPECT_TRUE(draft().bucketEffectiveMono(C::sfx, "fx-whooshes"));
    EXPECT_FALSE(draft().isMonoToStereo(C::sfx));
}

TEST_F(SubBucketRowsTest, RowsMoveByTheirGrips) {
    openPage();
    expand(C::music);
    SubCategoryRow& first = bucketRow(C::music, "mx-instrumental");
    SubCategoryRow& third = bucketRow(C::music, "mx-electronic");
    // Pressed on the first row's grip, let go below the third row's middle.
    QWidget* grip = first.findChild<DragGrip*>();
    ASSERT_NE(grip, nullptr);
    // Mouse events take positions relative to the widget they are sent to, so the target goes from
    // the third row through global coordinates into those of the grip. The 4 pixels put it past
    // the row's middle, which makes the first row land behind the third.
    const QPoint release =
        grip->mapFromGlobal(third.mapToGlobal(third.rect().center() + QPoint(0, 4)));
    QTest::mousePress(grip, Qt::LeftButton, {}, grip->rect().center());
    QTest::mouseRelease(grip, Qt::LeftButton, {}, release);
    pump();
    EXPECT_EQ(shownBuckets(C::music),
              (QStringList{"mx-music-vocals", "mx-electronic", "mx-instrumental", "mx-stems"}));
    // The draft stores the complete order, including the rows that were not dragged.
    EXPECT_EQ(*draft().subOrder.find(C::music), shownBuckets(C::music));
}

TEST_F(SubBucketRowsTest, TheEditedDraftIsSavedAndReadBackWhole) {
    ASSERT_TRUE(settings->templateTracks().setTracks({{"Console", "#20C060"}}));
    openPage();
    expand(C::sfx);
    list(C::sfx).addButton().click();
    pump();
    const QString custom = QStringLiteral("custom-1734400000123");
    // Five tags move into the new bucket, which leaves the five catalogue buckets they came from
    // empty.
    pickTags(C::sfx, custom,
             {"fx-ambience", "fx-hard-effects", "fx-whooshes", "fx-impacts", "fx-ui-beeps"},
             "Done");
    SubRenameDialog* rename = bucketRow(C::sfx, custom).rename();
    rename->field().setText("Console beeps");
    rename->save();
    pump();
    bucketRow(C::sfx, custom).mono().click();
    pump();
    bucketRow(C::sfx, "fx-drones").trash().click();
    pump();
    // Nine catalogue buckets less the removed one plus the custom one make nine rows. The custom
    // one is last, at index 8, and moves to the front.
    list(C::sfx).reorder(8, 0);
    pump();
    bucketRow(C::sfx, custom).colorCell().click();
    pump();
    bucketRow(C::sfx, custom).selectColor(orderedColors()[12].first);
    pump();
    bucketRow(C::sfx, custom).applyTrackChoice(QString("Console"));
    pump();
    EXPECT_EQ(bucketRow(C::sfx, custom).chips().chips(),
              (QStringList{"Ambience / ba\u2026", "Hard effects", "+3"}));
    EXPECT_FALSE(bucketRow(C::sfx, custom).nameCell().hasWarning());
    // Its only tag went to the custom bucket, so it has nothing left and warns.
    EXPECT_TRUE(bucketRow(C::sfx, "fx-ambience").nameCell().hasWarning());
    saveShot("custom");

    // A copy, taken while the dialog is still open, as it is compared with the file and the
    // restarted settings after the dialog has closed.
    const CategorySettings edited = draft();
    EXPECT_EQ(settings->importSettings().value(), ImportSettings{}) << "nothing saved before Save";
    dialog_->submitAndClose();
    flush();
    // Collects what the reader has to remark on. It has to stay empty, so a value that was only
    // read back with a remark would fail even if the result matched.
    JsonNotes notes;
    const ImportSettings read = importSettingsFromFileJson(readJson("importSettings.json"), notes);
    EXPECT_TRUE(notes.clean()) << notes.summary().toStdString();
    EXPECT_EQ(read.categorySettings, edited);
    // Starts the settings again over the same folder, so the last comparison goes through the
    // normal loading instead of the direct call to the reader above.
    restart();
    settle();
    EXPECT_EQ(settings->importSettings().value().categorySettings, edited) << "after a restart";
}

} // namespace
} // namespace mirelo
