/*
 * Counts a project's tracks or clips per category, and reduces a path to the base name for output
 * files. Both public counts run through countPerCategory and differ only in the amount each track
 * adds. The name derivation shares nothing with the counts.
 */
#include "core/splitter/category_utils.h"

#include <QRegularExpression>

#include <array>

namespace mirelo {
namespace {

constexpr std::array<Category, 5> countedCategories{
    Category::speech, Category::music, Category::sfx, Category::unknown, Category::others};

template <class Amount> CategoryCounts countPerCategory(const Project* project, Amount amount) {
    CategoryCounts counts;
    for (Category category : countedCategories)
        counts.set(category, 0);
    if (!project)
        return counts;
    for (const Track& track : project->tracks()) {
        if (track.mediaType() == MediaType::video)
            continue;
        // Only the five seeded categories have an entry, so a track of category video is passed
        // over here even when its media type is not video.
        const int* current = counts.find(track.category());
        if (!current)
            continue;
        counts.set(track.category(), *current + amount(track));
    }
    return counts;
}

} // namespace

CategoryCounts trackCountsFromProject(const Project* project) {
    return countPerCategory(project, [](const Track&) { return 1; });
}

CategoryCounts clipCountsFromProject(const Project* project) {
    return countPerCategory(
        project, [](const Track& track) { return static_cast<int>(track.clips().size()); });
}

QString deriveProjectName(const std::optional<QString>& name) {
    const QString untitled = QStringLiteral("Untitled");
    if (!name || name->isEmpty())
        return untitled;
    // Without a slash lastIndexOf gives -1, so the mid starts at 0 and keeps the whole text.
    QString base = name->mid(name->lastIndexOf(u'/') + 1);
    // Only the lower-case extensions are taken off: a name ending in ".AAF" keeps it.
    for (const auto* extension : {".aaf", ".ptx", ".omf"}) {
        if (base.endsWith(QLatin1String(extension), Qt::CaseSensitive)) {
            base.chop(4);
            break;
        }
    }
    // "/a/Show_Ep1-v2.aaf" arrives here as "Show_Ep1-v2" and becomes "Show"; "_mix.aaf" is cut at
    // 0, leaves nothing and ends as "Untitled".
    const qsizetype cut = base.indexOf(QRegularExpression(QStringLiteral("[_-]")));
    const QString first = (cut < 0 ? base : base.left(cut)).trimmed();
    return first.isEmpty() ? untitled : first;
}

} // namespace mirelo
