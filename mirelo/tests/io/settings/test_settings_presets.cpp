/*
 * Checks the preset list kept in one JSON file, and the export and import of a single settings
 * file. The preset tests change the list through a notifier, then look at the raw JSON or load
 * another notifier on the same folder, so that both the live value and the written form are
 * covered. The transfer tests go through dialogs with scripted answers, where an unset path stands
 * for a cancelled dialog. Both halves share a draft with sub-category settings, since these must
 * survive when settings that came from a file are applied over it.
 */
#include "core/model/import_settings_json.h"
#include "core/model/settings_preset.h"
#include "io/settings/settings_presets_notifier.h"
#include "io/settings/settings_transfer.h"
#include "settings_test_support.h"

namespace mirelo {
namespace {

using testing_support::PrintTo;

using testing_support::keysOf;

// A draft with sub-category settings of its own, as the settings page makes them.
ImportSettings draftWithBuckets() {
    // The entries lean on one another: "custom-7" becomes a bucket of speech, and the tag home,
    // colour and order then refer to it by that id. Tests further down expect the same id, so it
    // can't be renamed here alone.
    ImportSettings draft;
    CategorySettings& c = draft.categorySettings;
    c.customSubBuckets.set("custom-7", "speech");
    c.tagHome.set("dx-crowd-walla", "custom-7");
    c.subColorOverride.set("custom-7", {0xFF102030});
    c.subTrackOverride.set("dx-singing", "Songs");
    c.subOrder.set(Category::speech, {"custom-7"});
    c.removedSubBuckets = {"dx-non-verbal"};
    return draft;
}

// Keeps order and duplicates, so comparing against the result checks position and count along with
// the names.
std::vector<QString> namesOf(const std::vector<SettingsPreset>& presets) {
    std::vector<QString> names;
    for (const auto& preset : presets)
        names.push_back(preset.name);
    return names;
}

class PresetsFile : public testing_support::SupportFolderTest {
protected:
    // Spelled out instead of taken from the notifier, so a change of the file's name there shows
    // up as a failure here.
    static constexpr auto name = "importSettingsPresets.json";

    // Gives a further notifier on the same folder at each call. The tests use a second one to see
    // what reached the disk, not what the first still holds in memory.
    std::unique_ptr<SettingsPresetsNotifier> load() { return loaded<SettingsPresetsNotifier>(); }
    static ImportSettings withNaming(NamingStyle style) {
        return ImportSettings{}.copyWith({.namingStyle = style});
    }
};

TEST_F(PresetsFile, SavingUnderAnExistingNameReplacesInPlace) {
    auto presets = load();
    EXPECT_FALSE(exists(name)); // nothing is written until a change
    ASSERT_TRUE(presets->savePreset("A", withNaming(NamingStyle::uppercase), std::nullopt).ok());
    ASSERT_TRUE(presets->savePreset("B", withNaming(NamingStyle::lowercase), std::nullopt).ok());
    ASSERT_TRUE(presets->savePreset("a", {}, std::nullopt).ok()); // names are case-sensitive
    // Overwrites index 0, so the list stays A, B, a; removing and appending would have given B, a,
    // A.
    ASSERT_TRUE(presets->savePreset("A", withNaming(NamingStyle::capitalize), std::nullopt).ok());
    EXPECT_EQ(namesOf(presets->value()), (std::vector<QString>{"A", "B", "a"}));
    EXPECT_EQ(presets->value()[0].settings.namingStyle, NamingStyle::capitalize);

    auto next = load();
    EXPECT_EQ(namesOf(next->value()), (std::vector<QString>{"A", "B", "a"}));
    EXPECT_EQ(next->value()[0].settings.namingStyle, NamingStyle::capitalize);
}

TEST_F(PresetsFile, DeletingRemovesEveryPresetOfThatName) {
    const Json settings = importSettingsToJson(ImportSettings{});
    Json file = Json::array();
    // Saving under an existing name replaces it, so a list with X in it twice has to be written
    // straight to the file.
    for (const char* presetName : {"X", "Y", "X"})
        file.push_back(Json{{"name", presetName}, {"settings", settings}});
    write(name, compactJson(file));

    auto presets = load();
    EXPECT_EQ(presets->value().size(), 3u);
    ASSERT_TRUE(presets->deletePreset("X").ok());
    EXPECT_EQ(namesOf(presets->value()), std::vector<QString>{"Y"});
    EXPECT_EQ(namesOf(load()->value()), std::vector<QString>{"Y"});
}

TEST_F(PresetsFile, OneBadEntryKeepsTheOthersAndIsWrittenBackUnchanged) {
    // Entry 1 has a string where the setting takes a boolean, and entry 2 is not an object at all.
    // Entry 3 has empty settings and still counts as readable, so two of the four entries load.
    const QByteArray file = R"([{"name":"Good","settings":{"colorStyle":"none"}},)"
                            R"({"name":"Bad","settings":{"createBackup":"yes"}},)"
                            R"(17,)"
                            R"({"name":"Later","settings":{},"exportCategories":[]}])";
    write(name, file);
    auto presets = load();
    EXPECT_EQ(namesOf(presets->value()), (std::vector<QString>{"Good", "Later"}));
    EXPECT_EQ(presets->value()[0].settings.colorStyle, ColorStyle::none);

    ASSERT_TRUE(presets->savePreset("New", {}, std::nullopt).ok());
    // The four entries of the file keep their places and the new one is appended at index 4,
    // although the notifier's own value had just two presets before the save.
    const Json written = readJson(name);
    ASSERT_EQ(written.size(), 5u);
    // Compared as text, so an entry that came back with its value corrected or with defaults
    // filled in would fail.
    EXPECT_EQ(written[1].dump(), R"({"name":"Bad","settings":{"createBackup":"yes"}})");
    EXPECT_EQ(written[2].dump(), "17");
    EXPECT_EQ(written[4]["name"], "New");
    EXPECT_EQ(read(QStringLiteral("importSettingsPresets.json.bak")), file);

    ASSERT_TRUE(presets->deletePreset("Bad").ok()); // only readable presets are deleted
    // Deleting a name that matches no readable preset succeeds and leaves all five entries, "Bad"
    // among them.
    EXPECT_EQ(readJson(name).size(), 5u);
    EXPECT_EQ(namesOf(load()->value()), (std::vector<QString>{"Good", "Later", "New"}));
}

TEST_F(PresetsFile, AFileThatIsNoListIsKeptAsideBeforeTheFirstSave) {
    write(name, "{\"name\":\"x\"}");
    auto presets = load();
    EXPECT_TRUE(presets->value().empty());
    EXPECT_EQ(read(name), QByteArray("{\"name\":\"x\"}")); // the load writes nothing
    ASSERT_TRUE(presets->savePreset("P", {}, std::nullopt).ok());
    EXPECT_EQ(read(QStringLiteral("importSettingsPresets.json.bak")),
              QByteArray("{\"name\":\"x\"}"));
    EXPECT_EQ(namesOf(load()->value()), std::vector<QString>{"P"});
}

TEST_F(PresetsFile, ASaveBeforeTheReadKeepsThePresetsOfTheFile) {
    write(name, R"([{"name":"Old","settings":{}}])");
    // Built directly instead of through load(), with the save issued before settle(). The new
    // preset has to be joined to the one in the file, giving Old, then New; writing out just the
    // list in memory would lose Old.
    SettingsPresetsNotifier presets(support, recorder());
    ASSERT_TRUE(presets.savePreset("New", {}, std::nullopt).ok());
    settle();
    EXPECT_EQ(namesOf(presets.value()), (std::vector<QString>{"Old", "New"}));
    EXPECT_EQ(namesOf(load()->value()), (std::vector<QString>{"Old", "New"}));
}

TEST_F(PresetsFile, ExportCategoriesAreWrittenOnlyWhenCarried) {
    auto presets = load();
    // With nullopt the preset carries no categories and the key is left out, while an empty vector
    // is a carried list and is written as []. The reload below must still tell the two apart.
    ASSERT_TRUE(presets->savePreset("None", {}, std::nullopt).ok());
    ASSERT_TRUE(presets->savePreset("Empty", {}, std::vector<ExportCategory>{}).ok());
    const Json written = readJson(name);
    EXPECT_EQ(keysOf(written[0]), (std::vector<std::string>{"name", "settings"}));
    EXPECT_EQ(written[1]["exportCategories"].dump(), "[]");
    // Pins the file form of the settings: a key added to it or dropped from it changes this count.
    EXPECT_EQ(written[0]["settings"].size(), 16u);

    auto next = load();
    EXPECT_FALSE(next->value()[0].exportCategories);
    ASSERT_TRUE(next->value()[1].exportCategories);
    EXPECT_TRUE(next->value()[1].exportCategories->empty());
}

TEST_F(PresetsFile, APresetFromTheFileKeepsTheDraftsSubCategorySettings) {
    const ImportSettings draft = draftWithBuckets();
    // Differs from the draft in the colour style alone. That is why the last check can ask for
    // equality: the colour from the file plus the sub-category settings of the draft must add up
    // to exactly these settings.
    ImportSettings saved = draft.copyWith({.colorStyle = ColorStyle::none});
    auto presets = load();
    ASSERT_TRUE(presets->savePreset("Mine", saved, std::nullopt).ok());

    // Saved in this run: the preset holds the whole settings.
    const SettingsPreset& inMemory = presets->value().front();
    // Applied over default settings, so the buckets can come from nowhere but the preset. Over the
    // draft, a lost bucket would go unnoticed.
    EXPECT_EQ(applyPresetSettings(ImportSettings{}, inMemory.settings, inMemory.subCategoryFields),
              saved);

    // Read back: the file form has no sub-category settings, so the draft keeps its own.
    const SettingsPreset fromFile = load()->value().front();
    // This flag tells applyPresetSettings that the empty tag homes mean "not stored", so that they
    // don't replace those of the draft.
    EXPECT_EQ(fromFile.subCategoryFields, SubCategoryFields::absent);
    EXPECT_TRUE(fromFile.settings.categorySettings.tagHome.empty());
    const ImportSettings applied =
        applyPresetSettings(draft, fromFile.settings, fromFile.subCategoryFields);
    EXPECT_EQ(applied.colorStyle, ColorStyle::none);
    EXPECT_EQ(applied.categorySettings.tagHomeOf("dx-crowd-walla"), "custom-7");
    EXPECT_EQ(applied.categorySettings.orderedBucketIds(Category::speech).front(), "custom-7");
    EXPECT_EQ(applied, saved);
}

// Dialogs that answer as a user would.
class ScriptedDialogs : public FileDialogs {
public:
    // Left unset, either path makes its dialog answer nullopt, as if the user had cancelled.
    std::optional<QString> savePath;
    std::optional<QString> openPath;
    // Grows with every call and is not reset, so a test that compares it needs a fresh object for
    // each dialog.
    QStringList asked;

    std::optional<QString> saveFile(const QString& title, const QString& suggestedName,
                                    const QString& extension) override {
        asked << title << suggestedName << extension;
        return savePath;
    }
    std::optional<QString> openFile(const QString& title, const QString& extension) override {
        asked << title << extension;
        return openPath;
    }
};

class SettingsTransfer : public testing_support::SupportFolderTest {};

TEST_F(SettingsTransfer, ExportAppendsTheExtensionUnlessPresentInLowerCase) {
    struct Case {
        QString chosen;
        QString written;
    };
    // The test for the extension is case-sensitive and looks at the very end of the name:
    // "y.MIREL" and "w.mirel.json" both gain ".mirel", and "z.mirel" alone stays as chosen.
    const std::vector<Case> cases{{"x", "x.mirel"},
                                  {"y.MIREL", "y.MIREL.mirel"},
                                  {"z.mirel", "z.mirel"},
                                  {"w.mirel.json", "w.mirel.json.mirel"}};
    const std::vector<ExportCategory> categories{ExportCategory::create("Dialog")};
    for (const auto& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.savePath = path(c.chosen);
        auto result = exportSettingsFile(dialogs, draftWithBuckets(), categories);
        ASSERT_TRUE(result.ok()) << result.error().toStdString();
        // The result is the path written, which may differ from the one the dialog gave.
        EXPECT_EQ(result.value(), path(c.written));
        EXPECT_TRUE(exists(c.written)) << c.written.toStdString();
        EXPECT_EQ(dialogs.asked, (QStringList{"Export settings", "tarvo_settings.mirel", "mirel"}));
    }
    const Json json = readJson("x.mirel");
    // The keys are taken from default settings, though the exported draft has buckets of its own,
    // so this also shows that sub-category settings add no key to the file.
    std::vector<std::string> expected = keysOf(importSettingsToJson(ImportSettings{}));
    expected.push_back("exportCategories");
    EXPECT_EQ(keysOf(json), expected);
    EXPECT_EQ(json["exportCategories"][0]["name"], "Dialog");

    ScriptedDialogs cancelled;
    // Cancelling is a success with an empty value, not an error, so ok() alone does not mean that
    // a file was written.
    auto none = exportSettingsFile(cancelled, {}, {});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
}

struct ImportCase {
    const char* label;
    QByteArray file;
    bool accepted;
};

class SettingsImport : public SettingsTransfer, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(SettingsImport, ChecksTheWholeFileBeforeAnythingIsApplied) {
    const auto& c = GetParam();
    write("in.mirel", c.file);
    ScriptedDialogs dialogs;
    dialogs.openPath = path("in.mirel");
    auto result = importSettingsFile(dialogs);
    EXPECT_EQ(result.ok(), c.accepted);
    if (!result.ok()) {
        EXPECT_FALSE(result.error().isEmpty());
    }
}

// Two of the cases put a bad category behind a valid colour style: the 3 after "FX", or "yes" for
// "selected", must refuse the whole file and not just the part that is wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsImport,
    ::testing::Values(ImportCase{"onlyColorStyle", R"({"colorStyle":"none"})", true},
                      ImportCase{"withCategories", R"({"exportCategories":[{"name":"FX"}]})", true},
                      ImportCase{"badCategoryAfterGoodSettings",
                                 R"({"colorStyle":"none","exportCategories":[{"name":"FX"},3]})",
                                 false},
                      ImportCase{"wrongTypeInACategory",
                                 R"({"colorStyle":"none","exportCategories":[{"selected":"yes"}]})",
                                 false},
                      ImportCase{"wrongTypeInTheSettings", R"({"skipSilence":"no"})", false},
                      ImportCase{"notAnObject", R"(["colorStyle"])", false},
                      ImportCase{"notJson", "colorStyle: none", false}),
    testing_support::CaseLabel());

TEST_F(SettingsTransfer, AFileWithOnlyAColourStyleKeepsTheRestAtFallbacks) {
    write("only.mirel", R"({"colorStyle":"none"})");
    ScriptedDialogs dialogs;
    dialogs.openPath = path("only.mirel");
    auto result = importSettingsFile(dialogs);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.value());
    const SettingsFileContents& contents = *result.value();
    EXPECT_FALSE(contents.exportCategories); // the current categories stay
    ImportSettings expected;
    expected.colorStyle = ColorStyle::none;
    // Set explicitly, because the fallback for missing category settings is the defaults() value,
    // whatever a plain ImportSettings starts with.
    expected.categorySettings = CategorySettings::defaults();
    EXPECT_EQ(contents.settings, expected);

    const ImportSettings draft = draftWithBuckets();
    const ImportSettings applied =
        applyPresetSettings(draft, contents.settings, SubCategoryFields::absent);
    EXPECT_EQ(applied.colorStyle, ColorStyle::none);
    // Both sides get empty sub-category settings first, which leaves the other category settings
    // to compare. Those come from the file's fallbacks, while the two checks after this show that
    // the draft's own buckets remain.
    EXPECT_EQ(applied.categorySettings.withSubCategorySettingsOf({}),
              CategorySettings::defaults().withSubCategorySettingsOf({}));
    EXPECT_EQ(applied.categorySettings.tagHome, draft.categorySettings.tagHome);
    EXPECT_EQ(applied.categorySettings.removedSubBuckets, QStringList{"dx-non-verbal"});

    ScriptedDialogs cancelled;
    auto none = importSettingsFile(cancelled);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
}

} // namespace
} // namespace mirelo
