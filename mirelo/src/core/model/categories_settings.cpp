/*
 * Works out the name, colour, track and mono-to-stereo flag that apply to a category, bucket, clip
 * or track, from maps that hold only what was set. A missing key means the next wider value
 * applies: a clip goes from its tag to the tag's home bucket, then to that bucket's override, then
 * to the category. Names and colours end in a built-in default. Track values are folded from the
 * values of their clips. The look-ups are const and cache nothing, so a changed map takes effect
 * on the next call.
 */
#include "core/model/categories_settings.h"

#include "core/model/subcategory_catalog.h"

#include <functional>

namespace mirelo {

// The maps not filled here stay empty, which the look-ups read as "not set": no template track,
// mono-to-stereo off, nothing expanded, each tag at home in the bucket of its own id.
CategorySettings CategorySettings::defaults() {
    using C = Category;
    CategorySettings s;
    s.order = {C::speech, C::music, C::sfx, C::unknown, C::others};
    s.colors = {{C::speech, {0xFFE74C3C}},
                {C::music, {0xFF2ECC71}},
                {C::sfx, {0xFF3498DB}},
                {C::unknown, {0xFF95A5A6}},
                {C::others, {0xFF34495E}}};
    s.proToolsColors = {{C::speech, {1, 8}},
                        {C::music, {1, 15}},
                        {C::sfx, {1, 21}},
                        {C::unknown, {3, 23}},
                        {C::others, {3, 23}}};
    s.customNames = {{C::speech, "DX"},
                     {C::music, "MX"},
                     {C::sfx, "FX"},
                     {C::unknown, "Unknown"},
                     {C::others, "Others"}};
    return s;
}

// Copies this value and then overwrites field by field, so category order, colours, names, tracks
// and mono flags stay those of this value. A new sub-category field must be added here too, or the
// result silently keeps this value's setting.
CategorySettings CategorySettings::withSubCategorySettingsOf(const CategorySettings& other) const {
    CategorySettings next = *this;
    next.subEnabled = other.subEnabled;
    next.subCustomNames = other.subCustomNames;
    next.subColorOverride = other.subColorOverride;
    next.subProToolsColorOverride = other.subProToolsColorOverride;
    next.subTrackOverride = other.subTrackOverride;
    next.subMonoOverride = other.subMonoOverride;
    next.subOrder = other.subOrder;
    next.macroExpanded = other.macroExpanded;
    next.tagHome = other.tagHome;
    next.customSubBuckets = other.customSubBuckets;
    next.removedSubBuckets = other.removedSubBuckets;
    return next;
}

// Only a missing key leads to the default; a custom name stored as empty text is returned empty.
QString CategorySettings::getDisplayName(Category category) const {
    const QString* name = customNames.find(category);
    return name ? *name : defaultDisplayName(category);
}

Color CategorySettings::colorOf(Category category) const {
    const Color* color = colors.find(category);
    return color ? *color : defaultColor(category);
}

ProToolsColor CategorySettings::proToolsColorOf(Category category) const {
    const ProToolsColor* color = proToolsColors.find(category);
    return color ? *color : proToolsColor(category);
}

bool CategorySettings::isMonoToStereo(Category category) const {
    const bool* flag = monoToStereo.find(category);
    return flag && *flag;
}

bool CategorySettings::isMacroExpanded(Category category) const {
    const bool* flag = macroExpanded.find(category);
    return flag && *flag;
}

// Erasing an entry and emptying it differ: without an entry the tag returns to its own bucket,
// with an empty one it has no bucket at all.
QString CategorySettings::tagHomeOf(const QString& tag) const {
    const QString* home = tagHome.find(tag);
    return home ? *home : tag;
}

std::vector<SubCategory> CategorySettings::unassignedTags(Category category) const {
    return tagsInBucket(category, QString());
}

// Walks the catalogue and not tagHome, so tags come in catalogue order and a home stored for a tag
// outside this category is ignored.
std::vector<SubCategory> CategorySettings::tagsInBucket(Category category,
                                                        const QString& bucketId) const {
    std::vector<SubCategory> result;
    for (const SubCategory& entry : subcategoriesFor(category)) {
        // An empty id asks for the unassigned tags, whose home is the empty text.
        if (tagHomeOf(entry.tagId) == bucketId)
            result.push_back(entry);
    }
    return result;
}

// Collects the buckets that exist, then arranges them by the user's order. With [a, b, c]
// available and [c, x, a, c] stored, the result is [c, a, b]: x does not exist, the second c is a
// repeat, and b was never placed.
QStringList CategorySettings::orderedBucketIds(Category category) const {
    QStringList available;
    for (const SubCategory& entry : subcategoriesFor(category)) {
        if (!removedSubBuckets.contains(entry.tagId))
            available.append(entry.tagId);
    }
    // Custom buckets store their owner as a category name, so the comparison is between texts.
    const QString name = categoryName(category);
    for (const auto& [bucketId, owner] : customSubBuckets) {
        if (owner == name)
            available.append(bucketId);
    }

    const QStringList* userOrder = subOrder.find(category);
    if (!userOrder || userOrder->isEmpty())
        return available;

    QStringList result;
    for (const QString& id : *userOrder) {
        if (available.contains(id) && !result.contains(id))
            result.append(id);
    }
    // Buckets missing from the stored order, such as one added later, follow at the end instead of
    // vanishing.
    for (const QString& id : available) {
        if (!result.contains(id))
            result.append(id);
    }
    return result;
}

// The catalogue decides first; customSubBuckets is asked only about ids it does not know.
// removedSubBuckets is not read, so a removed catalogue bucket still belongs to its category and
// its overrides still reach clips.
bool CategorySettings::bucketBelongsTo(Category category, const QString& bucketId) const {
    if (const SubCategory* entry = subcategoryById(bucketId))
        return entry->macro == category;
    const QString* owner = customSubBuckets.find(bucketId);
    return owner && *owner == categoryName(category);
}

bool CategorySettings::isCustomBucket(const QString& bucketId) const {
    return customSubBuckets.contains(bucketId);
}

// Tries the user's name, then the catalogue label, then a name derived from the bucket's content.
QString CategorySettings::bucketDisplayName(const QString& bucketId) const {
    if (const QString* name = subCustomNames.find(bucketId))
        return *name;
    if (const SubCategory* entry = subcategoryById(bucketId))
        return entry->tagLabel;
    const QString newName = QStringLiteral("New subcategory");
    const QString* owner = customSubBuckets.find(bucketId);
    if (!owner)
        return newName;
    // A custom bucket holding exactly one tag is called after that tag.
    const std::vector<SubCategory> tags = tagsInBucket(categoryByNameOrOthers(*owner), bucketId);
    // The name follows the content: adding a second tag or taking out the last one turns it back
    // into the generic text.
    return tags.size() == 1 ? tags.front().tagLabel : newName;
}

// Does not check that the bucket is in the category; the clip look-ups pass ids that
// bucketOfClipTag has already checked.
Color CategorySettings::bucketEffectiveColor(Category category, const QString& bucketId) const {
    const Color* color = subColorOverride.find(bucketId);
    return color ? *color : colorOf(category);
}

ProToolsColor CategorySettings::bucketEffectiveProToolsColor(Category category,
                                                             const QString& bucketId) const {
    const ProToolsColor* color = subProToolsColorOverride.find(bucketId);
    return color ? *color : proToolsColorOf(category);
}

// Empty text means no track, whether the override is empty or the category has none.
QString CategorySettings::bucketEffectiveTrack(Category category, const QString& bucketId) const {
    if (const QString* track = subTrackOverride.find(bucketId))
        return *track;
    return categoryTrack(category).value_or(QString());
}

// A stored false beats a category's true; only a missing flag inherits.
bool CategorySettings::bucketEffectiveMono(Category category, const QString& bucketId) const {
    const bool* flag = subMonoOverride.find(bucketId);
    return flag ? *flag : isMonoToStereo(category);
}

// None means the category's own values apply: the clip has no tag, the tag is unassigned, or its
// home lies in another category. Homes are followed for one step only: with a at home in b and b
// in c, a clip tagged a resolves to b.
std::optional<QString> CategorySettings::bucketOfClipTag(Category category,
                                                         const std::optional<QString>& tag) const {
    if (!tag || tag->isEmpty())
        return std::nullopt;
    const QString home = tagHomeOf(*tag);
    if (home.isEmpty() || !bucketBelongsTo(category, home))
        return std::nullopt;
    return home;
}

std::optional<QString> CategorySettings::categoryTrack(Category category) const {
    const QString* track = selectedProToolsTracks.find(category);
    return track ? std::optional<QString>(*track) : std::nullopt;
}

Color CategorySettings::colorOfClipTag(Category category, const std::optional<QString>& tag) const {
    const auto bucket = bucketOfClipTag(category, tag);
    return bucket ? bucketEffectiveColor(category, *bucket) : colorOf(category);
}

ProToolsColor CategorySettings::proToolsColorOfClipTag(Category category,
                                                       const std::optional<QString>& tag) const {
    const auto bucket = bucketOfClipTag(category, tag);
    return bucket ? bucketEffectiveProToolsColor(category, *bucket) : proToolsColorOf(category);
}

std::optional<QString>
CategorySettings::templateTrackOfClipTag(Category category,
                                         const std::optional<QString>& tag) const {
    const auto bucket = bucketOfClipTag(category, tag);
    if (!bucket)
        return categoryTrack(category);
    // An empty override falls back to the category's track, so a bucket cannot opt out of it. A
    // category track stored as empty text comes back present but empty, not as none.
    const QString track = bucketEffectiveTrack(category, *bucket);
    return track.isEmpty() ? categoryTrack(category) : std::optional<QString>(track);
}

namespace {
// The clips' common value, or the fallback as soon as two neighbours differ.
template <class V>
V commonValue(const std::vector<std::optional<QString>>& tags,
              const std::function<V(const std::optional<QString>&)>& valueOf, V fallback) {
    // Must come first, since front() on an empty vector is undefined.
    if (tags.empty())
        return fallback;
    V common = valueOf(tags.front());
    for (size_t i = 1; i < tags.size(); ++i) {
        // Values are compared, not tags: clips with different tags still agree when their buckets
        // share a colour. Red, red, blue stops at index 2 and gives the fallback.
        if (!(valueOf(tags[i]) == common))
            return fallback;
    }
    return common;
}
} // namespace

Color CategorySettings::colorOfTrackClips(Category category,
                                          const std::vector<std::optional<QString>>& tags) const {
    return commonValue<Color>(
        tags, [&](const auto& tag) { return colorOfClipTag(category, tag); }, colorOf(category));
}

ProToolsColor
CategorySettings::proToolsColorOfTrackClips(Category category,
                                            const std::vector<std::optional<QString>>& tags) const {
    return commonValue<ProToolsColor>(
        tags, [&](const auto& tag) { return proToolsColorOfClipTag(category, tag); },
        proToolsColorOf(category));
}

std::optional<QString>
CategorySettings::templateTrackOfTrackClips(Category category,
                                            const std::vector<std::optional<QString>>& tags) const {
    // "No track" is itself a value here, so a clip without a track and one with a track disagree,
    // and the category's track is used.
    return commonValue<std::optional<QString>>(
        tags, [&](const auto& tag) { return templateTrackOfClipTag(category, tag); },
        categoryTrack(category));
}

// Category tracks come before bucket overrides. An override counts even when no clip uses its
// bucket.
QStringList CategorySettings::allTemplateTrackNames() const {
    QStringList names;
    auto add = [&](const QString& name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    for (const auto& [category, track] : selectedProToolsTracks)
        add(track);
    for (const auto& [bucketId, track] : subTrackOverride)
        add(track);
    return names;
}

} // namespace mirelo
