/*
 * Turns a list of arranged AAF files into one merged project and its import manifest, handling the
 * entries strictly one after another in coroutines. For each entry the extracted text becomes
 * JSON, its audio is relocated into the entry's own folder, and the relocated JSON is parsed once
 * as it stands and once more after classification. An entry that fails is noted by name and
 * skipped; the others are collected in parallel lists, which are merged after the loop. After a
 * successful run the files stay on disk, so the folder's removal is a separate, later call.
 */
#include "ui/multi_aaf/run_multi_aaf.h"

#include "core/operations/sort_project.h"
#include "io/relocate_essences.h"
#include "io/session_description_parser.h"
#include "services/weaver/aaf_server_service.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace mirelo {

namespace {

// Creation and removal must agree on this prefix: removal refuses a folder whose name does not
// start with it.
constexpr auto runFolderPrefix = "run-";

// A folder of this run's own below the root; none when it cannot be made.
std::optional<QString> makeRunFolder(const QString& root) {
    if (!QDir().mkpath(root))
        return std::nullopt;
    // The constructor creates the folder at once and replaces the six X with random characters, so
    // runs under the same root do not collide.
    QTemporaryDir folder(
        QDir(root).filePath(QLatin1String(runFolderPrefix) + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        return std::nullopt;
    // Otherwise the folder would be deleted as `folder` leaves scope, before the caller could use
    // the returned path.
    folder.setAutoRemove(false);
    return folder.path();
}

Result<Project> parseText(const QString& text, const PrintFn& print) {
    const std::optional<Json> decoded = parseJson(text.toUtf8());
    if (!decoded)
        return Error{QStringLiteral("not JSON")};
    return parseExtractedAAFData(*decoded, print);
}

} // namespace

QString defaultMultiAafCacheRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("mirelo/multi_aaf"));
}

QStringList rawAudioTrackNames(const Json& description) {
    QStringList names;
    const auto tracks = description.find("tracks");
    if (tracks == description.end() || !tracks->is_array())
        return names;
    for (const Json& track : *tracks) {
        if (!track.is_object())
            continue;
        const auto type = track.find("track_type");
        // Only a missing type counts as audio; a type that is null or anything else but a string
        // drops the track.
        if (type != track.end() && !(type->is_string() && type->get<std::string>() == "audio"))
            continue;
        const auto name = track.find("track_name");
        // A name that is not a string gets the placeholder too, so no audio track drops out of the
        // list.
        names.append(name != track.end() && name->is_string()
                         ? QString::fromStdString(name->get<std::string>())
                         : QStringLiteral("Unnamed Track"));
    }
    return names;
}

// The parameters are taken by value because the coroutine suspends several times and must not
// depend on objects of its caller.
QCoro::Task<std::optional<AnalyzedAaf>>
analyzeAndClassifyAaf(QString aafPath, std::vector<Category> categoryOrder,
                      CategorySettings settings, QString entryFolder,
                      ClassificationProgress progress, bool renameAll,
                      MultiAafAnalysisServices services) {
    const PrintFn print = services.print;
    const auto failed = [&](const QString& error) {
        if (print)
            print(QStringLiteral("[multi-aaf] analyze failed for ") + aafPath +
                  QStringLiteral(": ") + error);
        return std::optional<AnalyzedAaf>();
    };
    if (!services.aafService)
        co_return failed(QStringLiteral("no AAF service"));
    const bool started = co_await services.aafService->start();
    if (!started)
        co_return failed(QStringLiteral("the AAF service did not start"));
    const std::optional<QString> extracted = co_await services.aafService->fetchAafExtract(aafPath);
    if (!extracted)
        co_return failed(QStringLiteral("extraction failed"));

    const std::optional<Json> decoded = parseJson(extracted->toUtf8());
    if (!decoded || !decoded->is_object())
        co_return failed(QStringLiteral("the extraction is not a JSON object"));
    // Relocation comes before both parses, so the original and the classified project start from
    // the same relocated description.
    const Json relocated = relocateExtractedEssencesOnDisk(*decoded, entryFolder, print);
    const QString relocatedText = QString::fromStdString(relocated.dump());

    AnalyzedAaf analyzed;
    analyzed.rawTrackNames = rawAudioTrackNames(relocated);
    // Parsing the unclassified form first also ends an entry with an unusable description before
    // any classification work is spent on it.
    Result<Project> original = parseExtractedAAFData(relocated, print);
    if (!original)
        co_return failed(original.error());
    analyzed.original = original.value();

    ClassifiedDescription classified = co_await processAudioJson(
        relocatedText, settings, std::move(progress), renameAll, services.classification);
    if (!classified)
        co_return failed(classified.error().message);
    Result<Project> parsed = parseText(classified.value(), print);
    if (!parsed)
        co_return failed(parsed.error());
    // Only the classified project is sorted; the original keeps the order the parser gave it.
    analyzed.classified = sortProject(parsed.value(), categoryOrder, settings);
    co_return analyzed;
}

QCoro::Task<std::optional<MultiAafRunResult>>
runMultiAafAnalysis(MultiAafArrangeSpec arrangement, std::vector<Category> categoryOrder,
                    CategorySettings settings, std::function<void(int, int)> progress,
                    std::function<void(const QString&)> status, bool renameAll,
                    MultiAafAnalysisServices services) {
    const QString root =
        services.cacheRoot.isEmpty() ? defaultMultiAafCacheRoot() : services.cacheRoot;
    const std::optional<QString> runFolder = makeRunFolder(root);
    if (!runFolder) {
        if (services.print)
            services.print(QStringLiteral("[multi-aaf] could not create a working folder in ") +
                           root);
        co_return std::nullopt;
    }

    MultiAafRunResult result;
    result.runFolder = *runFolder;
    QList<ManifestInput> manifestInputs;
    QList<MergeInput> mergeInputs;
    QList<MergeInput> originalInputs;
    const qsizetype count = arrangement.entries.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Refers into the coroutine's own copy of the arrangement, so it stays valid across the
        // await below.
        const MultiAafSpecEntry& entry = arrangement.entries[i];
        const QString label = QStringLiteral("%1/%2: %3").arg(i + 1).arg(count).arg(entry.name);
        if (status)
            status(QStringLiteral("Analyzing ") + label);
        // Captures by value, since the callback is handed on and `label` belongs to this pass of
        // the loop. The counts are passed on per entry, not added up over the run.
        ClassificationProgress entryProgress = [progress, status, label](int done, int total,
                                                                         const QString&) {
            if (progress)
                progress(done, total);
            if (status)
                status(QStringLiteral("Classifying %1 — %2/%3")
                           .arg(label, QString::number(done), QString::number(total)));
        };
        // Numbered rather than named after the entry, so two entries with the same name get
        // separate folders, such as entry_0 and entry_1.
        const QString entryFolder =
            QDir(*runFolder).filePath(QStringLiteral("entry_") + QString::number(i));
        std::optional<AnalyzedAaf> analyzed =
            co_await analyzeAndClassifyAaf(entry.path, categoryOrder, settings, entryFolder,
                                           std::move(entryProgress), renameAll, services);
        if (!analyzed) {
            QDir(entryFolder).removeRecursively();
            result.failures.append(entry.name);
            continue;
        }
        // One start in two forms: `startOwn` goes into both merges, which keeps the classified and
        // the original project aligned, and `startTarget` goes into the manifest.
        const auto [startOwn, startTarget] =
            quantizeEntryStart(analyzed->classified.sampleRate(), entry.startSample,
                               arrangement.sampleRate, arrangement.targetFps);
        // The three lists grow together and only for entries that succeeded, so equal indexes mean
        // the same entry. They are not indexes into the arrangement: if the second of three
        // entries fails, index 1 is the third.
        manifestInputs.append({analyzed->classified, entry.name, analyzed->original, entry.path,
                               analyzed->rawTrackNames, startTarget});
        mergeInputs.append({analyzed->classified, startOwn});
        originalInputs.append({analyzed->original, startOwn});
    }

    // Also reached for an arrangement without entries. The names of the failures are lost here, as
    // no result is returned.
    if (mergeInputs.isEmpty()) {
        QDir(*runFolder).removeRecursively();
        co_return std::nullopt;
    }

    result.merge = mergeProjects(mergeInputs, arrangement.importMode, arrangement.sampleRate,
                                 arrangement.targetFps);
    // Each entry was sorted only within itself, so the consolidated project is sorted again as a
    // whole. This has to precede the manifest, which is built from the merge result.
    if (arrangement.importMode == MultiAafImportMode::consolidated)
        result.merge.project = sortProject(result.merge.project, categoryOrder, settings);
    result.manifest =
        buildMultiAafManifest(manifestInputs, arrangement.importMode, result.merge,
                              arrangement.sampleRate, arrangement.targetFps, services.print);
    result.originalMerged = mergeProjects(originalInputs, MultiAafImportMode::preserved,
                                          arrangement.sampleRate, arrangement.targetFps)
                                .project;
    co_return result;
}

bool removeMultiAafRunFolder(const QString& runFolder, const QString& cacheRoot) {
    // Cleaning drops a trailing slash, which would leave fileName() empty and make the prefix test
    // fail.
    const QFileInfo folder(QDir::cleanPath(runFolder));
    // The folder must be a direct child of the root: with root /c/m, /c/m/run-a passes, but
    // /c/m/run-a/entry_0 does not, its parent being the run folder. An empty `cacheRoot` is not
    // replaced by the default here, so callers pass the root the run really used.
    if (QDir::cleanPath(folder.path()) != QDir::cleanPath(cacheRoot) ||
        !folder.fileName().startsWith(QLatin1String(runFolderPrefix)) || folder.isSymLink() ||
        !folder.isDir())
        return false;
    return QDir(folder.filePath()).removeRecursively();
}

} // namespace mirelo
