/*
 * Edits the sub-category buckets of the category settings: colours, mono flags, tracks, names,
 * order and the tags each bucket holds. The editing functions take the settings by const reference
 * and return a changed copy, so the caller must keep the result. An answer without a value leaves
 * the settings as they were, while an empty answer clears an override. In the tag homes, a missing
 * entry puts a tag in the bucket that bears its own id, and an empty string puts it in the general
 * group; the deleting, grouping and tapping code relies on that difference.
 */
#include "core/operations/sub_buckets.h"

#include "core/model/subcategory_catalog.h"
#include "core/operations/color_mapping.h"

namespace mirelo::sub_buckets {
namespace {

// An empty home that is stored comes back as empty; only a missing entry falls back to the tag's
// id.
QString homeIn(const TagHomes& homes, const QString& tag) {
    const QString* home = homes.find(tag);
    return home ? *home : tag;
}

} // namespace

CategorySettings selectColor(const CategorySettings& settings, const QString& bucket,
                             std::uint32_t argb) {
    CategorySettings next = settings;
    next.subColorOverride.set(bucket, Color{argb});
    // A colour with no Pro Tools cell drops the earlier cell, which would otherwise still belong
    // to the previous colour.
    if (const auto cell = proToolsColorForValue(argb))
        next.subProToolsColorOverride.set(bucket, *cell);
    else
        next.subProToolsColorOverride.remove(bucket);
    return next;
}

CategorySettings inheritColor(const CategorySettings& settings, const QString& bucket) {
    CategorySettings next = settings;
    next.subColorOverride.remove(bucket);
    next.subProToolsColorOverride.remove(bucket);
    return next;
}

CategorySettings setMono(const CategorySettings& settings, const QString& bucket, bool mono) {
    CategorySettings next = settings;
    next.subMonoOverride.set(bucket, mono);
    return next;
}

CategorySettings pickTrack(const CategorySettings& settings, const QString& bucket,
                           const std::optional<QString>& answer) {
    if (!answer)
        return settings;
    CategorySettings next = settings;
    if (answer->isEmpty())
        next.subTrackOverride.remove(bucket);
    else
        next.subTrackOverride.set(bucket, *answer);
    return next;
}

CategorySettings editTags(const CategorySettings& settings, const std::optional<TagHomes>& homes) {
    if (!homes)
        return settings;
    CategorySettings next = settings;
    // Replaces the whole map, so homes absent from the new one are lost.
    next.tagHome = *homes;
    return next;
}

CategorySettings rename(const CategorySettings& settings, const QString& bucket,
                        const std::optional<QString>& answer) {
    if (!answer)
        return settings;
    const QString name = answer->trimmed();
    const SubCategory* entry = subcategoryById(bucket);
    CategorySettings next = settings;
    // Typing the catalog's own label removes the custom name instead of storing a copy of it. A
    // bucket without a catalog entry loses its name only through a blank answer.
    if (name.isEmpty() || (entry && name == entry->tagLabel))
        next.subCustomNames.remove(bucket);
    else
        next.subCustomNames.set(bucket, name);
    return next;
}

CategorySettings deleteBucket(const CategorySettings& settings, Category category,
                              const QString& bucket) {
    CategorySettings next = settings;
    // The homes are set to empty, not removed, since a removed entry would send a tag back to the
    // bucket of its own id. The tags are read from the unchanged settings while the copy is
    // edited.
    for (const SubCategory& tag : settings.tagsInBucket(category, bucket))
        next.tagHome.set(tag.tagId, QString());
    // Only a bucket that is not custom needs a record of its removal, and the check keeps that
    // record free of duplicates.
    if (!settings.isCustomBucket(bucket) && !next.removedSubBuckets.contains(bucket))
        next.removedSubBuckets.append(bucket);
    // Overrides go as well, so nothing stays behind under the deleted id.
    next.customSubBuckets.remove(bucket);
    next.subCustomNames.remove(bucket);
    next.subColorOverride.remove(bucket);
    next.subProToolsColorOverride.remove(bucket);
    next.subTrackOverride.remove(bucket);
    next.subMonoOverride.remove(bucket);
    const QStringList* order = settings.subOrder.find(category);
    QStringList kept = order ? *order : QStringList();
    kept.removeAll(bucket);
    next.subOrder.set(category, kept);
    return next;
}

QString customBucketId(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch());
    return QStringLiteral("custom-%1").arg(qint64(ms.count()));
}

Created createBucket(const CategorySettings& settings, Category category,
                     std::chrono::system_clock::time_point now) {
    // Any trace of the id would pass to the new bucket: a name, a colour, a track.
    auto taken = [&](const QString& id) {
        return settings.customSubBuckets.contains(id) || settings.subCustomNames.contains(id) ||
               settings.subColorOverride.contains(id) ||
               settings.subProToolsColorOverride.contains(id) ||
               settings.subTrackOverride.contains(id) || settings.subMonoOverride.contains(id);
    };
    QString id = customBucketId(now);
    // Moves on one millisecond at a time until the id is free: if custom-1000 is taken,
    // custom-1001 is tried next.
    while (taken(id)) {
        now += std::chrono::milliseconds(1);
        id = customBucketId(now);
    }
    CategorySettings next = settings;
    next.customSubBuckets.set(id, categoryName(category));
    // Stores the category's full order with the new bucket last.
    QStringList order = settings.orderedBucketIds(category);
    order.append(id);
    next.subOrder.set(category, order);
    return {std::move(next), id};
}

// Here `to` is a gap in the list before the move, from 0 to count, where count means the end. An
// index out of range changes nothing.
CategorySettings reorder(const CategorySettings& settings, Category category, int from, int to) {
    QStringList order = settings.orderedBucketIds(category);
    const int count = int(order.size());
    if (from < 0 || from >= count || to < 0 || to > count)
        return settings;
    const QString moved = order.takeAt(from);
    // Taking the item out shifts later gaps down by one. In A, B, C, moving 0 to gap 2 inserts at
    // 1 and gives B, A, C.
    order.insert(from < to ? to - 1 : to, moved);
    CategorySettings next = settings;
    next.subOrder.set(category, order);
    return next;
}

CategorySettings restoreTag(const CategorySettings& settings, const QString& tag) {
    CategorySettings next = settings;
    // Without an entry the tag belongs to the bucket of its own id again, so that bucket must also
    // leave the removed list.
    next.tagHome.remove(tag);
    next.removedSubBuckets.removeAll(tag);
    return next;
}

TagPickerGroups groupTags(Category category, const QString& bucket, const TagHomes& draft) {
    TagPickerGroups groups;
    for (const SubCategory& tag : subcategoriesFor(category)) {
        // Homes come from the draft, so the groups follow edits not yet stored in the settings.
        const QString home = homeIn(draft, tag.tagId);
        if (home == bucket)
            groups.here.push_back(tag);
        else if (home.isEmpty())
            groups.general.push_back(tag);
        else
            groups.elsewhere.push_back(tag);
    }
    return groups;
}

TagHomes tapTag(const TagHomes& draft, const QString& bucket, const QString& tag) {
    TagHomes next = draft;
    // A second tap undoes the first by moving the tag to the general group; a tag from anywhere
    // else moves into this bucket. The empty string is stored because removing the entry would
    // mean the tag's own bucket.
    next.set(tag, homeIn(draft, tag) == bucket ? QString() : bucket);
    return next;
}

} // namespace mirelo::sub_buckets
