/*
 * Decides under which name each raw track of an AAF is imported. Merged tracks fed by more than
 * one entry are found first, and that list goes into the plan of an entry. A track may take its
 * merged name directly only if no other entry and no earlier track of the same entry uses it;
 * otherwise the name comes from the pool.
 */
#include "core/operations/multi_aaf/import_plan.h"

#include <QHash>
#include <QSet>

#include <map>
#include <set>

namespace mirelo {

QStringList sharedMergedTrackNames(const QList<MultiAafManifestEntry>& entries) {
    QStringList order;
    // A set of entry indices, so several tracks of one entry that feed the same merged track count
    // once and do not make it shared.
    QHash<QString, std::set<qsizetype>> feeders;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (const MultiAafTrackPlacement& placement : entries[i].placements) {
            auto it = feeders.find(placement.mergedTrackName);
            if (it == feeders.end()) {
                it = feeders.insert(placement.mergedTrackName, {});
                order.append(placement.mergedTrackName);
            }
            it->insert(i);
        }
    }
    QStringList shared;
    // Walks the separate list because a QHash has no dependable order; the result follows first
    // appearance.
    for (const QString& name : order) {
        if (feeders.value(name).size() > 1)
            shared.append(name);
    }
    return shared;
}

EntryImportPlan buildEntryImportPlan(const MultiAafManifestEntry& entry, NamePool& pool,
                                     const QStringList& sharedNames) {
    // Turns the name-to-index map around, since the loop below goes by raw index.
    QHash<int, QString> sourceOfIndex;
    for (auto it = entry.rawIndexByTrack.cbegin(); it != entry.rawIndexByTrack.cend(); ++it)
        sourceOfIndex.insert(it.value(), it.key());
    QHash<QString, QString> mergedOf;
    for (const MultiAafTrackPlacement& placement : entry.placements)
        mergedOf.insert(placement.sourceTrackName, placement.mergedTrackName);
    const QSet<QString> shared(sharedNames.cbegin(), sharedNames.cend());
    QSet<QString> claimed;

    EntryImportPlan plan;
    for (qsizetype j = 0; j < entry.rawTrackNames.size(); ++j) {
        const QString& rawName = entry.rawTrackNames[j];
        const auto source = sourceOfIndex.constFind(static_cast<int>(j));
        QString importName;
        // A raw track without a parsed one still gets a pool name, but no landing entry.
        if (source == sourceOfIndex.cend()) {
            importName = pool.uniquify(rawName);
        } else {
            const auto merged = mergedOf.constFind(*source);
            if (merged != mergedOf.cend() && !shared.contains(*merged) &&
                !claimed.contains(*merged)) {
                // The first source claims the merged name; a second source of the same merged
                // track gets a pool name and lands apart.
                claimed.insert(*merged);
                importName = *merged;
            } else {
                importName = pool.uniquify(*source);
            }
            plan.landingByTrack.set(*source, importName);
        }
        // Only real changes are recorded: raw track 0 "Amb (Stereo)" imported as "Amb" gives "0"
        // -> "Amb".
        if (importName != rawName)
            plan.trackRenames.set(QString::number(j), importName);
    }
    return plan;
}

} // namespace mirelo
