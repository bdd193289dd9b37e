/*
 * Checks how user choices are laid over built-in defaults and then resolved for buckets, clips and
 * whole tracks. A clip's tag leads to its home bucket, the bucket's override is used if there is
 * one, and otherwise the category's value applies, with the built-in default behind it. The tests
 * fill the maps of a settings object directly and then ask the methods that resolve them. The
 * final test reads the stereo flags through ImportSettings, which holds the same settings as a
 * member.
 */
#include "core/model/categories_settings.h"
#include "core/model/import_settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::tagIds;

// GoogleTest builds a new fixture object for each test, so every TEST_F starts from untouched
// defaults and its changes can't reach another test.
class CategorySettingsTest : public ::testing::Test {
protected:
    CategorySettings settings = CategorySettings::defaults();
};

// Video is missing from the default order but still resolves to a name and colours, so absence
// from the order must not be read as an unknown category.
TEST_F(CategorySettingsTest, DefaultsCoverEveryCategoryButVideo) {
    EXPECT_EQ(settings.order,
              (std::vector<Category>{Category::speech, Category::music, Category::sfx,
                                     Category::unknown, Category::others}));
    EXPECT_EQ(settings.getDisplayName(Category::video), QStringLiteral("Video"));
    EXPECT_EQ(settings.colorOf(Category::video).argb, 0xFF2E7D32u);
    EXPECT_EQ(settings.proToolsColorOf(Category::video), (ProToolsColor{1, 15}));
    EXPECT_EQ(settings.getDisplayName(Category::sfx), QStringLiteral("FX"));
    EXPECT_FALSE(settings.isMonoToStereo(Category::speech));
    EXPECT_FALSE(settings.isMacroExpanded(Category::music));
}

TEST_F(CategorySettingsTest, UserValuesWinOverDefaults) {
    settings.customNames.set(Category::speech, "Dialogue");
    settings.colors.set(Category::video, {0xFF000001});
    settings.proToolsColors.set(Category::music, {2, 3});
    settings.monoToStereo.set(Category::sfx, true);
    EXPECT_EQ(settings.getDisplayName(Category::speech), QStringLiteral("Dialogue"));
    EXPECT_EQ(settings.colorOf(Category::video).argb, 0xFF000001u);
    EXPECT_EQ(settings.proToolsColorOf(Category::music), (ProToolsColor{2, 3}));
    EXPECT_TRUE(settings.isMonoToStereo(Category::sfx));
}

TEST_F(CategorySettingsTest, OrderedBucketIds) {
    // With no user order set, the ids come out in catalog order.
    const QStringList catalogOrder{"dx-sync-dialogue", "dx-studio-speech", "dx-crowd-walla",
                                   "dx-non-verbal", "dx-singing"};
    EXPECT_EQ(settings.orderedBucketIds(Category::speech), catalogOrder);

    // Listed ids that exist come first, in the user's order; the unknown id is dropped, and the
    // buckets not listed follow in catalog order. Here two listed ids lead and the three others
    // are appended, so an incomplete saved order never hides a bucket.
    settings.subOrder.set(Category::speech, {"dx-singing", "no-such-bucket", "dx-crowd-walla"});
    EXPECT_EQ(settings.orderedBucketIds(Category::speech),
              (QStringList{"dx-singing", "dx-crowd-walla", "dx-sync-dialogue", "dx-studio-speech",
                           "dx-non-verbal"}));

    // A removed bucket stays gone whatever the user's order says.
    settings.removedSubBuckets = {"dx-crowd-walla"};
    EXPECT_EQ(settings.orderedBucketIds(Category::speech),
              (QStringList{"dx-singing", "dx-sync-dialogue", "dx-studio-speech", "dx-non-verbal"}));
}

TEST_F(CategorySettingsTest, CustomBucketsJoinTheirCategoryOnly) {
    // The value is the category's name as text, not the enum, and it decides which category the
    // custom bucket joins.
    settings.customSubBuckets.set("custom-2", "sfx");
    settings.customSubBuckets.set("custom-1", "music");
    settings.customSubBuckets.set("custom-3", "sfx");
    const QStringList sfx = settings.orderedBucketIds(Category::sfx);
    // Nine catalog buckets plus the two custom ones filed under sfx; custom-1 went to music. The
    // catalog buckets take positions 0 to 8, so mid(9) picks out just the custom ones.
    ASSERT_EQ(sfx.size(), 11);
    EXPECT_EQ(sfx.mid(9), (QStringList{"custom-2", "custom-3"})); // in the map's order
    EXPECT_TRUE(settings.bucketBelongsTo(Category::sfx, "custom-2"));
    EXPECT_FALSE(settings.bucketBelongsTo(Category::music, "custom-2"));
    EXPECT_TRUE(settings.bucketBelongsTo(Category::music, "mx-stems"));
    EXPECT_FALSE(settings.bucketBelongsTo(Category::speech, "mx-stems"));
    // An id found neither in the catalog nor among the custom buckets belongs to no category.
    EXPECT_FALSE(settings.bucketBelongsTo(Category::sfx, "custom-9"));
    EXPECT_TRUE(settings.isCustomBucket("custom-1"));
    EXPECT_FALSE(settings.isCustomBucket("fx-foley"));
}

TEST_F(CategorySettingsTest, TagsInBucketsAndUnassignedTags) {
    // The three entries cover the possible homes: a custom bucket, no bucket at all (empty text),
    // and another catalog bucket. A tag without an entry lives in the bucket that carries its own
    // id, as fx-ambience shows below.
    settings.tagHome.set("fx-foley", "custom-1");
    settings.tagHome.set("fx-drones", "");
    settings.tagHome.set("fx-risers", "fx-impacts");
    EXPECT_EQ(settings.tagHomeOf("fx-foley"), QStringLiteral("custom-1"));
    EXPECT_EQ(settings.tagHomeOf("fx-ambience"), QStringLiteral("fx-ambience"));
    // custom-1 is not registered in customSubBuckets here, yet the tag is found: this lookup goes
    // by tagHome alone.
    EXPECT_EQ(tagIds(settings.tagsInBucket(Category::sfx, "custom-1")), QStringList{"fx-foley"});
    // The bucket keeps its own tag and gains the one moved in.
    EXPECT_EQ(tagIds(settings.tagsInBucket(Category::sfx, "fx-impacts")),
              (QStringList{"fx-impacts", "fx-risers"}));
    EXPECT_EQ(tagIds(settings.unassignedTags(Category::sfx)), QStringList{"fx-drones"});
    EXPECT_TRUE(settings.unassignedTags(Category::speech).empty());
}

TEST_F(CategorySettingsTest, BucketDisplayName) {
    settings.customSubBuckets.set("custom-1", "sfx");
    settings.tagHome.set("fx-foley", "custom-1");
    // A custom bucket without a user name borrows the label of its tag, but only while it holds
    // exactly one. With two tags or none there is no single label to borrow, so the placeholder is
    // used.
    EXPECT_EQ(settings.bucketDisplayName("custom-1"), QStringLiteral("Foley-type sounds"));

    // Works on a copy so that the one-tag state in settings stays intact for the variants that
    // follow.
    CategorySettings twoTags = settings;
    twoTags.tagHome.set("fx-drones", "custom-1");
    EXPECT_EQ(twoTags.bucketDisplayName("custom-1"), QStringLiteral("New subcategory"));

    CategorySettings noTag = settings;
    // Without its entry the tag returns to its own bucket, which leaves custom-1 empty.
    noTag.tagHome.remove("fx-foley");
    EXPECT_EQ(noTag.bucketDisplayName("custom-1"), QStringLiteral("New subcategory"));

    EXPECT_EQ(settings.bucketDisplayName("custom-404"), QStringLiteral("New subcategory"));
    EXPECT_EQ(settings.bucketDisplayName("fx-drones"), QStringLiteral("Drones / textures"));
    // A user's name wins over the catalog label.
    settings.subCustomNames.set("fx-drones", "Pads");
    EXPECT_EQ(settings.bucketDisplayName("fx-drones"), QStringLiteral("Pads"));
}

TEST_F(CategorySettingsTest, BucketValuesFallBackToTheCategory) {
    // The category gets a track and a mono flag, then fx-foley overrides every value. fx-drones
    // gets no override, so each pair of checks below shows the override first and the inherited
    // value second.
    settings.selectedProToolsTracks.set(Category::sfx, "FX Template");
    settings.monoToStereo.set(Category::sfx, true);
    settings.subColorOverride.set("fx-foley", {0xFF111111});
    settings.subProToolsColorOverride.set("fx-foley", {2, 2});
    settings.subTrackOverride.set("fx-foley", "Foley Template");
    // An override of false must beat the category's true: what counts is that an entry exists, not
    // whether its value is true.
    settings.subMonoOverride.set("fx-foley", false);

    EXPECT_EQ(settings.bucketEffectiveColor(Category::sfx, "fx-foley").argb, 0xFF111111u);
    EXPECT_EQ(settings.bucketEffectiveColor(Category::sfx, "fx-drones").argb, 0xFF3498DBu);
    EXPECT_EQ(settings.bucketEffectiveProToolsColor(Category::sfx, "fx-foley"),
              (ProToolsColor{2, 2}));
    EXPECT_EQ(settings.bucketEffectiveProToolsColor(Category::sfx, "fx-drones"),
              (ProToolsColor{1, 21}));
    EXPECT_EQ(settings.bucketEffectiveTrack(Category::sfx, "fx-foley"),
              QStringLiteral("Foley Template"));
    EXPECT_EQ(settings.bucketEffectiveTrack(Category::sfx, "fx-drones"),
              QStringLiteral("FX Template"));
    // With no track on either level the result is empty text, whereas templateTrackOfClipTag
    // reports the same situation as nullopt.
    EXPECT_EQ(settings.bucketEffectiveTrack(Category::music, "mx-stems"), QString());
    EXPECT_FALSE(settings.bucketEffectiveMono(Category::sfx, "fx-foley"));
    EXPECT_TRUE(settings.bucketEffectiveMono(Category::sfx, "fx-drones"));
}

TEST_F(CategorySettingsTest, ClipTagValues) {
    settings.subColorOverride.set("fx-foley", {0xFF111111});
    settings.subColorOverride.set("fx-drones", {0xFF222222});
    // The tag keeps its colour override but has no home. The override must then be ignored, which
    // is why the checks below expect the plain sfx colour and not 0xFF222222.
    settings.tagHome.set("fx-drones", "");
    const Color sfx = settings.colorOf(Category::sfx);
    const Color speech = settings.colorOf(Category::speech);

    EXPECT_EQ(settings.colorOfClipTag(Category::sfx, QString("fx-foley")).argb, 0xFF111111u);
    // A tag homed in another category's bucket gives the category's own colour.
    EXPECT_EQ(settings.colorOfClipTag(Category::speech, QString("fx-foley")), speech);
    // Unassigned tags, empty and absent tags count as no tag.
    EXPECT_EQ(settings.colorOfClipTag(Category::sfx, QString("fx-drones")), sfx);
    EXPECT_EQ(settings.colorOfClipTag(Category::sfx, QString("")), sfx);
    EXPECT_EQ(settings.colorOfClipTag(Category::sfx, std::nullopt), sfx);
    EXPECT_EQ(settings.proToolsColorOfClipTag(Category::sfx, QString("fx-drones")),
              settings.proToolsColorOf(Category::sfx));
}

TEST_F(CategorySettingsTest, TemplateTrackOfClipTag) {
    // The track is looked up in steps: nothing set gives nullopt, then the category's track
    // applies, then the bucket's override wins.
    EXPECT_EQ(settings.templateTrackOfClipTag(Category::sfx, QString("fx-foley")), std::nullopt);
    settings.selectedProToolsTracks.set(Category::sfx, "FX Template");
    EXPECT_EQ(settings.templateTrackOfClipTag(Category::sfx, QString("fx-foley")),
              QString("FX Template"));
    settings.subTrackOverride.set("fx-foley", "Foley Template");
    EXPECT_EQ(settings.templateTrackOfClipTag(Category::sfx, QString("fx-foley")),
              QString("Foley Template"));
    // An empty override counts as not set and falls through to the category's track, unlike the
    // mono override, where false is a real value.
    settings.subTrackOverride.set("fx-foley", "");
    EXPECT_EQ(settings.templateTrackOfClipTag(Category::sfx, QString("fx-foley")),
              QString("FX Template"));
}

TEST_F(CategorySettingsTest, TrackValuesAgreeOrFallBack) {
    settings.subColorOverride.set("fx-foley", {0xFF111111});
    settings.subColorOverride.set("fx-drones", {0xFF222222});
    const Color sfx = settings.colorOf(Category::sfx);
    using Tags = std::vector<std::optional<QString>>;

    // A track without clips has no tags to compare and takes the category's value.
    EXPECT_EQ(settings.colorOfTrackClips(Category::sfx, {}), sfx);
    EXPECT_EQ(
        settings.colorOfTrackClips(Category::sfx, Tags{QString("fx-foley"), QString("fx-foley")})
            .argb,
        0xFF111111u);
    // The two clips resolve to 0xFF111111 and 0xFF222222. They disagree, so the category's colour
    // is used and neither clip wins by coming first.
    EXPECT_EQ(
        settings.colorOfTrackClips(Category::sfx, Tags{QString("fx-foley"), QString("fx-drones")}),
        sfx);
    // An untagged clip resolves to the category colour, which differs from the bucket's.
    EXPECT_EQ(settings.colorOfTrackClips(Category::sfx, Tags{QString("fx-foley"), std::nullopt}),
              sfx);
    // No template track is set on either level, so both clips resolve to nothing, and so does the
    // track.
    EXPECT_EQ(
        settings.templateTrackOfTrackClips(Category::sfx, Tags{std::nullopt, QString("fx-foley")}),
        std::nullopt);

    settings.subProToolsColorOverride.set("fx-foley", {2, 5});
    settings.subProToolsColorOverride.set("fx-drones", {2, 6});
    // {2, 5} and {2, 6} differ only in the second number, which is enough to fall back to the sfx
    // default {1, 21}.
    EXPECT_EQ(settings.proToolsColorOfTrackClips(Category::sfx,
                                                 Tags{QString("fx-foley"), QString("fx-drones")}),
              (ProToolsColor{1, 21}));
}

// Category tracks come before bucket overrides. The empty speech entry is skipped, and the second
// "MX Stem" is dropped because the name is already listed. Music precedes sfx although its index
// is higher, so the result is not sorted by category.
TEST_F(CategorySettingsTest, AllTemplateTrackNamesInMapOrderWithoutRepeats) {
    settings.selectedProToolsTracks.set(Category::music, "MX Stem");
    settings.selectedProToolsTracks.set(Category::speech, "");
    settings.selectedProToolsTracks.set(Category::sfx, "FX Stem");
    settings.subTrackOverride.set("fx-foley", "Foley");
    settings.subTrackOverride.set("mx-stems", "MX Stem");
    EXPECT_EQ(settings.allTemplateTrackNames(), (QStringList{"MX Stem", "FX Stem", "Foley"}));
}

TEST(ImportSettings, StereoCategoriesComeFromTheMonoToStereoFlags) {
    ImportSettings settings;
    EXPECT_FALSE(settings.anyMonoToStereo());
    EXPECT_TRUE(settings.stereoCategories().empty());
    // An entry holding false must count the same as no entry, so only speech ends up in the set.
    settings.categorySettings.monoToStereo.set(Category::music, false);
    settings.categorySettings.monoToStereo.set(Category::speech, true);
    EXPECT_TRUE(settings.anyMonoToStereo());
    EXPECT_EQ(settings.stereoCategories(), std::set<Category>{Category::speech});
}

} // namespace
} // namespace mirelo
