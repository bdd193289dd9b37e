/*
 * Checks the values that describe an export and the notifier that holds them. The first tests work
 * on plain values: route names, categories and copies of the state. The later ones put JSON into a
 * support folder, load a notifier, change it through setAllCategories and compare the file's bytes
 * or what a second load gives. Loading leaves the files as they are, and a change writes the
 * category file. Favourites are only read, and route outputs live in memory.
 */
#include "core/model/export_setup.h"
#include "io/settings/export_setup_notifier.h"
#include "io/settings/settings_notifiers.h"
#include "settings_test_support.h"

#include <QRegularExpression>

namespace mirelo {
namespace {

using testing_support::PrintTo;

using testing_support::keysOf;

// The third group must start with the version digit 4 and the fourth with the variant digit 8, 9,
// a or b. Braces or upper-case digits do not match, so the test also fixes the text form of the
// id.
bool isUuidV4(const QString& id) {
    static const QRegularExpression pattern(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return pattern.match(id).hasMatch();
}

TEST(RouteOutput, DisplayNameDropsTheMarkerAndOneLeadingSpace) {
    struct Case {
        QString name;
        QString shown;
    };
    // The space after the marker goes with it, which is why "Bus Active. 2" becomes "Bus 2" with
    // one space. In " Active.  Main" this leaves two spaces in front of "Main"; one leading space
    // is then dropped and the other stays.
    const std::vector<Case> cases{{"Active. Out 1-2", "Out 1-2"},
                                  {"Inactive. Bus A", "Bus A"},
                                  {" Active.  Main", " Main"},
                                  {"Active: Out 3", "Out 3"}, // the marker is a pattern
                                  {"Bus Active. 2", "Bus 2"},
                                  {"Main", "Main"},
                                  {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ((RouteOutput{c.name, "out"}.displayName()), c.shown) << c.name.toStdString();
}

TEST(RouteOutput, EqualByNameAndType) {
    const RouteOutput a{"Out 1", "out"};
    EXPECT_EQ(a, (RouteOutput{"Out 1", "out"}));
    EXPECT_NE(a, (RouteOutput{"Out 1", "bus"}));
    EXPECT_NE(a, (RouteOutput{"Out 1", std::nullopt}));
    // Qt's hash containers need equal keys to have equal hashes, so qHash must keep in step with
    // operator==.
    EXPECT_EQ(qHash(a), qHash(RouteOutput{"Out 1", "out"}));
}

TEST(ExportCategory, AddCategoryAppendsACustomOneWithDefaults) {
    const auto categories = withCustomCategoryAdded({ExportCategory::create("Dialog")});
    ASSERT_EQ(categories.size(), 2u);
    const ExportCategory& added = categories.back();
    EXPECT_EQ(added.name, "Custom");
    EXPECT_TRUE(isUuidV4(added.id));
    EXPECT_NE(added.id, categories.front().id);
    EXPECT_EQ(added.colorArgb, 0xFFFF4402u);
    EXPECT_FALSE(added.routeOutput);
    EXPECT_FALSE(added.selected);

    // The route is an optional inside the optional patch field. A named field replaces the route,
    // even with an empty value that clears it; a field left out, as in the copy that only sets the
    // name, keeps it.
    const ExportCategory routed = added.copyWith({.routeOutput = RouteOutput{"Bus", "bus"}});
    EXPECT_EQ(routed.id, added.id);
    EXPECT_TRUE(routed.routeOutput);
    EXPECT_FALSE(routed.copyWith({.routeOutput = std::optional<RouteOutput>()}).routeOutput);
    EXPECT_TRUE(routed.copyWith({.name = "FX"}).routeOutput);
}

TEST(ExportSetupState, CopyWithResetsTheBounceOptions) {
    ExportSetupState state;
    state.bounce.progress = 40;
    state.bounce.destination = "/tmp/x";
    state.routeOutputs = {{"Out", "out"}};
    // The patch names only the categories, yet progress 40 and the destination are gone from the
    // copy while the routes stay.
    const ExportSetupState next = state.copyWith({.categories = std::vector<ExportCategory>{}});
    EXPECT_EQ(next.bounce, BounceOptions{});
    EXPECT_EQ(next.routeOutputs, state.routeOutputs);
    EXPECT_EQ(next.bounce.audioFormats.front().sampleRate, 48000);
    EXPECT_EQ(enumText(StemChannel::mono), "StemChannel.mono");
    // `auto` is a C++ keyword, so the enumerator has another name than the text it stands for.
    EXPECT_EQ(enumText(BounceMethod::autoBounce), "BounceMethod.auto");
}

class ExportSetupFiles : public testing_support::SupportFolderTest {
protected:
    static constexpr auto categoriesName = "exportCategories.json";
    static constexpr auto favoritesName = "exportFavoritePrints.json";

    // The tests look at value() directly after this call, so the notifier it returns must already
    // have done its read.
    std::unique_ptr<ExportSetupNotifier> load() { return loaded<ExportSetupNotifier>(); }
};

TEST_F(ExportSetupFiles, OldKeysAreReadAndWrittenBackUnderTheNewNames) {
    // 4278190335 is 0xFF0000FF, opaque blue as ARGB. The entry has no id, so loading has to make
    // one.
    write(categoriesName, R"([{"categoryName":"Dialog","color":4278190335}])");
    auto setup = load();
    ASSERT_EQ(setup->value().categories.size(), 1u);
    const ExportCategory& dialog = setup->value().categories.front();
    EXPECT_EQ(dialog.name, "Dialog");
    EXPECT_EQ(dialog.colorArgb, 0xFF0000FFu);
    EXPECT_TRUE(isUuidV4(dialog.id));
    EXPECT_FALSE(dialog.routeOutput);
    EXPECT_FALSE(dialog.selected);
    // Nothing is written back by the load.
    EXPECT_EQ(read(categoriesName),
              QByteArray(R"([{"categoryName":"Dialog","color":4278190335}])"));

    // The list is changed in a copy and handed back whole, since setAllCategories is what saves
    // it.
    auto categories = setup->value().categories;
    categories.front() =
        categories.front().copyWith({.routeOutput = RouteOutput{"Active. Bus 1", "bus"}});
    ASSERT_TRUE(setup->setAllCategories(categories).ok());
    const Json written = readJson(categoriesName);
    // keysOf gives a vector, so the order of the keys is checked too. The route keeps its
    // "Active." marker in the file; only displayName() drops it.
    EXPECT_EQ(keysOf(written[0]),
              (std::vector<std::string>{"id", "name", "routeOutput", "colorArgb", "selected"}));
    EXPECT_EQ(written[0]["routeOutput"].dump(), R"({"name":"Active. Bus 1","type":"bus"})");
    // The save put the generated id into the file, so a new load can give an equal list.
    EXPECT_EQ(load()->value().categories, categories);
}

struct UnreadableCase {
    // GoogleTest allows only letters, digits and underscores in the names of parameterised cases,
    // so a label has no spaces.
    const char* label;
    QByteArray file;
};

class ExportCategoriesUnreadable : public ExportSetupFiles,
                                   public ::testing::WithParamInterface<UnreadableCase> {};

// One bad element empties the whole list instead of being left out. The file keeps its bytes until
// the first change, which moves them to the .bak file, so what could not be read is not lost to
// the new list.
TEST_P(ExportCategoriesUnreadable, LeaveTheListEmptyAndTheFileUntilAChange) {
    const auto& c = GetParam();
    write(categoriesName, c.file);
    auto setup = load();
    EXPECT_TRUE(setup->value().categories.empty());
    EXPECT_EQ(read(categoriesName), c.file);

    ASSERT_TRUE(setup->setAllCategories({ExportCategory::create("FX")}).ok());
    EXPECT_EQ(read(QStringLiteral("exportCategories.json.bak")), c.file);
    EXPECT_EQ(load()->value().categories, setup->value().categories);
}

// Two rows put a valid "FX" next to a bad element to show that the good one is not kept alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportCategoriesUnreadable,
    ::testing::Values(UnreadableCase{"notAList", R"({"name":"FX"})"},
                      UnreadableCase{"notJson", "[{"},
                      UnreadableCase{"elementNotAnObject", R"([{"name":"FX"},"Dialog"])"},
                      UnreadableCase{"wrongTypeInOne", R"([{"name":"FX"},{"name":5}])"},
                      UnreadableCase{"routeOfWrongType", R"([{"name":"FX","routeOutput":"Out"}])"}),
    testing_support::CaseLabel());

TEST_F(ExportSetupFiles, FavouritesAreReadOnlyAndRehydratedWithoutTracks) {
    // Several stored fields go against what the load must give: favorite false, selected true and
    // channel "left" come out as a favourite, unselected and stereo.
    const QByteArray favorites =
        R"([{"name":"Stems","channel":"left","selected":true,"favorite":false,)"
        R"("tracks":[{"name":"Bus 1","type":"bus","selected":true},{"name":"A1","type":"aux"}],)"
        R"("categories":[{"categoryName":"Dialog"}],"selectionTimeline":{"in":1}}])";
    write(favoritesName, favorites);
    auto setup = load();
    ASSERT_EQ(setup->value().prints.size(), 1u);
    const PrintDefinition& print = setup->value().prints.front();
    EXPECT_TRUE(print.favorite);
    EXPECT_FALSE(print.selected);
    EXPECT_EQ(print.channel, StemChannel::stereo);
    EXPECT_TRUE(print.soloMode);
    ASSERT_EQ(print.tracks.size(), 2u);
    // The stored type "bus" loads as an audio track, while "aux" keeps its type. Neither track has
    // a colour or an export flag, so opaque black and exportable are the defaults. Only "Bus 1" is
    // stored as selected, hence one selected track.
    EXPECT_EQ(print.tracks[0].type, PtTrackType::audio);
    EXPECT_EQ(print.tracks[1].type, PtTrackType::aux);
    EXPECT_EQ(print.tracks[0].colorArgb, 0xFF000000u);
    EXPECT_TRUE(print.tracks[1].isExportable);
    EXPECT_EQ(print.selectedTracks().size(), 1u);
    EXPECT_EQ(print.categories.front().name, "Dialog");
    ASSERT_TRUE(print.selectionTimeline);
    EXPECT_TRUE(setup->value().customPrints().empty());

    // Rehydrating drops the tracks and keeps the print itself with its name.
    setup->rehydrateFavorites();
    EXPECT_TRUE(setup->value().prints.front().tracks.empty());
    EXPECT_EQ(setup->value().prints.front().name, "Stems");

    // A change of the categories saves, and that save must leave the favourites alone: same bytes,
    // no .bak file.
    ASSERT_TRUE(setup->setAllCategories({}).ok());
    EXPECT_EQ(read(favoritesName), favorites); // never written
    EXPECT_FALSE(exists(QStringLiteral("exportFavoritePrints.json.bak")));
}

TEST_F(ExportSetupFiles, RoutesStayInMemoryAndAChangeBeforeTheReadKeepsTheFile) {
    write(categoriesName, R"([{"name":"Old"}])");
    // Built directly instead of through load(), because the change must come while the first read
    // is still queued.
    ExportSetupNotifier setup(support, recorder());
    setup.setRouteOutputs({{"Out 1-2", "out"}});
    ASSERT_TRUE(setup.setAllCategories({ExportCategory::create("New")}).ok());
    settle(); // the queued read must not bring back the older list
    ASSERT_EQ(setup.value().categories.size(), 1u);
    EXPECT_EQ(setup.value().categories.front().name, "New");
    EXPECT_EQ(setup.value().routeOutputs.size(), 1u);
    EXPECT_EQ(load()->value().categories, setup.value().categories);
}

TEST_F(ExportSetupFiles, ProvidersMakeEachNotifierOnceOnFirstUse) {
    SettingsProviders providers(support, recorder());
    // The addresses are compared, since a second notifier for the same file would hold a value of
    // its own.
    EXPECT_EQ(&providers.exportSetup(), &providers.exportSetup());
    EXPECT_EQ(providers.exportSetup().categoriesPath(), path(categoriesName));
    EXPECT_FALSE(providers.pendingSessionExport().value());
    providers.pendingSessionExport().clear();
    EXPECT_EQ(&providers.importSettings(), &providers.importSettings());
    // Runs the queued work of the notifiers made so far, after which the import settings have
    // their file.
    settle();
    EXPECT_TRUE(exists("importSettings.json"));
    EXPECT_FALSE(exists("categorySettings.json")); // not used yet, not made
}

} // namespace
} // namespace mirelo
