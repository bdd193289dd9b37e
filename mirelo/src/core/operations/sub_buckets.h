// The edits of a category's sub-category buckets, as the settings page makes them: each takes
// the category settings and answers a changed copy, so the page's widgets stay thin and the
// dialog's draft stays the only state.
#pragma once

#include "core/model/categories_settings.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace mirelo::sub_buckets {

using TagHomes = OrderedMap<QString, QString>;

// The bucket's own colour and, for a palette colour, its Pro Tools colour (a colour outside
// the palette drops the bucket's Pro Tools colour).
CategorySettings selectColor(const CategorySettings& settings, const QString& bucket,
                             std::uint32_t argb);
// The bucket follows the category's colours again.
CategorySettings inheritColor(const CategorySettings& settings, const QString& bucket);
CategorySettings setMono(const CategorySettings& settings, const QString& bucket, bool mono);
// The track picker's answer: none changes nothing, "" drops the bucket's own track (it follows
// the category's again), a name becomes the bucket's track.
CategorySettings pickTrack(const CategorySettings& settings, const QString& bucket,
                           const std::optional<QString>& answer);
// The tag picker's answer replaces every tag's home; none changes nothing.
CategorySettings editTags(const CategorySettings& settings, const std::optional<TagHomes>& homes);
// The rename dialog's answer, trimmed: blank, or a catalogue bucket's own label, drops the
// custom name; none changes nothing.
CategorySettings rename(const CategorySettings& settings, const QString& bucket,
                        const std::optional<QString>& answer);
// Sends the bucket's tags back to unassigned, hides a catalogue bucket, drops every override of
// the bucket and takes it out of the category's order.
CategorySettings deleteBucket(const CategorySettings& settings, Category category,
                              const QString& bucket);

// A custom bucket's id: "custom-" and the milliseconds since 1970, rounded down.
QString customBucketId(std::chrono::system_clock::time_point now);
struct Created {
    CategorySettings settings;
    QString bucket;
};
// A new, empty custom bucket listed last in the category. Its id comes from `now`; should that
// id be taken (two buckets in one millisecond, a clock set back) the next free millisecond is
// used, so that two buckets never merge.
Created createBucket(const CategorySettings& settings, Category category,
                     std::chrono::system_clock::time_point now);

// The rows after the one at position `from` was dropped at position `to` (positions among the
// category's listed buckets; `to` may be one past the last): taken out and put back at
// to - 1 when from < to, else at to. A position outside the list changes nothing.
CategorySettings reorder(const CategorySettings& settings, Category category, int from, int to);

// An unassigned tag chosen to become a row again: it goes home to its own catalogue bucket,
// which is listed again when it had been removed.
CategorySettings restoreTag(const CategorySettings& settings, const QString& tag);

// The tag picker of one bucket: the category's catalogue tags by their home in the draft.
struct TagPickerGroups {
    std::vector<SubCategory> here;      // in this bucket
    std::vector<SubCategory> general;   // unassigned
    std::vector<SubCategory> elsewhere; // in another bucket
};
TagPickerGroups groupTags(Category category, const QString& bucket, const TagHomes& draft);
// A tap on a chip of the picker: a tag held here moves to General, any other moves here.
TagHomes tapTag(const TagHomes& draft, const QString& bucket, const QString& tag);

} // namespace mirelo::sub_buckets
