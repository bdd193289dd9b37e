// The lists the import run builds over the project's tracks: the names the AAF's tracks arrive
// under, the tracks to prepare in the session, the track renames of the AAF's copy, and the
// project track a session track is routed for.
#pragma once

#include "core/model/categories.h"
#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/model/track.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace mirelo {

// For each of the AAF's track names in order: the Pro Tools name of the last project track of
// that name, else the name itself.
QStringList incomingTrackNames(const QStringList& originalTrackNames, const QList<Track>& tracks);

// The tracks the session must hold before the import. With stereo combining on, the base of a
// left and right pair ("Amb" of "Amb_L" and "Amb_R") in a stereo category is skipped, since the
// combined track takes it later; a track really named like the base keeps it.
struct PreparePlan {
    struct Wanted {
        QString name;
        int channels = 1;
        friend bool operator==(const Wanted&, const Wanted&) = default;
    };
    std::set<QString> skip;
    std::set<QString> keep;
    QList<Wanted> wanted; // project order, video tracks aside
};
PreparePlan preparePlan(const QList<Track>& tracks, bool anyMonoToStereo,
                        const std::set<Category>& stereoCategories);

// The track renames for the AAF's copy, by track index in decimal: every collision rename, then
// every other name that ends in "." and digits (the project's de-duplicated names, "Dialog.1").
struct CopyRenames {
    QMap<QString, QString> renames;
    int collisions = 0;
    int dedup = 0;
};
CopyRenames importCopyRenames(const QMap<int, QString>& collisionRenames,
                              const QStringList& originalTrackNames);

// Whether the new track `name` is one of the project's (by name or Pro Tools name).
bool isProjectTrackName(const QString& name, const QList<Track>& tracks);

// The sub-categories of the track's clips, in track order; a clip the project lacks is passed over.
std::vector<std::optional<QString>> clipSubcategories(const Project& project, const Track& track);

// ---- Routing session tracks onto template tracks. `mergedPairs`: base of a combined pair ->
// the name of the stereo track that replaced it.
// Tracks that are never routed: template tracks, folders, duplicates (".dup") and tracks that
// were in the session before the run.
bool isRoutingExempt(const QString& live, const QStringList& templateTrackNames,
                     const QSet<QString>& preRunNames);
// A left or right track of a pair that stereo combining merged.
bool isMergedLeftover(const QString& live, const QMap<QString, QString>& mergedPairs);
// The index in `tracks` of the project track `live` stands for, by the first rule that finds
// one: its name; its Pro Tools name (passing over tracks renamed to another live name, and not
// when the session holds `live` with a "(Mono)" or "(Stereo)" mark); a side track whose pair was
// merged into `live`; its Pro Tools name or name in the naming style.
std::optional<qsizetype> routedTrackIndex(const QString& live, const QList<Track>& tracks,
                                          const QSet<QString>& liveNames,
                                          const QMap<QString, QString>& mergedPairs,
                                          NamingStyle style);

} // namespace mirelo
