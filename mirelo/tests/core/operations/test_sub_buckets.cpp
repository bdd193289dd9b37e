// The edits of sub-category buckets, each checked through the look-ups that classification and
// the import read afterwards (tagsInBucket, unassignedTags, orderedBucketIds, bucketEffective…).
#include "core/operations/color_mapping.h"
#include "core/operations/sub_buckets.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirelo {
namespace {

using testing_support::tagIds;

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using C = Category;
namespace sb = sub_buckets;

// The shared starting point of these tests. The edits return new settings instead of changing
// their argument, so one test cannot disturb the next.
const CategorySettings defaults = CategorySettings::defaults();
// The nine catalogue buckets of sfx in their default order. Each id also names the tag that the
// bucket holds by default, which is why the same strings serve as buckets and as tags below.
const QStringList fxBuckets{"fx-ambience", "fx-hard-effects", "fx-foley",
                            "fx-designed", "fx-whooshes",     "fx-impacts",
                            "fx-risers",   "fx-drones",       "fx-ui-beeps"};

// A bucket of sfx with every override set, holding fx-foley and fx-drones.
CategorySettings withDressedBucket(CategorySettings s, const QString& bucket) {
    // The settings came in by value, so the caller's are untouched. When bucket is fx-foley
    // itself, this line leaves that tag at home and only fx-drones moves.
    s.tagHome.set("fx-foley", bucket);
    s.tagHome.set("fx-drones", bucket);
    s.subCustomNames.set(bucket, "Steps");
    s.subColorOverride.set(bucket, {0xFF00BE2D});
    s.subProToolsColorOverride.set(bucket, {1, 15});
    s.subTrackOverride.set(bucket, "FX Steps");
    s.subMonoOverride.set(bucket, true);
    return s;
}

TEST(SubBuckets, ColourIsTheBucketsOwnOrTheCategorys) {
    CategorySettings sfx = defaults;
    // A colour of its own for the category, so that an inherited colour can be told from a picked
    // one.
    sfx.colors.set(C::sfx, {0xFF112233});
    // Index 7 is the eighth palette entry, hence the expected Pro Tools colour {1, 8}.
    const std::uint32_t cell18 = orderedColors()[7].first;
    const struct {
        const char* label;
        // Each edit starts from the same settings and returns a changed copy. The parameter of the
        // generic lambdas is deduced as const, so an edit cannot alter the base for the cases
        // after it.
        std::function<CategorySettings(const CategorySettings&)> edit;
        std::uint32_t colour;
        ProToolsColor proTools;
    } cases[] = {
        {"untouched", [](auto& s) { return s; }, 0xFF112233, {1, 21}},
        {"palette cell 1_8",
         [&](auto& s) { return sb::selectColor(s, "fx-foley", cell18); },
         cell18,
         {1, 8}},
        // "None" and colours outside the palette keep the category's Pro Tools colour.
        {"none",
         [](auto& s) { return sb::selectColor(s, "fx-foley", noneColorValue()); },
         0,
         {1, 21}},
        {"cell, then outside the palette",
         [&](auto& s) {
             // The first pick stores {1, 8} for Pro Tools. The second has no palette cell and must
             // drop that again, or the bucket would show the new colour with the Pro Tools colour
             // of the old one.
             return sb::selectColor(sb::selectColor(s, "fx-foley", cell18), "fx-foley", 0xFF123456);
         },
         0xFF123456,
         {1, 21}},
        {"cell, then inherit",
         [&](auto& s) {
             // Inheriting has to remove both stored colours: the result is the category's
             // 0xFF112233 and {1, 21}, whereas "None" is a choice of its own and gives 0.
             return sb::inheritColor(sb::selectColor(s, "fx-foley", cell18), "fx-foley");
         },
         0xFF112233,
         {1, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CategorySettings s = c.edit(sfx);
        EXPECT_EQ(s.bucketEffectiveColor(C::sfx, "fx-foley").argb, c.colour);
        EXPECT_EQ(s.bucketEffectiveProToolsColor(C::sfx, "fx-foley"), c.proTools);
        // A clip tagged for the bucket follows it; another bucket keeps the category's.
        EXPECT_EQ(s.colorOfClipTag(C::sfx, QString("fx-foley")).argb, c.colour);
        // The edit may touch fx-foley only, so a neighbour in the same category has to read as
        // before.
        EXPECT_EQ(s.colorOfClipTag(C::sfx, QString("fx-drones")).argb, 0xFF112233u);
    }
}

TEST(SubBuckets, TrackAndMonoOverridesAndTheirFallback) {
    CategorySettings sfx = defaults;
    // Both category values differ from the defaults, so a fallback shows up as "FX Main" and true
    // and cannot be mistaken for an unset value.
    sfx.selectedProToolsTracks.set(C::sfx, "FX Main");
    sfx.monoToStereo.set(C::sfx, true);
    const struct {
        const char* label;
        std::function<CategorySettings(const CategorySettings&)> edit;
        QString track;
        bool mono;
    } cases[] = {
        {"inherits", [](auto& s) { return s; }, "FX Main", true},
        {"own track", [](auto& s) { return sb::pickTrack(s, "fx-foley", QString("Foley")); },
         "Foley", true},
        {"picker dismissed",
         [](auto& s) {
             // A missing optional means no answer and keeps "Foley". An optional that holds a null
             // string, as in the next case, is an answer and removes the override.
             return sb::pickTrack(sb::pickTrack(s, "fx-foley", QString("Foley")), "fx-foley",
                                  std::nullopt);
         },
         "Foley", true},
        {"None follows the category again",
         [](auto& s) {
             return sb::pickTrack(sb::pickTrack(s, "fx-foley", QString("Foley")), "fx-foley",
                                  QString());
         },
         "FX Main", true},
        {"mono off overrides the category's on",
         [](auto& s) { return sb::setMono(s, "fx-foley", false); }, "FX Main", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CategorySettings next = c.edit(sfx);
        EXPECT_EQ(next.bucketEffectiveTrack(C::sfx, "fx-foley"), c.track);
        EXPECT_EQ(next.templateTrackOfClipTag(C::sfx, QString("fx-foley")), c.track);
        // In the last case a stored false wins over the category's true, so false must stay
        // distinct from having no override.
        EXPECT_EQ(next.bucketEffectiveMono(C::sfx, "fx-foley"), c.mono);
        EXPECT_EQ(next.bucketEffectiveTrack(C::sfx, "fx-drones"), "FX Main");
    }
    // Without a category track the bucket's "None" leaves it with no track at all.
    const CategorySettings bare =
        sb::pickTrack(sb::pickTrack(defaults, "fx-foley", QString("Foley")), "fx-foley", QString());
    EXPECT_EQ(bare.bucketEffectiveTrack(C::sfx, "fx-foley"), QString());
    // Equality with the defaults shows that "None" erases the entry; an empty track name left
    // behind would make the settings differ.
    EXPECT_EQ(bare, defaults);
}

TEST(SubBuckets, TheTagPickerMovesTagsHereAndToGeneral) {
    CategorySettings s = defaults;
    s.tagHome.set("fx-drones", ""); // unassigned
    const struct {
        const char* label;
        // Repeated taps count. In "in and out" the first tap moves fx-risers to fx-foley and the
        // second unassigns it, so the bucket fx-risers ends up empty.
        QStringList taps; // in order, in the picker of fx-foley
        // The expected tags are in catalogue order, not in the order of the taps.
        QStringList here;
        QStringList general;
        QStringList emptied; // buckets left without a tag
    } cases[] = {
        {"untouched", {}, {"fx-foley"}, {"fx-drones"}, {"fx-drones"}},
        {"from General", {"fx-drones"}, {"fx-foley", "fx-drones"}, {}, {"fx-drones"}},
        {"from another bucket",
         {"fx-risers"},
         {"fx-foley", "fx-risers"},
         {"fx-drones"},
         {"fx-risers", "fx-drones"}},
        {"own tag out", {"fx-foley"}, {}, {"fx-foley", "fx-drones"}, {"fx-foley", "fx-drones"}},
        // Taken here and tapped again: General, not the bucket it came from.
        {"in and out",
         {"fx-risers", "fx-risers"},
         {"fx-foley"},
         {"fx-risers", "fx-drones"},
         {"fx-drones", "fx-risers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The picker works on a copy of the tag homes; nothing reaches the settings until editTags
        // applies the draft.
        sb::TagHomes draft = s.tagHome;
        for (const QString& tag : c.taps)
            draft = sb::tapTag(draft, "fx-foley", tag);
        const CategorySettings next = sb::editTags(s, draft);
        EXPECT_EQ(tagIds(next.tagsInBucket(C::sfx, "fx-foley")), c.here);
        EXPECT_EQ(tagIds(next.unassignedTags(C::sfx)), c.general);
        // Groups the draft itself, while the checks above read the applied settings. Both views
        // have to agree, or the picker would show something other than what is saved.
        const sb::TagPickerGroups groups = sb::groupTags(C::sfx, "fx-foley", draft);
        EXPECT_EQ(tagIds(groups.here), c.here);
        EXPECT_EQ(tagIds(groups.general), c.general);
        // The three groups split the nine sfx tags: none may be lost or listed twice.
        EXPECT_EQ(int(groups.here.size() + groups.general.size() + groups.elsewhere.size()), 9);
        QStringList emptied;
        for (const QString& bucket : next.orderedBucketIds(C::sfx))
            if (next.tagsInBucket(C::sfx, bucket).empty())
                emptied.append(bucket);
        // Both lists are sorted because only the set of emptied buckets matters, and the table
        // does not keep the bucket order.
        std::sort(emptied.begin(), emptied.end());
        QStringList expected = c.emptied;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(emptied, expected);
    }
    // Cancel: no answer, nothing changes.
    EXPECT_EQ(sb::editTags(s, std::nullopt), s);
}

TEST(SubBuckets, DeletingABucketUnassignsItsTagsAndDropsItsOverrides) {
    CategorySettings s =
        sb::createBucket(defaults, C::sfx, Clock::time_point(1700000000000ms)).settings;
    // A stored order in another category, there to show at the end of the loop that deleting from
    // sfx leaves it alone.
    s.subOrder.set(C::speech, {"dx-singing"});
    const struct {
        const char* bucket;
        bool hidden; // a catalogue bucket is listed in removedSubBuckets
        QStringList unassigned;
    } cases[] = {
        // A catalogue bucket holds its own tag as well.
        {"fx-impacts", true, {"fx-foley", "fx-impacts", "fx-drones"}},
        {"custom-1700000000000", false, {"fx-foley", "fx-drones"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bucket);
        // Dressing sends fx-foley and fx-drones to the bucket. fx-impacts also has its own tag, so
        // deleting it unassigns three tags and deleting the custom bucket two.
        const CategorySettings dressed = withDressedBucket(s, c.bucket);
        const CategorySettings next = sb::deleteBucket(dressed, C::sfx, c.bucket);
        EXPECT_TRUE(next.tagsInBucket(C::sfx, c.bucket).empty());
        EXPECT_EQ(tagIds(next.unassignedTags(C::sfx)), c.unassigned);
        EXPECT_FALSE(next.orderedBucketIds(C::sfx).contains(c.bucket));
        // A catalogue bucket can only be hidden by listing it, as it is not stored in the
        // settings; a custom one disappears with its own entry and must not be listed.
        EXPECT_EQ(next.removedSubBuckets.contains(c.bucket), c.hidden);
        EXPECT_FALSE(next.isCustomBucket(c.bucket));
        for (const bool has :
             {next.subCustomNames.contains(c.bucket), next.subColorOverride.contains(c.bucket),
              next.subProToolsColorOverride.contains(c.bucket),
              next.subTrackOverride.contains(c.bucket), next.subMonoOverride.contains(c.bucket)})
            EXPECT_FALSE(has);
        // The tag has no bucket any more, so its clips go back to the category's colour instead of
        // keeping the bucket's 0xFF00BE2D.
        EXPECT_EQ(next.colorOfClipTag(C::sfx, QString("fx-foley")), next.colorOf(C::sfx));
        EXPECT_EQ(next.orderedBucketIds(C::speech), dressed.orderedBucketIds(C::speech));
    }
    // Deleting a custom bucket leaves the removed catalogue buckets as they were.
    CategorySettings removedBefore = s;
    // An entry from another category, so that clearing or rebuilding the list during the deletion
    // would be noticed.
    removedBefore.removedSubBuckets = {"dx-singing"};
    EXPECT_EQ(sb::deleteBucket(removedBefore, C::sfx, "custom-1700000000000").removedSubBuckets,
              QStringList{"dx-singing"});
}

TEST(SubBuckets, ARemovedTagComesBackAsAFreshRow) {
    // The bucket is dressed with its own tag plus fx-drones, so the restore below has a foreign
    // tag and a full set of overrides that it must not bring back.
    const CategorySettings dressed = withDressedBucket(defaults, "fx-foley");
    const CategorySettings deleted = sb::deleteBucket(dressed, C::sfx, "fx-foley");
    ASSERT_FALSE(deleted.orderedBucketIds(C::sfx).contains("fx-foley"));
    const CategorySettings back = sb::restoreTag(deleted, "fx-foley");
    // The bucket returns to its catalogue position, third, and is not appended at the end.
    EXPECT_EQ(back.orderedBucketIds(C::sfx), fxBuckets);
    EXPECT_EQ(tagIds(back.tagsInBucket(C::sfx, "fx-foley")), QStringList{"fx-foley"});
    // Only the restored tag goes home. fx-drones was in the bucket when it was deleted and stays
    // unassigned.
    EXPECT_EQ(tagIds(back.unassignedTags(C::sfx)), QStringList{"fx-drones"});
    // The label of the catalogue again, not the "Steps" given before the deletion.
    EXPECT_EQ(back.bucketDisplayName("fx-foley"), "Foley-type sounds");
    EXPECT_EQ(back.bucketEffectiveColor(C::sfx, "fx-foley"), back.colorOf(C::sfx));
    EXPECT_EQ(back.bucketEffectiveTrack(C::sfx, "fx-foley"), QString());
    EXPECT_FALSE(back.bucketEffectiveMono(C::sfx, "fx-foley"));
}

TEST(SubBuckets, ACustomBucketIsCreatedRenamedResetAndDeleted) {
    const auto now = Clock::time_point(1712345678901234us); // rounded down to 1712345678901 ms
    const sb::Created made = sb::createBucket(defaults, C::sfx, now);
    EXPECT_EQ(made.bucket, "custom-1712345678901");
    CategorySettings s = made.settings;
    // find returns a pointer to the value, null when the key is absent. The value is the id of the
    // category that owns the bucket.
    EXPECT_EQ(*s.customSubBuckets.find(made.bucket), "sfx");
    // A new bucket goes after the catalogue ones and starts without tags.
    EXPECT_EQ(s.orderedBucketIds(C::sfx), fxBuckets + QStringList{made.bucket});
    EXPECT_TRUE(s.tagsInBucket(C::sfx, made.bucket).empty());
    EXPECT_EQ(s.bucketDisplayName(made.bucket), "New subcategory");
    EXPECT_FALSE(s.orderedBucketIds(C::music).contains(made.bucket));

    // The name: given, kept over the tag's label, then reset to the tag's label.
    s = sb::editTags(s, sb::tapTag(s.tagHome, made.bucket, "fx-ui-beeps"));
    // Nobody has named the bucket yet, so the label of the tag it now holds replaces "New
    // subcategory".
    EXPECT_EQ(s.bucketDisplayName(made.bucket), "UI / beeps / tones");
    // The answers build on each other, so their order matters: the dismissed dialog in the second
    // row has to keep the name from the first. Names are trimmed, and a blank or null one resets
    // to the tag's label. "New subcategory" typed by hand is stored like any other name.
    const struct {
        std::optional<QString> answer;
        QString shown;
    } names[] = {
        {"  Console beeps ", "Console beeps"}, {std::nullopt, "Console beeps"},
        {"   ", "UI / beeps / tones"},         {"New subcategory", "New subcategory"},
        {QString(), "UI / beeps / tones"},
    };
    for (const auto& n : names) {
        s = sb::rename(s, made.bucket, n.answer);
        EXPECT_EQ(s.bucketDisplayName(made.bucket), n.shown)
            << n.answer.value_or("(none)").toStdString();
    }
    // Clips tagged fx-ui-beeps now resolve to the custom bucket.
    s = sb::selectColor(s, made.bucket, orderedColors()[0].first);
    EXPECT_EQ(s.colorOfClipTag(C::sfx, QString("fx-ui-beeps")).argb, orderedColors()[0].first);

    // fx-ui-beeps does not return to its old bucket by itself. That bucket is still in the order,
    // but the tag becomes unassigned.
    s = sb::deleteBucket(s, C::sfx, made.bucket);
    EXPECT_EQ(s.orderedBucketIds(C::sfx), fxBuckets);
    EXPECT_EQ(tagIds(s.unassignedTags(C::sfx)), QStringList{"fx-ui-beeps"});
    EXPECT_TRUE(s.customSubBuckets.empty());
    EXPECT_EQ(s.colorOfClipTag(C::sfx, QString("fx-ui-beeps")), s.colorOf(C::sfx));
}

TEST(SubBuckets, RenamingACatalogueBucketToItsLabelOrBlankDropsTheName) {
    const struct {
        std::optional<QString> answer;
        // No value means that no name is stored at all. In the answers a null QString is still a
        // value, the reset, unlike nullopt, which is checked after the loop.
        std::optional<QString> stored;
    } cases[] = {
        {"Footsteps", "Footsteps"},
        {" Footsteps\t", "Footsteps"},
        {"Foley-type sounds", {}},
        {"  Foley-type sounds ", {}},
        {"   ", {}},
        {QString(), {}}, // "Reset"
        {"foley-type sounds", "foley-type sounds"},
    };
    // A name is already stored, so the rows without a value prove that it is removed and not
    // merely that nothing was added.
    CategorySettings named = defaults;
    named.subCustomNames.set("fx-foley", "Earlier");
    // The answer is trimmed before it is compared with the label, so "  Foley-type sounds " counts
    // as the label. The comparison is case-sensitive: "foley-type sounds" is kept as a name.
    for (const auto& c : cases) {
        const CategorySettings next = sb::rename(named, "fx-foley", c.answer);
        const QString* stored = next.subCustomNames.find("fx-foley");
        EXPECT_EQ(stored ? std::optional(*stored) : std::nullopt, c.stored)
            << c.answer.value_or("(none)").toStdString();
    }
    EXPECT_EQ(sb::rename(named, "fx-foley", std::nullopt), named);
}

TEST(SubBuckets, IdsTakenAlreadyMoveOnToTheNextMillisecond) {
    // All buckets are created at the same instant, so the id can differ only by counting on: 5000
    // is taken, then 5001.
    const auto now = Clock::time_point(5000ms);
    const sb::Created first = sb::createBucket(defaults, C::sfx, now);
    const sb::Created second = sb::createBucket(first.settings, C::sfx, now);
    // Ids are unique across categories. Music has no custom bucket yet, but the two of sfx still
    // push this one to 5002.
    const sb::Created third = sb::createBucket(second.settings, C::music, now);
    EXPECT_EQ(first.bucket, "custom-5000");
    EXPECT_EQ(second.bucket, "custom-5001");
    EXPECT_EQ(third.bucket, "custom-5002");
    // Skips the nine catalogue buckets and leaves the custom ones in order of creation.
    EXPECT_EQ(third.settings.orderedBucketIds(C::sfx).mid(9),
              (QStringList{"custom-5000", "custom-5001"}));
    EXPECT_EQ(third.settings.orderedBucketIds(C::music).last(), "custom-5002");
    // A leftover name of a bucket that no longer exists is not handed to a new one.
    CategorySettings leftover = defaults;
    // If the id were reused, the new bucket would show up under the name "Old".
    leftover.subCustomNames.set("custom-5000", "Old");
    EXPECT_EQ(sb::createBucket(leftover, C::sfx, now).bucket, "custom-5001");
}

TEST(SubBuckets, ReorderingFollowsTheDropRule) {
    // Gives speech a sixth row, custom-7 at index 5. The same from of 5 is outside the default
    // list of five.
    const CategorySettings custom =
        sb::createBucket(defaults, C::speech, Clock::time_point(7ms)).settings;
    const struct {
        const char* label;
        CategorySettings settings;
        // from is a row, while to is a gap counted before the row is taken out. From 0 to 2
        // therefore lands between the old second and third rows. With five rows the gaps run from
        // 0 to 5; a move to the gap just below the row, or an index beyond the range, leaves the
        // order as it was.
        int from;
        int to;
        QStringList order;
    } cases[] = {
        {"first below the second",
         defaults,
         0,
         2,
         {"dx-studio-speech", "dx-sync-dialogue", "dx-crowd-walla", "dx-non-verbal", "dx-singing"}},
        {"last to the top",
         defaults,
         4,
         0,
         {"dx-singing", "dx-sync-dialogue", "dx-studio-speech", "dx-crowd-walla", "dx-non-verbal"}},
        {"first to the end",
         defaults,
         0,
         5,
         {"dx-studio-speech", "dx-crowd-walla", "dx-non-verbal", "dx-singing", "dx-sync-dialogue"}},
        {"custom bucket to the top",
         custom,
         5,
         0,
         {"custom-7", "dx-sync-dialogue", "dx-studio-speech", "dx-crowd-walla", "dx-non-verbal",
          "dx-singing"}},
        {"just below itself", defaults, 1, 2, defaults.orderedBucketIds(C::speech)},
        {"outside the list", defaults, 5, 0, defaults.orderedBucketIds(C::speech)},
        {"past the end", defaults, 0, 6, defaults.orderedBucketIds(C::speech)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CategorySettings next = sb::reorder(c.settings, C::speech, c.from, c.to);
        EXPECT_EQ(next.orderedBucketIds(C::speech), c.order);
        // Reordering speech must not leak into the order of another category.
        EXPECT_EQ(next.orderedBucketIds(C::sfx), fxBuckets);
    }
}

} // namespace
} // namespace mirelo
