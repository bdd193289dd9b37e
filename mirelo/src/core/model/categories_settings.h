#pragma once

#include "core/model/categories.h"
#include "core/model/color.h"
#include "core/support/ordered_map.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mirelo {

// The user's settings per category and per sub-category bucket. A plain value: a change
// is a modified copy. Maps keep the order in which their keys were set.
//
// A bucket groups sub-category tags of one category. Every catalogue tagId is also the id
// of a catalogue bucket; custom buckets ("custom-<ms>") are listed in customSubBuckets with
// the name of their category. A tag's home is its value in tagHome, else the tag itself;
// an empty home means the tag is unassigned.
struct CategorySettings {
    std::vector<Category> order;
    OrderedMap<Category, Color> colors;
    OrderedMap<Category, ProToolsColor> proToolsColors;
    OrderedMap<Category, QString> customNames;
    OrderedMap<Category, QString> selectedProToolsTracks;
    OrderedMap<Category, bool> monoToStereo;
    OrderedMap<QString, bool> subEnabled;
    OrderedMap<QString, QString> subCustomNames;
    OrderedMap<QString, Color> subColorOverride;
    OrderedMap<QString, ProToolsColor> subProToolsColorOverride;
    OrderedMap<QString, QString> subTrackOverride;
    OrderedMap<QString, bool> subMonoOverride;
    OrderedMap<Category, QStringList> subOrder;
    OrderedMap<Category, bool> macroExpanded;
    OrderedMap<QString, QString> tagHome;
    OrderedMap<QString, QString> customSubBuckets;
    QStringList removedSubBuckets;

    // The built-in value the import settings start with.
    static CategorySettings defaults();

    // This value with the sub-category settings (every sub* map, macroExpanded, tagHome,
    // customSubBuckets and removedSubBuckets) taken from `other`. Presets and the settings
    // file do not carry them.
    CategorySettings withSubCategorySettingsOf(const CategorySettings& other) const;

    friend bool operator==(const CategorySettings&, const CategorySettings&) = default;

    // Category look-ups.
    QString getDisplayName(Category category) const;
    Color colorOf(Category category) const;
    ProToolsColor proToolsColorOf(Category category) const;
    bool isMonoToStereo(Category category) const;
    bool isMacroExpanded(Category category) const;

    // Tag and bucket look-ups.
    QString tagHomeOf(const QString& tag) const;
    std::vector<SubCategory> unassignedTags(Category category) const;
    std::vector<SubCategory> tagsInBucket(Category category, const QString& bucketId) const;
    QStringList orderedBucketIds(Category category) const;
    bool bucketBelongsTo(Category category, const QString& bucketId) const;
    bool isCustomBucket(const QString& bucketId) const;
    QString bucketDisplayName(const QString& bucketId) const;

    // A bucket's override when it has one, else the category's value.
    Color bucketEffectiveColor(Category category, const QString& bucketId) const;
    ProToolsColor bucketEffectiveProToolsColor(Category category, const QString& bucketId) const;
    QString bucketEffectiveTrack(Category category, const QString& bucketId) const;
    bool bucketEffectiveMono(Category category, const QString& bucketId) const;

    // Values of one clip from its tag (absent or empty: no tag).
    Color colorOfClipTag(Category category, const std::optional<QString>& tag) const;
    ProToolsColor proToolsColorOfClipTag(Category category,
                                         const std::optional<QString>& tag) const;
    std::optional<QString> templateTrackOfClipTag(Category category,
                                                  const std::optional<QString>& tag) const;

    // Values of a track from its clips' tags: the clips' common value, else the category's.
    Color colorOfTrackClips(Category category,
                            const std::vector<std::optional<QString>>& tags) const;
    ProToolsColor proToolsColorOfTrackClips(Category category,
                                            const std::vector<std::optional<QString>>& tags) const;
    std::optional<QString>
    templateTrackOfTrackClips(Category category,
                              const std::vector<std::optional<QString>>& tags) const;

    // Every template track named anywhere, without repeats, in map order.
    QStringList allTemplateTrackNames() const;

private:
    // The bucket a clip tag resolves to within the category, or none.
    std::optional<QString> bucketOfClipTag(Category category,
                                           const std::optional<QString>& tag) const;
    std::optional<QString> categoryTrack(Category category) const;
};

} // namespace mirelo
