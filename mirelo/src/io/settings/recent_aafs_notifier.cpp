/*
 * Loads the recent list during construction, filters it for display, and on each add publishes the
 * new list before writing it.
 */
#include "io/settings/recent_aafs_notifier.h"

#include "io/app_support_path.h"

#include <QFileInfo>

namespace mirelo {

RecentAafsNotifier::RecentAafsNotifier(const QString& supportPath, PrintFn print)
    : Notifier<QList<RecentAaf>>({}),
      store_(supportFilePath(supportPath, QLatin1String(fileName)), std::move(print)) {
    store_.loadNow([this] { loadFromDisk(); });
}

void RecentAafsNotifier::loadFromDisk() {
    auto loaded = store_.read<QList<RecentAaf>>(recentAafsFromJson);
    if (!loaded.value)
        return;
    QList<RecentAaf> shown =
        pruneMissing(*loaded.value, [](const QString& path) { return QFileInfo(path).isFile(); });
    // The cap comes after pruning so that missing files take no places: of 12 entries with 3 gone,
    // 9 are shown.
    if (shown.size() > maxRecentAafs)
        shown.resize(maxRecentAafs);
    setState(std::move(shown));
}

void RecentAafsNotifier::add(const RecentAaf& entry) {
    setState(dedupAndCap(value(), entry));
    (void)store_.write(compactJson(recentAafsJson(value())));
}

} // namespace mirelo
