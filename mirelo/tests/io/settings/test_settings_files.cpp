/*
 * Checks the JSON settings files of the support folder, from a first start through damaged content
 * to failed writes. The import and category settings are read on a later turn of the event loop,
 * so their tests let it run through settle() or load() before they rely on the file's values; the
 * template tracks are read in the constructor. A file with unusable content is copied to .bak
 * before it is replaced or removed. The last tests cover the folder itself, what stands in for it
 * when it cannot be made, and the size limit for a file.
 */
#include "core/model/import_settings_json.h"
#include "io/settings/category_settings_notifier.h"
#include "io/settings/import_settings_notifier.h"
#include "io/settings/settings_file.h"
#include "io/settings/template_tracks_notifier.h"
#include "settings_test_support.h"

#include <functional>

namespace mirelo {
namespace {

using testing_support::PrintTo;

using testing_support::keysOf;

class ImportSettingsFile : public testing_support::SupportFolderTest {
protected:
    static constexpr auto name = "importSettings.json";

    // A fresh notifier over the folder, after its read has run.
    std::unique_ptr<ImportSettingsNotifier> load() { return loaded<ImportSettingsNotifier>(); }
    // The next start must read back exactly what is in force now.
    void expectNextLoadReads(const ImportSettingsNotifier& current) {
        // A second notifier reads the folder while the first still lives; that works because a
        // save is complete when update returns. The preset name is compared apart, as it is not
        // part of the settings value.
        auto next = load();
        EXPECT_EQ(next->value(), current.value());
        EXPECT_EQ(next->activePresetName(), current.activePresetName());
    }
};

// The order is the order in the file, and comparisons are exact, so a new setting needs its key
// here at the right place. The 27 keys leave out activePresetName, which is written only when a
// preset is named.
const std::vector<std::string> fileKeys{"createBackup",
                                        "skipSilence",
                                        "renameOption",
                                        "trackRenameOption",
                                        "trackHeight",
                                        "colorStyle",
                                        "namingStyle",
                                        "categoryOrder",
                                        "categoryColors",
                                        "categoryProToolsColors",
                                        "categorySelectedTracks",
                                        "categoryCustomNames",
                                        "categoryMonoToStereo",
                                        "subEnabled",
                                        "subCustomNames",
                                        "subColorOverride",
                                        "subProToolsColorOverride",
                                        "subTrackOverride",
                                        "subMonoOverride",
                                        "subOrder",
                                        "macroExpanded",
                                        "tagHome",
                                        "customSubBuckets",
                                        "removedSubBuckets",
                                        "showVideoTracks",
                                        "highlightIncompleteMetadata",
                                        "chainToNextMinute"};

TEST_F(ImportSettingsFile, FirstStartWritesTheDefaultsCompactly) {
    ImportSettingsNotifier notifier(support, recorder());
    EXPECT_EQ(notifier.value(), ImportSettings{});
    EXPECT_FALSE(exists(name)); // read on a later turn
    settle();

    const auto bytes = read(name);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(bytes->contains('\n'));
    EXPECT_FALSE(bytes->contains(": "));
    const Json json = readJson(name);
    EXPECT_EQ(keysOf(json), fileKeys);
    EXPECT_EQ(json["colorStyle"], "colorPalette");
    // Colours are stored as plain unsigned numbers: speech is 4293348412, or 0xFFE74C3C, which a
    // signed 32-bit integer could not hold. The dumped text also fixes the order of the
    // categories.
    EXPECT_EQ(json["categoryColors"].dump(),
              R"({"speech":4293348412,"music":4281257073,"sfx":4281637083,)"
              R"("unknown":4287997350,"others":4281616734})");
    EXPECT_EQ(json["categoryProToolsColors"]["speech"].dump(), "[1,8]");
    EXPECT_EQ(notifier.value().colorStyle, ColorStyle::colorPalette);
    EXPECT_FALSE(exists(QStringLiteral("importSettings.json.bak")));
}

struct ImportSettingsLoadCase {
    const char* label;
    QByteArray file;
    std::function<void(const ImportSettings&)> check;
    bool keptAside; // the file did not load cleanly
};

class ImportSettingsLoad : public ImportSettingsFile,
                           public ::testing::WithParamInterface<ImportSettingsLoadCase> {};

TEST_P(ImportSettingsLoad, EachKeyTakesItsOwnFallback) {
    const auto& c = GetParam();
    write(name, c.file);
    auto notifier = load();
    c.check(notifier->value());

    const QString bak = QStringLiteral("importSettings.json.bak");
    EXPECT_EQ(exists(bak), c.keptAside);
    if (c.keptAside) {
        EXPECT_EQ(read(bak), c.file); // the user's file, byte for byte
        // Even a file with one or two keys comes back with the full set, since a rewrite stores
        // the whole settings object.
        EXPECT_EQ(keysOf(readJson(name)), fileKeys);
    } else {
        EXPECT_EQ(read(name), c.file); // a clean file is not rewritten
    }
    expectNextLoadReads(*notifier);
}

using C = Category;

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportSettingsLoad,
    ::testing::Values(
        ImportSettingsLoadCase{"emptyObject", "{}",
                               [](const ImportSettings& s) {
                                   // Without colorStyle the file predates the palette.
                                   EXPECT_EQ(s.colorStyle, ColorStyle::defaultColoryStyle);
                                   // Apart from colorStyle, the missing keys checked here give the
                                   // ordinary defaults. A first start without a file gives
                                   // colorPalette, so {} and no file are not the same.
                                   EXPECT_EQ(s.categorySettings, CategorySettings::defaults());
                                   EXPECT_FALSE(s.createBackup);
                                   EXPECT_TRUE(s.showVideoTracks);
                                   EXPECT_TRUE(s.chainToNextMinute);
                                   EXPECT_EQ(s.trackHeight, TrackHeight::medium);
                               },
                               false},
        ImportSettingsLoadCase{
            "nullsTakeFallbacks", R"({"categoryOrder":null,"createBackup":null,"colorStyle":null})",
            [](const ImportSettings& s) {
                // null is treated as a missing key, for colorStyle as well, and the file is not
                // set aside.
                EXPECT_EQ(s.categorySettings.order, CategorySettings::defaults().order);
                EXPECT_EQ(s.colorStyle, ColorStyle::defaultColoryStyle);
            },
            false},
        ImportSettingsLoadCase{"emptyOrderStaysEmpty",
                               R"({"categoryOrder":[],"colorStyle":"none"})",
                               [](const ImportSettings& s) {
                                   // An empty list is a value of its own and is kept; a missing or
                                   // null order gives the default one instead.
                                   EXPECT_TRUE(s.categorySettings.order.empty());
                                   EXPECT_EQ(s.colorStyle, ColorStyle::none);
                               },
                               false},
        ImportSettingsLoadCase{
            "unknownCategoryNamesAreOthers",
            R"({"categoryOrder":["speech","drums","others"],)"
            R"("categoryCustomNames":{"Speech":"Talk"}})",
            [](const ImportSettings& s) {
                // Names match by exact case. "drums" is unknown and becomes others without merging
                // with the others already there, so three names stay three entries; "Speech" with
                // a capital is unknown too, so its custom name lands on others.
                EXPECT_EQ(s.categorySettings.order,
                          (std::vector<Category>{C::speech, C::others, C::others}));
                EXPECT_EQ(s.categorySettings.customNames.size(), 1u);
                EXPECT_EQ(*s.categorySettings.customNames.find(C::others), "Talk");
            },
            true},
        ImportSettingsLoadCase{
            "wrongTypeKeepsTheRest",
            R"({"createBackup":"yes","skipSilence":true,"colorStyle":"none",)"
            R"("categoryColors":{"speech":1},"tagHome":{"dx-singing":"custom-1"},)"
            R"("customSubBuckets":{"custom-1":"speech"},)"
            R"("subTrackOverride":{"custom-1":"Songs"}})",
            [](const ImportSettings& s) {
                EXPECT_FALSE(s.createBackup);
                EXPECT_TRUE(s.skipSilence);
                EXPECT_EQ(s.colorStyle, ColorStyle::none);
                // A colour map in the file replaces the default map and is not merged with it, so
                // speech is the one colour left in it.
                EXPECT_EQ(s.categorySettings.colors.size(), 1u);
                EXPECT_EQ(s.categorySettings.colorOf(C::speech).argb, 1u);
                EXPECT_EQ(s.categorySettings.tagHomeOf("dx-singing"), "custom-1");
                EXPECT_EQ(s.categorySettings.bucketEffectiveTrack(C::speech, "custom-1"), "Songs");
            },
            true},
        ImportSettingsLoadCase{
            "wrongTypeInsideAMap",
            R"({"categoryColors":{"speech":"red"},"subOrder":{"speech":["a",3]},)"
            R"("subEnabled":[],"removedSubBuckets":["dx-singing"],"namingStyle":"uppercase"})",
            [](const ImportSettings& s) {
                // One wrong element costs its whole map: "red" brings back all the default
                // colours, and the 3 after "a" leaves subOrder empty. Keys outside that map are
                // not touched.
                EXPECT_EQ(s.categorySettings.colors, CategorySettings::defaults().colors);
                EXPECT_TRUE(s.categorySettings.subOrder.empty());
                EXPECT_EQ(s.categorySettings.removedSubBuckets, QStringList{"dx-singing"});
                EXPECT_EQ(s.namingStyle, NamingStyle::uppercase);
            },
            true},
        ImportSettingsLoadCase{
            "colourOutOfRangeAndShortProToolsCell",
            R"({"categoryColors":{"speech":4294967296},)"
            R"("categoryProToolsColors":{"speech":[1]},"chainToNextMinute":false})",
            [](const ImportSettings& s) {
                // 4294967296 is 2 to the power 32, one more than 32 bits can hold, and is refused
                // rather than wrapped to 0. The cell [1] has one number where a pair such as [1,8]
                // is needed. Both maps fall back to their defaults.
                EXPECT_EQ(s.categorySettings.colors, CategorySettings::defaults().colors);
                EXPECT_EQ(s.categorySettings.proToolsColors,
                          CategorySettings::defaults().proToolsColors);
                EXPECT_FALSE(s.chainToNextMinute);
            },
            true},
        ImportSettingsLoadCase{"unknownValueNames",
                               R"({"trackHeight":"huge","trackRenameOption":"keepOriginalName",)"
                               R"("colorStyle":"defaultColorStyle"})",
                               [](const ImportSettings& s) {
                                   // The value names in this file are all unknown, so each key
                                   // takes its own fallback; for colorStyle that is the same value
                                   // a missing key gives.
                                   EXPECT_EQ(s.trackHeight, TrackHeight::medium);
                                   EXPECT_EQ(s.trackRenameOption, TrackRenameOption::renameAll);
                                   EXPECT_EQ(s.colorStyle, ColorStyle::defaultColoryStyle);
                               },
                               true},
        ImportSettingsLoadCase{
            "subColourKeepsItsIntegerPart", R"({"subColorOverride":{"custom-1":255.9}})",
            [](const ImportSettings& s) {
                // 255.9 is cut to 255, not rounded, and the file is not set aside.
                EXPECT_EQ(s.categorySettings.subColorOverride.find("custom-1")->argb, 255u);
            },
            false},
        ImportSettingsLoadCase{"notJson", "{\"createBackup\":tru",
                               [](const ImportSettings& s) { EXPECT_EQ(s, ImportSettings{}); },
                               true},
        ImportSettingsLoadCase{"notAnObject", "[1,2]",
                               [](const ImportSettings& s) { EXPECT_EQ(s, ImportSettings{}); },
                               true}),
    testing_support::CaseLabel());

TEST_F(ImportSettingsFile, ThePresetNameTravelsInTheFile) {
    auto notifier = load();
    ImportSettings changed = notifier->value().copyWith({.createBackup = true});
    ASSERT_TRUE(notifier->update(changed, QStringLiteral("Film")).ok());
    Json json = readJson(name);
    // The 27 usual keys and the preset name, which goes at the end.
    EXPECT_EQ(keysOf(json).size(), 28u);
    EXPECT_EQ(keysOf(json).back(), "activePresetName");
    EXPECT_EQ(json["activePresetName"], "Film");
    expectNextLoadReads(*notifier);

    // nullopt takes the key out of the file altogether rather than writing null.
    ASSERT_TRUE(notifier->update(changed, std::nullopt).ok());
    EXPECT_EQ(keysOf(readJson(name)), fileKeys);

    // Changing the name alone rewrites the file with the settings in force, so createBackup must
    // still be true in it.
    ASSERT_TRUE(notifier->setActivePresetName(QStringLiteral("TV")).ok());
    EXPECT_EQ(readJson(name)["activePresetName"], "TV");
    EXPECT_TRUE(readJson(name)["createBackup"].get<bool>());
    expectNextLoadReads(*notifier);
}

TEST_F(ImportSettingsFile, TheLastOfManySavesStays) {
    auto notifier = load();
    ImportSettings settings = notifier->value();
    for (int i = 0; i < 20; ++i) {
        // Each round changes both the settings and the preset name, so a late or lost write would
        // show: the last round has i = 19, and both must read back as 19.
        settings.categorySettings.customNames.set(Category::speech, QString::number(i));
        ASSERT_TRUE(notifier->update(settings, QString::number(i)).ok());
    }
    EXPECT_EQ(load()->value().categorySettings.getDisplayName(Category::speech), "19");
    expectNextLoadReads(*notifier);
    // Writes go through a temporary that is renamed into place: nothing else is left.
    EXPECT_EQ(QDir(support).entryList(QDir::Files), QStringList{"importSettings.json"});
}

TEST_F(ImportSettingsFile, AChangeBeforeTheReadStillKeepsABadFileAside) {
    write(name, R"({"createBackup":1,"namingStyle":"lowercase"})");
    ImportSettingsNotifier notifier(support, recorder());
    ImportSettings mine;
    // update replaces the whole settings object, so the file's namingStyle is not carried over;
    // after the save only the .bak copy still holds it. A session data setter, by contrast,
    // changes one field on top of the file's values.
    mine.skipSilence = true;
    ASSERT_TRUE(notifier.update(mine, std::nullopt).ok());
    settle(); // the queued read must not bring the file's values back
    EXPECT_EQ(notifier.value(), mine);
    // createBackup is the number 1 and not a boolean, which makes the file a damaged one. Its
    // bytes must be set aside before the first save replaces them, even though the queued read had
    // not run by then.
    EXPECT_EQ(read(QStringLiteral("importSettings.json.bak")),
              QByteArray(R"({"createBackup":1,"namingStyle":"lowercase"})"));
    expectNextLoadReads(notifier);
}

TEST_F(ImportSettingsFile, AFailedWriteIsReportedAndTheStateKept) {
    auto notifier = load();
    // A folder at the file's place: the rename into place fails.
    QFile::remove(path(name));
    // load() has already written the defaults, so that file has to go before a folder can take its
    // name.
    QDir().mkpath(path(name));
    // Drops what load() may have printed, so the count below covers the failed write alone.
    printed.clear();
    const auto result = notifier->update(ImportSettings{}.copyWith({.createBackup = true}), {});
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(QFileInfo(path(name)).isDir());
    EXPECT_TRUE(notifier->value().createBackup); // the state is kept for the run
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.front().startsWith("[Settings] cannot write"));
}

class CategorySettingsFile : public testing_support::SupportFolderTest {
protected:
    static constexpr auto name = "categorySettings.json";
};

struct CategoryCase {
    const char* label;
    QByteArray file;
    std::function<void(const CategorySettings&)> check;
    bool replaced; // the defaults were written over the file
    // Can be false while replaced is true: without a file there is nothing to set aside.
    bool keptAside;
};

class CategorySettingsLoad : public CategorySettingsFile,
                             public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(CategorySettingsLoad, LoadsOrFallsBackToDefaults) {
    const auto& c = GetParam();
    // A null array stands for no file at all; an empty but non-null one would be written as an
    // empty file.
    if (!c.file.isNull())
        write(name, c.file);
    CategorySettingsNotifier notifier(support, recorder());
    settle();
    c.check(notifier.value());
    EXPECT_EQ(exists(QStringLiteral("categorySettings.json.bak")), c.keptAside);
    if (c.keptAside) {
        EXPECT_EQ(read(QStringLiteral("categorySettings.json.bak")), c.file);
    }
    if (c.replaced) {
        // The written form has all five keys in this order, even when the file lacked some.
        EXPECT_EQ(keysOf(readJson(name)),
                  (std::vector<std::string>{"order", "colors", "proToolsColors", "customNames",
                                            "monoToStereo"}));
    } else {
        EXPECT_EQ(read(name), c.file);
    }
    // A second start must agree. For the partly damaged files this shows that the kept values,
    // such as the name Score, went into the new file.
    CategorySettingsNotifier next(support, recorder());
    settle();
    EXPECT_EQ(next.value(), notifier.value());
}

// Holds the three keys order, colors and proToolsColors. customNames and monoToStereo may be
// missing; they read as empty and the file stays untouched.
const QByteArray minimalCategories =
    R"({"order":["sfx","speech"],"colors":{"sfx":1},"proToolsColors":{"sfx":[2,2]}})";

// Damage weighs differently by place. A missing order or an unknown key in colors discards
// everything and gives the defaults, whereas an unknown key in customNames only moves its name to
// others.
INSTANTIATE_TEST_SUITE_P(
    Cases, CategorySettingsLoad,
    ::testing::Values(
        CategoryCase{"noFile", QByteArray(),
                     [](const CategorySettings& s) { EXPECT_EQ(s, CategorySettings::defaults()); },
                     true, false},
        CategoryCase{"withoutNamesAndFlags", minimalCategories,
                     [](const CategorySettings& s) {
                         EXPECT_EQ(s.order, (std::vector<Category>{C::sfx, C::speech}));
                         EXPECT_TRUE(s.customNames.empty());
                         EXPECT_TRUE(s.monoToStereo.empty());
                     },
                     false, false},
        CategoryCase{"missingOrder", R"({"colors":{},"proToolsColors":{}})",
                     [](const CategorySettings& s) { EXPECT_EQ(s, CategorySettings::defaults()); },
                     true, true},
        CategoryCase{"unknownColourKey", R"({"order":[],"colors":{"drums":1},"proToolsColors":{}})",
                     [](const CategorySettings& s) { EXPECT_EQ(s, CategorySettings::defaults()); },
                     true, true},
        CategoryCase{
            "unknownNameKeyIsOthers",
            R"({"order":[],"colors":{},"proToolsColors":{},)"
            R"("customNames":{"drums":"Drums"}})",
            [](const CategorySettings& s) { EXPECT_EQ(*s.customNames.find(C::others), "Drums"); },
            true, true},
        CategoryCase{"wrongTypeKeepsTheRest",
                     R"({"order":["music"],"colors":{"music":7},"proToolsColors":{},)"
                     R"("monoToStereo":{"music":"yes"},"customNames":{"music":"Score"}})",
                     [](const CategorySettings& s) {
                         // The text "yes" costs the monoToStereo map alone; order, colours and
                         // names keep the file's values.
                         EXPECT_EQ(s.order, std::vector<Category>{C::music});
                         EXPECT_EQ(s.colorOf(C::music).argb, 7u);
                         EXPECT_EQ(s.getDisplayName(C::music), "Score");
                         EXPECT_TRUE(s.monoToStereo.empty());
                     },
                     true, true}),
    testing_support::CaseLabel());

class TemplateTracksFile : public testing_support::SupportFolderTest {
protected:
    static constexpr auto name = "templateTracks.json";
};

TEST_F(TemplateTracksFile, BlankOrMissingFileMeansNoCache) {
    EXPECT_FALSE(TemplateTracksNotifier(support, recorder()).value());
    write(name, " \n\t ");
    TemplateTracksNotifier notifier(support, recorder());
    EXPECT_FALSE(notifier.value());
    EXPECT_FALSE(exists(QStringLiteral("templateTracks.json.bak")));
}

TEST_F(TemplateTracksFile, CachesTracksAndReadsThemAtOnce) {
    TemplateTracksNotifier notifier(support, recorder());
    ASSERT_TRUE(notifier.setTracks({{"DX 1", "#ff0000"}, {"FX 1", {}}}).ok());
    EXPECT_EQ(read(name), QByteArray(R"([{"name":"DX 1","color":"#ff0000"},)"
                                     R"({"name":"FX 1","color":""}])"));
    ASSERT_FALSE(printed.isEmpty());
    // The message carries the count, the names joined by commas and the full path, so a change to
    // its wording has to be made here too.
    EXPECT_EQ(printed.back(),
              QStringLiteral("[TemplateTracks] CACHING 2 track(s): DX 1, FX 1 → ") + path(name));

    TemplateTracksNotifier next(support, recorder()); // no turn of the event loop needed
    ASSERT_TRUE(next.value());
    EXPECT_EQ(*next.value(), *notifier.value());

    // An empty list is cached as []: the file exists and value() holds a vector with nothing in
    // it. That differs from no cache, where value() itself is empty.
    ASSERT_TRUE(notifier.setTracks({}).ok());
    EXPECT_EQ(read(name), QByteArray("[]"));
    ASSERT_TRUE(notifier.value());
    EXPECT_TRUE(notifier.value()->empty());
}

TEST_F(TemplateTracksFile, ClearRemovesTheFileAndNeedsNone) {
    TemplateTracksNotifier empty(support, recorder());
    EXPECT_TRUE(empty.clearTracks().ok());
    EXPECT_EQ(QDir(support).entryList(QDir::Files), QStringList());

    ASSERT_TRUE(empty.setTracks({{"A", "1"}}).ok());
    // Reads the cached track in its constructor, so clearing has to drop both the value in memory
    // and the file.
    TemplateTracksNotifier notifier(support, recorder());
    EXPECT_TRUE(notifier.clearTracks().ok());
    EXPECT_FALSE(notifier.value());
    EXPECT_FALSE(exists(name));
}

TEST_F(TemplateTracksFile, ElementsThatAreNoTracksAreSkippedAndTheFileKept) {
    // The bare 5 and the object without a name are dropped. B has a name but a number for its
    // colour, so it stays, with an empty colour.
    const QByteArray file =
        R"([{"name":"A","color":"#1"},5,{"color":"#2"},{"name":"B","color":3}])";
    write(name, file);
    TemplateTracksNotifier notifier(support, recorder());
    ASSERT_TRUE(notifier.value());
    EXPECT_EQ(*notifier.value(), (std::vector<TemplateTrack>{{"A", "#1"}, {"B", ""}}));
    // Clearing removes the file, so it too must first set damaged content aside; the copy has the
    // user's bytes and not just the two tracks that were read.
    ASSERT_TRUE(notifier.clearTracks().ok());
    EXPECT_EQ(read(QStringLiteral("templateTracks.json.bak")), file);
}

class SupportPath : public testing_support::SupportFolderTest {};

TEST_F(SupportPath, IsTheApplicationsFolderInTheDataLocation) {
    // The path follows the XDG layout, and the folder must already exist when the test body
    // starts.
    EXPECT_EQ(support, home.path() + "/.local/share/mirelo");
    EXPECT_TRUE(QFileInfo(support).isDir());
    EXPECT_EQ(supportFilePath(support, "x.json"), support + "/x.json");
}

TEST_F(SupportPath, FallsBackToTheTemporaryFolder) {
    // A file where the data folder should be: the folder cannot be made.
    QFile blocker(home.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Has to be set before the call, which works out the path anew. It points at the plain file,
    // which cannot hold a folder.
    qputenv("XDG_DATA_HOME", (home.path() + "/blocked").toUtf8());
    printed.clear();
    EXPECT_EQ(resolveAppSupportPath(recorder()), QDir::tempPath());
    // One line gives the reason and the next the folder used instead. Only the start of the first
    // is checked, so the text of the reason itself is left open.
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].startsWith("[TARVO] getApplicationSupportDirectory failed: "));
    EXPECT_EQ(printed[1], "[TARVO] Falling back to temporary directory: " + QDir::tempPath());
}

TEST(SettingsFileRead, RefusesWhatCannotBeASettingsFile) {
    QTemporaryDir dir;
    const QString big = dir.filePath("big.json");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the length without writing any data, so the file is exactly one byte over the limit.
    ASSERT_TRUE(file.resize(maxSettingsFileSize + 1));
    file.close();
    EXPECT_FALSE(readSettingsFile(big).ok());
}

} // namespace
} // namespace mirelo
