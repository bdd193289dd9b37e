/*
 * Covers the import settings as values: letter-case styles for names, partial copies, the spelling
 * of enumeration names, and the trip to JSON and back. The naming style cases run as one
 * parameterised test, and the others each build their own ImportSettings. The round trip is the
 * widest check, since it compares whole settings objects, nested category settings included.
 */
#include "core/model/import_settings.h"
#include "core/model/import_settings_json.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::PrintTo;

// The label only identifies the case; the test itself compares nothing but the styled name.
// GoogleTest needs case names to be unique and made of letters, digits and underscores, so keep
// new labels to that form.
struct NamingCase {
    const char* label;
    NamingStyle style;
    QString name;
    QString expected;
};

class NamingStyleApply : public ::testing::TestWithParam<NamingCase> {};

TEST_P(NamingStyleApply, GivesTheStylesLetterCase) {
    const auto& c = GetParam();
    EXPECT_EQ(applyNamingStyle(c.style, c.name), c.expected);
}

// Mixed case and a double space make the styles tell apart: title casing raises the first letter
// of each word, capitalize only that of the whole text, and both lower the rest. The spaces must
// survive, so words can't simply be split and rejoined with one space.
const QString twoSpaces = QStringLiteral("dIALOG  main");

// The last case starts with a letter that takes two UTF-16 units in a QString. Its case has to be
// changed as a pair, since changing the first unit alone would leave the letter as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamingStyleApply,
    ::testing::Values(
        NamingCase{"titleKeepsBothSpaces", NamingStyle::titleCasing, twoSpaces, "Dialog  Main"},
        NamingCase{"capitalize", NamingStyle::capitalize, twoSpaces, "Dialog  main"},
        NamingCase{"uppercase", NamingStyle::uppercase, twoSpaces, "DIALOG  MAIN"},
        NamingCase{"lowercase", NamingStyle::lowercase, twoSpaces, "dialog  main"},
        NamingCase{"titleLeadingSpace", NamingStyle::titleCasing, " fx ", " Fx "},
        NamingCase{"titleOfEmpty", NamingStyle::titleCasing, "", ""},
        NamingCase{"capitalizeOfEmpty", NamingStyle::capitalize, "", ""},
        // Full case mapping: one character may become two.
        NamingCase{"upperSharpS", NamingStyle::uppercase, QStringLiteral("straße"), "STRASSE"},
        NamingCase{"titleNonBmpFirst", NamingStyle::titleCasing, QStringLiteral("𐐨A b"),
                   QStringLiteral("𐐀a B")}),
    testing_support::CaseLabel());

TEST(ImportSettings, CopyWithKeepsWhatItCannotChange) {
    ImportSettings settings;
    settings.skipSilence = true;
    settings.renameOption = RenameOption::keepFilename;
    settings.trackHeight = TrackHeight::jumbo;
    settings.namingStyle = NamingStyle::lowercase;

    // Only the fields named in the braces change; the others are carried over from the source
    // object.
    const ImportSettings copy = settings.copyWith({.createBackup = true});
    EXPECT_TRUE(copy.createBackup);
    EXPECT_TRUE(copy.skipSilence);
    EXPECT_EQ(copy.renameOption, RenameOption::keepFilename);
    EXPECT_EQ(copy.trackHeight, TrackHeight::jumbo);
    EXPECT_EQ(copy.namingStyle, NamingStyle::lowercase);

    const ImportSettings changed =
        settings.copyWith({.colorStyle = ColorStyle::none, .showVideoTracks = false});
    EXPECT_EQ(changed.colorStyle, ColorStyle::none);
    EXPECT_FALSE(changed.showVideoTracks);
    // Also shows that the first copyWith left settings itself unchanged, as its createBackup went
    // into the copy alone.
    EXPECT_FALSE(changed.createBackup);
}

// Names are matched exactly as declared, odd spellings included. The tidier forms tried at the end
// find nothing, so renaming an enumerator would make previously stored values unreadable.
TEST(ImportSettings, EnumerationsKeepTheirStoredSpelling) {
    EXPECT_EQ(enumName(TrackRenameOption::keepOriginalname), QStringLiteral("keepOriginalname"));
    EXPECT_EQ(enumName(ColorStyle::defaultColoryStyle), QStringLiteral("defaultColoryStyle"));
    EXPECT_EQ(enumText(TrackHeight::fitToWindow), QStringLiteral("TrackHeight.fitToWindow"));
    EXPECT_EQ(enumByName<ColorStyle>("defaultColorStyle"), std::nullopt);
    EXPECT_EQ(enumByName<TrackRenameOption>("keepOriginalName"), std::nullopt);
}

// A field lost on the way shows up only if its value here differs from the default, so a new field
// needs a non-default value in this test.
TEST(ImportSettings, FileFormRoundTripsEveryField) {
    ImportSettings settings;
    settings.createBackup = true;
    settings.skipSilence = true;
    settings.renameOption = RenameOption::keepFilename;
    settings.trackHeight = TrackHeight::micro;
    settings.colorStyle = ColorStyle::none;
    settings.namingStyle = NamingStyle::uppercase;
    settings.showVideoTracks = false;
    settings.trackRenameOption = TrackRenameOption::keepOriginalname;
    settings.highlightIncompleteMetadata = false;
    settings.chainToNextMinute = false;
    CategorySettings& c = settings.categorySettings;
    // A short order must come back as it is, without the absent categories being filled in.
    c.order = {Category::video, Category::sfx};
    c.colors.set(Category::video, {0xFFFFFFFF});
    c.selectedProToolsTracks.set(Category::music, "MX 1");
    c.monoToStereo.set(Category::speech, true);
    c.subEnabled.set("dx-singing", false);
    c.subCustomNames.set("custom-1", "Walla");
    // Zero is a valid stored colour and must not be read back as a missing override.
    c.subColorOverride.set("custom-1", {0});
    c.subProToolsColorOverride.set("dx-singing", {2, 4});
    c.subTrackOverride.set("dx-singing", "Songs");
    c.subMonoOverride.set("custom-1", true);
    c.subOrder.set(Category::speech, {"custom-1", "dx-singing"});
    c.macroExpanded.set(Category::sfx, true);
    c.tagHome.set("dx-crowd-walla", "custom-1");
    // The empty home means unassigned. Dropping it when writing would send the tag back to its own
    // bucket.
    c.tagHome.set("dx-non-verbal", "");
    c.customSubBuckets.set("custom-1", "speech");
    c.removedSubBuckets = {"dx-studio-speech"};

    JsonNotes notes;
    // The inner call writes and the outer one reads; the reader must give back an equal object and
    // leave nothing in notes.
    EXPECT_EQ(importSettingsFromFileJson(importSettingsFileJson(settings), notes), settings);
    EXPECT_TRUE(notes.clean());
}

} // namespace
} // namespace mirelo
