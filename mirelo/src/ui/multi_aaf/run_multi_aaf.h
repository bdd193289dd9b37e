// The analysis of several arranged AAFs: each extracted, its audio moved into a folder of its
// own, parsed, classified and sorted in turn, its start snapped to a frame; then all merged
// into one project with the manifest the multi-AAF import follows.
#pragma once

#include "core/model/categories_settings.h"
#include "core/model/project.h"
#include "core/operations/multi_aaf/build_manifest.h"
#include "core/operations/multi_aaf/merge_projects.h"
#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/support/print.h"
#include "services/classify/process_audio_json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace mirelo {

class AafServerService;

struct MultiAafRunResult {
    MergeResult merge;
    MultiAafManifest manifest;
    QStringList failures; // names of the entries that could not be analysed
    // The unclassified projects merged in the preserved layout with the same starts.
    std::optional<Project> originalMerged;
    // The run's own folder holding every entry's audio; the merged project's clips refer to
    // files there. Whoever holds the result removes it when the project is no longer shown or
    // imported (removeMultiAafRunFolder).
    QString runFolder;
};

// One analysed AAF.
struct AnalyzedAaf {
    Project classified{ProjectFields{}};
    Project original{ProjectFields{}};
    QStringList rawTrackNames;
};

// What the analysis uses: the AAF service and the classification (both must outlive the run),
// and the folder under which each run makes its own working folder.
struct MultiAafAnalysisServices {
    AafServerService* aafService = nullptr;
    ClassificationServices classification;
    // The user's cache folder for mirelo; the default is ~/.cache/mirelo (XDG_CACHE_HOME).
    QString cacheRoot;
    PrintFn print = printToStdout;
};

// The folder under the user's cache folder where each run makes its working folder.
QString defaultMultiAafCacheRoot();

// Names of the audio tracks of the description in extraction order ("Unnamed Track" for a
// track without a name; a track without a type counts as audio).
QStringList rawAudioTrackNames(const Json& description);

// One AAF extracted into `entryFolder`, parsed, classified and sorted; none (printed) when any
// step fails.
QCoro::Task<std::optional<AnalyzedAaf>>
analyzeAndClassifyAaf(QString aafPath, std::vector<Category> categoryOrder,
                      CategorySettings settings, QString entryFolder,
                      ClassificationProgress progress, bool renameAll,
                      MultiAafAnalysisServices services);

// The whole analysis. Each run works in a fresh folder of its own below the cache root and
// removes nothing but what it made: its folder goes again only when no entry could be
// analysed (the result is then none), so runs going on at once and the project being shown
// keep their files. `status` receives "Analyzing 1/2: a.aaf" and "Classifying 1/2: a.aaf — 3/9".
QCoro::Task<std::optional<MultiAafRunResult>>
runMultiAafAnalysis(MultiAafArrangeSpec arrangement, std::vector<Category> categoryOrder,
                    CategorySettings settings, std::function<void(int done, int total)> progress,
                    std::function<void(const QString&)> status, bool renameAll,
                    MultiAafAnalysisServices services);

// Removes a finished run's folder; nothing but a run folder below `cacheRoot` is touched.
bool removeMultiAafRunFolder(const QString& runFolder, const QString& cacheRoot);

} // namespace mirelo
