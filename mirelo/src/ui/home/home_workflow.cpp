/*
 * Brings a session onto the timeline in one of three ways: from one AAF, from several AAFs merged,
 * or from the session open in Pro Tools. Each of these resets the shared state_, raises
 * loadGeneration and then awaits services; code that resumes checks that the object still lives
 * and that its generation is still the current one, so answers to a superseded load are dropped.
 * The single AAF and the Pro Tools session leave their description in classificationJson for
 * runClassificationOf, while several AAFs come back from runMultiAafAnalysis already merged. Edits
 * go through setState, which announces them, and dialogInputs turns the state into what the
 * analysing dialog shows.
 */
#include "ui/home/home_workflow.h"

#include "core/operations/clip_origin_matcher.h"
#include "core/operations/multi_aaf/merge_projects.h"
#include "core/operations/sort_project.h"
#include "core/support/detached_task.h"
#include "core/time/sample_conversion_operations.h"
#include "io/session_description_parser.h"
#include "services/classify/process_audio_json.h"
#include "services/host/waveform_loader.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_check_service.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/app/app_context.h"
#include "ui/home/pro_tools_session_description.h"
#include "ui/multi_aaf/run_multi_aaf.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <QCoroTimer>

#include <exception>
#include <utility>

namespace mirelo {
namespace {

// The parts of an info description the dialog and the project keep: `session_info`,
// `aaf_metadata` and `summary`, each only when present.
Json metadataOf(const Json& info) {
    // An info that is not an object still gives an empty object, never null, so callers can store
    // the result without asking.
    Json metadata = Json::object();
    if (!info.is_object())
        return metadata;
    for (const char* key : {"session_info", "aaf_metadata", "summary"}) {
        if (const auto it = info.find(key); it != info.end())
            metadata[key] = *it;
    }
    return metadata;
}

// Goes through JSON text to get from one library's types to Qt's. Anything that is not an object
// ends as an empty map.
QVariantMap variantMap(const Json& json) {
    return QJsonDocument::fromJson(compactJson(json)).toVariant().toMap();
}

// Applied to each newly parsed project with the metadata kept in state_, so the projects of the
// info, the extraction and the classification carry the same session description.
Project withMetadata(const Project& project, const std::optional<Json>& metadata) {
    if (!metadata)
        return project;
    return project.copyWith({.metadata = variantMap(*metadata)});
}

// Counts clips on tracks of every media type, so the figure can exceed the clips on audio tracks
// alone.
qsizetype clipCount(const Project& project) {
    qsizetype count = 0;
    for (const Track& track : project.tracks())
        count += track.clips().size();
    return count;
}

// For the log only: two tracks with 3 and 5 clips give "2 tracks, 8 clips".
QString projectCounts(const Project& project) {
    return QStringLiteral("%1 tracks, %2 clips")
        .arg(project.tracks().size())
        .arg(clipCount(project));
}

QStringList audioTrackNames(const Project& project) {
    QStringList names;
    for (const Track& track : project.tracks()) {
        if (track.mediaType() == MediaType::audio)
            names.append(track.name());
    }
    return names;
}

// The review item of an extraction that left clips without audio; none when every clip has
// its audio (or the answer does not say).
std::optional<CheckEntry> missingAudioIssue(const Json& extraction, const PrintFn& print) {
    // With total_clips 120 and clips_without_essence 7 the entry's value reads "7 of 120". A
    // missing number, or a count of zero or below, gives no entry.
    const auto warnings = extraction.find("extraction_warnings");
    if (warnings == extraction.end() || !warnings->is_object())
        return std::nullopt;
    const auto total = readInteger(warnings->value("total_clips", Json()));
    const auto without = readInteger(warnings->value("clips_without_essence", Json()));
    if (!total || !without || *without <= 0)
        return std::nullopt;
    const QString counts = QStringLiteral("%1 of %2").arg(*without).arg(*total);
    print(QStringLiteral("[AAF] ") + counts + QStringLiteral(" clips have no extracted audio"));
    CheckEntry entry;
    entry.key = QStringLiteral("clips_without_audio");
    entry.label = QStringLiteral("Clips without extracted audio");
    entry.value = counts;
    entry.status = CheckStatus::warn;
    entry.explanation = QStringLiteral("These clips are classified from their names alone and "
                                       "show no waveform. Check that their media is online.");
    return entry;
}

// The error is continued with a full stop and a second sentence, so it should come without one of
// its own: "not JSON" becomes "not JSON. The tracks are shown as read, unclassified."
CheckEntry classificationIssue(const QString& error) {
    CheckEntry entry;
    entry.key = QStringLiteral("classification_failed");
    entry.label = QStringLiteral("Classification failed");
    entry.value = QString();
    entry.status = CheckStatus::fail;
    entry.explanation = error + QStringLiteral(". The tracks are shown as read, unclassified.");
    return entry;
}

} // namespace

HomeWorkflow::HomeWorkflow(AppContext& context, HomeWorkflowHooks hooks, PrintFn print,
                           QObject* parent)
    : QObject(parent), context_(context), hooks_(std::move(hooks)), print_(std::move(print)) {}

// The edit runs to its end before changed() is emitted, so listeners see fields that belong
// together change at once. It is not kept afterwards, which is why callers may capture their
// locals by reference. Fields that must not be seen apart belong in one call.
void HomeWorkflow::setState(const std::function<void(HomeWorkflowState&)>& edit) {
    edit(state_);
    Q_EMIT changed();
}

// Passes the error without a project. Where a project should stay next to the error, as after a
// failed extraction, the notifier is updated directly instead.
void HomeWorkflow::publishError(const QString& error) {
    context_.project().project.update({std::nullopt, error});
}

// Two texts for two places: the error goes to the project notifier, the sentence to the dialog.
// Setting errorMessage also makes closeAllowed() true and lets closeDialog() ask for the starting
// page. The sentence is read as Latin-1, so it must hold no other characters.
void HomeWorkflow::fail(const QString& error, const char* sentence) {
    publishError(error);
    setState([sentence](HomeWorkflowState& s) { s.errorMessage = QString::fromLatin1(sentence); });
}

// Must come first in the edit that starts a workflow: it clears currentAafPath and multiAafPages,
// which the callers fill right after it. Which kind of workflow it is (isMultiAaf, isFromAaf) is
// left for the caller to set.
void HomeWorkflow::resetForNewWorkflow(HomeWorkflowState& s) {
    s.showAnalyzingDialog = true;
    s.phase = QString::fromLatin1(analysis_phase::reading);
    s.errorMessage.reset();
    s.metadata.reset();
    s.checkResult.reset();
    s.checkFailed = false;
    s.currentAafPath.reset();
    s.multiAafPages.reset();
    s.originalProject.reset();
    s.classifiedProject.reset();
    s.workflowIssues.clear();
    s.classificationFailed = false;
    s.progressText.clear();
}

// Shows the project twice, first from the quick info and then from the full extraction, and
// classifies it last. The path is taken by value because the coroutine still needs it after
// suspending, when the caller's string may be gone.
QCoro::Task<> HomeWorkflow::analyzeAAF(QString path) {
    QPointer<HomeWorkflow> self(this);
    if (hooks_.hideStartingPage)
        hooks_.hideStartingPage();
    context_.multiAafManifest().clear();
    ProjectNotifier& projects = context_.project().project;
    projects.setAafPath(path);

    setState([&](HomeWorkflowState& s) {
        resetForNewWorkflow(s);
        s.isMultiAaf = false;
        s.isFromAaf = true;
        s.currentAafPath = path;
    });
    // Raised before the first await, so whatever an earlier workflow is still waiting for finds
    // its generation outdated when it resumes.
    const int generation = ++state_.loadGeneration;
    context_.project().isFromAaf.setValue(true);

    QCoro::Task<std::optional<Json>> infoRequest = context_.aafService().fetchAafInfo(path);
    const std::optional<Json> info = co_await std::move(infoRequest);
    // The order matters: current() reads a member, so it may be asked only once self has shown
    // that the object still exists. The same pair follows the other awaits.
    if (!self || !current(generation))
        co_return;
    if (!info) {
        fail(QString::fromLatin1(workflow_text::analysisFailed), workflow_text::cannotRead);
        co_return;
    }

    setState([&](HomeWorkflowState& s) {
        s.metadata = metadataOf(*info);
        s.phase = QString::fromLatin1(analysis_phase::metadata);
    });
    // Not awaited: the check runs beside the extraction and may answer after the phase has reached
    // done. Until then the dialog is told that it is pending.
    fireAndForget(runAafCheck(path, *info, generation));

    // The description without audio, shown at once while the extraction runs.
    if (auto parsed = parseExtractedAAFData(*info, print_)) {
        Project project = withMetadata(parsed.value(), state_.metadata);
        print_(QStringLiteral("Project info parsed: ") + projectCounts(project));
        projects.update({project, std::nullopt}, MovementLog::clear);
        // Set from the info's project only; the project parsed from the extraction further down
        // does not set the names again.
        projects.setOriginalTrackNames(audioTrackNames(project));
        setState([&](HomeWorkflowState& s) { s.originalProject = project; });
        if (hooks_.applyFullWindow)
            hooks_.applyFullWindow();
    } else {
        // Not fatal. The extraction is still asked for, and its project becomes the first one
        // shown; until then originalProject stays empty.
        print_(QStringLiteral("ERROR parsing info data: ") + parsed.error());
    }

    setState([](HomeWorkflowState& s) { s.phase = QString::fromLatin1(analysis_phase::parsing); });
    QCoro::Task<std::optional<QString>> extraction = context_.aafService().fetchAafExtract(path);
    const std::optional<QString> extracted = co_await std::move(extraction);
    if (!self || !current(generation))
        co_return;
    if (!extracted) {
        // The session as read stays on the timeline behind the error.
        projects.update(
            {state_.originalProject, QString::fromLatin1(workflow_text::extractionFailed)});
        // The message is set here and not through fail(), which would send the notifier an error
        // with no project beside it.
        setState([](HomeWorkflowState& s) {
            s.errorMessage = QString::fromLatin1(workflow_text::cannotExtract);
        });
        co_return;
    }

    const std::optional<Json> decoded = parseJson(extracted->toUtf8());
    // Valid JSON of another kind, such as an array, is refused here as well, because the lookups
    // that follow need an object.
    if (!decoded || !decoded->is_object()) {
        const QString error = QStringLiteral("the extraction's answer is not a JSON object");
        print_(QStringLiteral("Error running AAF analysis: ") + error);
        fail(QStringLiteral("Error running AAF analysis: ") + error,
             workflow_text::analyzingFailed);
        co_return;
    }
    const std::optional<CheckEntry> missingAudio = missingAudioIssue(*decoded, print_);
    // The answer is kept as the text that arrived, since runClassificationOf hands text to the
    // classifier. The missing-audio entry joins workflowIssues, where a failed classification may
    // later add its own.
    setState([&](HomeWorkflowState& s) {
        s.classificationJson = *extracted;
        if (missingAudio)
            s.workflowIssues.append(*missingAudio);
    });

    const auto loadingFailed = [&](const QString& error) {
        print_(QStringLiteral("ERROR parsing extracted data: ") + error);
        fail(QStringLiteral("Error loading project: ") + error, workflow_text::loadingFailed);
    };
    auto parsed = parseExtractedAAFData(*decoded, print_);
    // Unlike the info's parse, this one ends the workflow: without a project from the extraction
    // there is nothing to classify.
    if (!parsed) {
        loadingFailed(parsed.error());
        co_return;
    }
    const Project project = withMetadata(parsed.value(), state_.metadata);
    print_(QStringLiteral("Project extracted: ") + projectCounts(project));
    projects.update({project, std::nullopt}, MovementLog::clear);
    setState([&](HomeWorkflowState& s) { s.originalProject = project; });

    // The timeline redraws as waveforms arrive, until a classified project takes its place.
    // (Arguments are built before the await: temporaries inside an awaited expression are a
    // known trouble spot of the compiler's coroutines.)
    QCoro::Task<> waveforms = fetchWaveformsOf(project, generation, true);
    // The classification is asked for only after this task has finished, whereas
    // loadFromProToolsSession lets both run side by side.
    co_await std::move(waveforms);
    if (!self || !current(generation))
        co_return;

    // Both can change during the wait: clearClassificationJson() may have removed the text, and
    // runClassification() may have started a run already, which must not be started a second time.
    if (state_.classificationJson && !state_.classifying) {
        co_await runClassificationOf(generation);
        if (!self || !current(generation))
            co_return;
    }
    // Reached after a failed classification too. That failure is shown as a workflow issue and
    // does not set errorMessage, so the project as read remains usable.
    setState([](HomeWorkflowState& s) { s.phase = QString::fromLatin1(analysis_phase::done); });
}

// Merges the arranged AAFs into one project. Classification happens inside runMultiAafAnalysis, so
// runClassificationOf is not used here, and the project goes to the timeline only once the whole
// run has answered.
QCoro::Task<> HomeWorkflow::analyzeMultiAaf(MultiAafArrangeSpec arrangement) {
    QPointer<HomeWorkflow> self(this);
    if (hooks_.hideStartingPage)
        hooks_.hideStartingPage();
    context_.multiAafManifest().clear();
    setState([&](HomeWorkflowState& s) {
        resetForNewWorkflow(s);
        s.isMultiAaf = true;
        s.isFromAaf = true;
        // One page per entry in the arrangement's order, named but otherwise empty.
        // loadMultiAafPage finds its page by the entry's index, so the pages must exist in this
        // order before loadMultiAafPages starts.
        QList<AnalyzingPage> pages;
        for (const MultiAafSpecEntry& entry : arrangement.entries)
            pages.append({std::nullopt, std::nullopt, entry.name});
        s.multiAafPages = pages;
    });
    const int generation = loadMultiAafPages(arrangement);
    context_.project().isFromAaf.setValue(true);
    AafServerService& aafService = context_.aafService();
    // Resolved before the first await and copied into dropRun, which may run after this object is
    // gone, when multiAafCacheRoot_ can no longer be read.
    const QString cacheRoot =
        multiAafCacheRoot_.isEmpty() ? defaultMultiAafCacheRoot() : multiAafCacheRoot_;
    // A run that is no longer shown leaves nothing behind in the cache.
    const auto dropRun = [cacheRoot](const std::optional<MultiAafRunResult>& run) {
        if (run && !run->runFolder.isEmpty())
            removeMultiAafRunFolder(run->runFolder, cacheRoot);
    };

    try {
        // A provisional description made from the arrangement alone, so the dialog has something
        // to show during the run. The figures of the merged project replace it afterwards.
        if (std::optional<Json> header = synthesizeMultiAafSessionInfo(arrangement)) {
            setState([&](HomeWorkflowState& s) {
                s.metadata = std::move(header);
                s.phase = QString::fromLatin1(analysis_phase::metadata);
            });
        }
        setState(
            [](HomeWorkflowState& s) { s.phase = QString::fromLatin1(analysis_phase::parsing); });
        const ImportSettings settings = context_.settings().importSettings().value();
        // Handed to the run, which can go on after the page has closed or another load has begun,
        // so both callbacks make the check that follows an await. The first progress report also
        // moves the phase to classifying, which for several AAFs does not yet allow closing the
        // dialog.
        std::function<void(int, int)> progress = [this, self, generation](int done, int total) {
            if (!self || !current(generation))
                return;
            setState([&](HomeWorkflowState& s) {
                s.phase = QString::fromLatin1(analysis_phase::classifying);
                s.progressDone = done;
                s.progressTotal = total;
            });
        };
        std::function<void(const QString&)> status = [this, self, generation](const QString& text) {
            if (!self || !current(generation))
                return;
            setState([&](HomeWorkflowState& s) { s.progressText = text; });
        };
        MultiAafAnalysisServices services;
        services.aafService = &aafService;
        services.classification = context_.classificationServices();
        services.cacheRoot = cacheRoot;
        services.print = print_;
        QCoro::Task<std::optional<MultiAafRunResult>> analysis = runMultiAafAnalysis(
            arrangement, settings.categorySettings.order, settings.categorySettings,
            std::move(progress), std::move(status),
            settings.trackRenameOption == TrackRenameOption::renameAll, std::move(services));
        std::optional<MultiAafRunResult> run = co_await std::move(analysis);
        // The result may already have files on disk. As nobody will show them, its folder is
        // removed before leaving.
        if (!self || !current(generation)) {
            dropRun(run);
            co_return;
        }
        if (!run) {
            fail(QString::fromLatin1(workflow_text::multiAnalysisFailed),
                 workflow_text::cannotAnalyzeAny);
            co_return;
        }

        const Project& merged = run->merge.project;
        // The two totals count differently: tracks are counted only when they are audio, clips on
        // every track. Ten audio tracks with 40 clips and one video track with 1 clip give 10 and
        // 41.
        int audioTracks = 0;
        for (const Track& track : merged.tracks())
            audioTracks += track.mediaType() == MediaType::audio ? 1 : 0;
        const int clips = int(clipCount(merged));
        Json info = Json::object();
        info["name"] =
            QStringLiteral("Multi-AAF (%1 files)").arg(arrangement.entries.size()).toStdString();
        info["sample_rate"] = arrangement.sampleRate;
        info["timeline_fps"] = arrangement.targetFps;
        info["timecode_start"] = merged.timecodeStart().toStdString();
        info["duration_timecode"] = samplesToTimecode(merged.durationSamples(),
                                                      arrangement.sampleRate, arrangement.targetFps)
                                        .format()
                                        .toStdString();
        Json metadata = Json::object();
        metadata["session_info"] = std::move(info);
        metadata["summary"] = {{"total_audio_tracks", audioTracks}, {"total_clips", clips}};
        // Setting done and total to the same number makes the progress read as complete, whatever
        // the run's last report was.
        setState([&](HomeWorkflowState& s) {
            s.metadata = metadata;
            s.progressDone = clips;
            s.progressTotal = clips;
        });
        // The failures are subtracted from the entries: five entries with one failure print
        // "merged 4 of 5 AAFs".
        print_(QStringLiteral("[multi-aaf] merged %1 of %2 AAFs: %3")
                   .arg(arrangement.entries.size() - run->failures.size())
                   .arg(arrangement.entries.size())
                   .arg(projectCounts(merged)));

        const Project project = withMetadata(merged, state_.metadata);
        ProjectNotifier& projects = context_.project().project;
        projects.update({project, std::nullopt}, MovementLog::clear);
        // The notifier holds a single path, so the first entry stands for the whole arrangement;
        // an empty arrangement gives an empty path.
        projects.setAafPath(arrangement.entries.isEmpty() ? QString()
                                                          : arrangement.entries.first().path);
        context_.multiAafManifest().set(run->manifest);
        // The files of the run shown before this one are no longer on the timeline.
        if (!multiAafRunFolder_.isEmpty() && multiAafRunFolder_ != run->runFolder)
            removeMultiAafRunFolder(multiAafRunFolder_, cacheRoot);
        // Remembered so that the next run or releaseMultiAafRun() can remove it. The comparison
        // above keeps a run that came back with the same folder from deleting its own files.
        multiAafRunFolder_ = run->runFolder;
        setState([&](HomeWorkflowState& s) {
            // With an original merge there are two versions and the timeline can switch between
            // them. Without one the merged project counts as the original, and classifiedProject
            // is emptied so that no second version is offered.
            if (run->originalMerged) {
                s.originalProject = withMetadata(*run->originalMerged, state_.metadata);
                s.classifiedProject = project;
            } else {
                s.originalProject = project;
                s.classifiedProject.reset();
            }
        });
        if (hooks_.applyFullWindow)
            hooks_.applyFullWindow();

        // The last argument is false because classifiedProject may already be set above; with
        // true, the redraws would then all be skipped and arriving waveforms would not show.
        QCoro::Task<> waveforms = fetchWaveformsOf(project, generation, false);
        co_await std::move(waveforms);
        if (!self || !current(generation))
            co_return;
        // Entries that could not be used do not fail the run. Two of them give a text such as
        // "Skipped 2: a, b", which dialogInputs passes on as the progress label.
        if (!run->failures.isEmpty()) {
            setState([&](HomeWorkflowState& s) {
                s.progressText = QStringLiteral("Skipped %1: ").arg(run->failures.size()) +
                                 run->failures.join(QStringLiteral(", "));
            });
        }
        setState([](HomeWorkflowState& s) { s.phase = QString::fromLatin1(analysis_phase::done); });
    } catch (const std::exception& error) {
        // The exception may have come out of an await, so the object and the generation are
        // checked before print_ and fail() touch any member.
        if (!self || !current(generation))
            co_return;
        const QString text = QString::fromUtf8(error.what());
        print_(QStringLiteral("[multi-aaf] analyze failed: ") + text);
        fail(QStringLiteral("Error running multi-AAF analysis: ") + text,
             workflow_text::multiAnalyzingFailed);
    }
}

// Raises the generation on behalf of analyzeMultiAaf and returns it, so the pages and the run
// share one number and are outdated together. The requests start without waiting for one another,
// and each gets its own copy of the path, since the arrangement is only borrowed.
int HomeWorkflow::loadMultiAafPages(const MultiAafArrangeSpec& arrangement) {
    const int generation = ++state_.loadGeneration;
    for (qsizetype i = 0; i < arrangement.entries.size(); ++i)
        fireAndForget(loadMultiAafPage(i, arrangement.entries[i].path, generation));
    return generation;
}

QCoro::Task<> HomeWorkflow::loadMultiAafPage(qsizetype index, QString path, int generation) {
    QPointer<HomeWorkflow> self(this);
    AafServerService& service = context_.aafService();
    // Each answer replaces only this entry's page, in a new list made from the current one,
    // so that answers arriving in any order are all kept.
    const auto replacePage = [this, index](const std::function<void(AnalyzingPage&)>& edit) {
        setState([&](HomeWorkflowState& s) {
            // The index is checked against the list as it is now, not as it was when the request
            // began.
            if (!s.multiAafPages || index >= s.multiAafPages->size())
                return;
            QList<AnalyzingPage> pages = *s.multiAafPages;
            edit(pages[index]);
            s.multiAafPages = pages;
        });
    };
    QCoro::Task<std::optional<Json>> infoRequest = service.fetchAafInfo(path);
    std::optional<Json> info = co_await std::move(infoRequest);
    // An entry whose info cannot be read keeps its page with the name only, and its check is not
    // run. The other pages and the merge go on.
    if (!self || !current(generation) || !info)
        co_return;
    // Must precede the check, which takes info over by move and leaves nothing to read here.
    replacePage([&](AnalyzingPage& page) { page.metadata = metadataOf(*info); });
    QCoro::Task<std::optional<AafCheckResult>> check = checkAaf(service, path, std::move(*info));
    const std::optional<AafCheckResult> result = co_await std::move(check);
    if (!self || !current(generation) || !result)
        co_return;
    replacePage([&](AnalyzingPage& page) { page.checkResult = *result; });
}

// Builds the project from the running Pro Tools instead of a file. No currentAafPath is set and no
// AAF check runs, so the dialog offers no report to export. Trouble while reading the session ends
// the workflow; missing clip offsets do not.
QCoro::Task<> HomeWorkflow::loadFromProToolsSession() {
    QPointer<HomeWorkflow> self(this);
    if (hooks_.hideStartingPage)
        hooks_.hideStartingPage();
    // A manifest of an earlier multi-AAF run does not belong to this session.
    context_.multiAafManifest().clear();
    setState([](HomeWorkflowState& s) {
        resetForNewWorkflow(s);
        s.isMultiAaf = false;
        s.isFromAaf = false;
    });
    const int generation = ++state_.loadGeneration;
    context_.project().isFromAaf.setValue(false);
    PstlService& proTools = context_.proTools();

    // Filled inside the try block and used after it: exactly one of the two matters, the failure
    // if anything threw, the description otherwise.
    std::optional<QString> readFailure;
    std::optional<ProToolsSessionDescription> described;
    try {
        QCoro::Task<SessionInfo> reading = proTools.getSessionInfoStructured();
        SessionInfo session = co_await std::move(reading);
        if (!self || !current(generation))
            co_return;
        print_(QStringLiteral("[PTX] Session: \"%1\" — %2 tracks, %3 clip files")
                   .arg(QString::fromStdString(session.session_name),
                        QString::number(session.tracks.size()),
                        QString::number(session.clip_files.size())));
        ProToolsSessionInput input;
        input.session = std::move(session);
        // Has its own handler so that a failure here costs only the offsets: it is printed,
        // input.offsets keeps its default value and the session is still described.
        try {
            QCoro::Task<ClipSourceOffsets> offsets = proTools.getClipSourceOffsets();
            input.offsets = co_await std::move(offsets);
        } catch (const std::exception& error) {
            // Only the object's existence is asked here, because print_ is a member; the
            // generation is checked just below for both outcomes.
            if (!self)
                co_return;
            print_(QStringLiteral("[PTX] Could not fetch clip source offsets: ") +
                   QString::fromUtf8(error.what()));
        }
        if (!self || !current(generation))
            co_return;
        ProToolsSessionDescription description = describeProToolsSession(input, print_);
        QCoro::Task<Json> converting =
            resolveMxfPaths(std::move(description.description), generation);
        description.description = co_await std::move(converting);
        if (!self || !current(generation))
            co_return;
        described = std::move(description);
    } catch (const std::exception& error) {
        readFailure = QString::fromUtf8(error.what());
    }
    if (!self || !current(generation))
        co_return;
    if (readFailure) {
        print_(QStringLiteral("[PTX] ✗ Error loading from Pro Tools: ") + *readFailure);
        fail(QStringLiteral("Error loading from Pro Tools: ") + *readFailure,
             workflow_text::cannotReadProTools);
        co_return;
    }

    // Stored after resolveMxfPaths, so the classification reads the same converted paths as the
    // project parsed below.
    setState([&](HomeWorkflowState& s) {
        s.classificationJson = QString::fromUtf8(compactJson(described->description));
        s.metadata = described->metadata;
        s.phase = QString::fromLatin1(analysis_phase::metadata);
    });
    setState([](HomeWorkflowState& s) { s.phase = QString::fromLatin1(analysis_phase::parsing); });
    const auto loadingFailed = [&](const QString& error) {
        print_(QStringLiteral("[PTX] ✗ Error loading project: ") + error);
        fail(QStringLiteral("Error loading project: ") + error, workflow_text::loadingFailed);
    };
    auto parsed = parseExtractedAAFData(described->description, print_);
    if (!parsed) {
        loadingFailed(parsed.error());
        co_return;
    }
    const Project project = withMetadata(parsed.value(), state_.metadata);
    print_(QStringLiteral("Project parsed: ") + projectCounts(project));
    context_.project().project.update({project, std::nullopt}, MovementLog::clear);
    setState([&](HomeWorkflowState& s) { s.originalProject = project; });
    if (hooks_.applyFullWindow)
        hooks_.applyFullWindow();

    // The waveforms load while the classification runs; the workflow ends only after both.
    QCoro::Task<> waveforms = fetchWaveformsOf(project, generation, true);
    try {
        if (state_.classificationJson && !state_.classifying) {
            QCoro::Task<> classification = runClassificationOf(generation);
            co_await std::move(classification);
        }
    } catch (const std::exception& error) {
        // The error is reported at once, but the waveform task is still awaited below before the
        // workflow ends.
        if (self && current(generation))
            loadingFailed(QString::fromUtf8(error.what()));
    }
    co_await std::move(waveforms);
    // The check of errorMessage keeps a workflow whose classification threw from being marked as
    // done.
    if (!self || !current(generation) || state_.errorMessage)
        co_return;
    setState([](HomeWorkflowState& s) { s.phase = QString::fromLatin1(analysis_phase::done); });
}

// Replaces the paths of .mxf clips by those of their converted audio, one clip after the other.
// The description is taken by value because references to its tracks and clips are held across the
// awaits: they point into the coroutine's own copy.
QCoro::Task<Json> HomeWorkflow::resolveMxfPaths(Json description, int generation) {
    QPointer<HomeWorkflow> self(this);
    AafServerService& service = context_.aafService();
    auto tracks = description.find("tracks");
    if (tracks == description.end() || !tracks->is_array())
        co_return description;
    for (Json& track : *tracks) {
        auto clips = track.find("clips");
        if (clips == track.end() || !clips->is_array())
            continue;
        for (Json& clip : *clips) {
            const QString path = readString(clip.value("file_path", Json())).value_or(QString());
            // Compared in lower case, so "TAKE.MXF" is converted too. A clip without a readable
            // path yields an empty string and is passed over.
            if (!path.toLower().endsWith(QLatin1String(".mxf")))
                continue;
            QCoro::Task<std::optional<QString>> conversion = service.convertAudio(path);
            const std::optional<QString> converted = co_await std::move(conversion);
            // A newer workflow has the screen: nothing more is asked for this one.
            if (!self || !current(generation))
                co_return description;
            // A conversion without a result leaves the clip with its original path, and the loop
            // goes on to the next clip.
            if (converted && !converted->isEmpty()) {
                clip["file_path"] = converted->toStdString();
                clip["source_file"] = converted->toStdString();
            }
        }
    }
    co_return description;
}

// Removes the files behind the last merged run, so call it only when that run has left the
// timeline. The cache root is resolved as in analyzeMultiAaf, and clearing the name makes a second
// call do nothing.
void HomeWorkflow::releaseMultiAafRun() {
    if (multiAafRunFolder_.isEmpty())
        return;
    removeMultiAafRunFolder(multiAafRunFolder_, multiAafCacheRoot_.isEmpty()
                                                    ? defaultMultiAafCacheRoot()
                                                    : multiAafCacheRoot_);
    multiAafRunFolder_.clear();
}

// An ordinary function that returns the loader's task. The redraw holds its own copy of the
// project and publishes that copy, so it must stay silent once something newer is shown: during a
// classification and, when untilClassified is set, after a classified project exists.
QCoro::Task<> HomeWorkflow::fetchWaveformsOf(const Project& project, int generation,
                                             bool untilClassified) {
    QPointer<HomeWorkflow> self(this);
    std::function<void()> redraw = [this, self, generation, project, untilClassified] {
        if (!self || !current(generation) || state_.classifying ||
            (untilClassified && state_.classifiedProject))
            return;
        context_.project().project.update({project.copyWith(), std::nullopt});
    };
    return fetchWaveformsInBackground(project, std::move(redraw), context_.waveforms());
}

QCoro::Task<> HomeWorkflow::runAafCheck(QString path, Json info, int generation) {
    QPointer<HomeWorkflow> self(this);
    QElapsedTimer stopwatch;
    stopwatch.start();
    QCoro::Task<std::optional<AafCheckResult>> check =
        checkAaf(context_.aafService(), path, std::move(info));
    const std::optional<AafCheckResult> result = co_await std::move(check);
    // Taken straight after the await, so it measures the service's answer and not the work that
    // follows. It goes to the log and into the exported report.
    const qint64 elapsed = stopwatch.elapsed();
    // Only for the AAF still being analysed by the same workflow; a late answer of another
    // one is dropped.
    if (!self || !current(generation) || state_.currentAafPath != path)
        co_return;
    // Recorded separately from a bad verdict: with no result the dialog shows the check itself as
    // failed instead of pending for good.
    if (!result) {
        setState([](HomeWorkflowState& s) { s.checkFailed = true; });
        co_return;
    }
    const AafCheckVerdict verdict = computeAafCheckVerdict(*result);
    const char* light = verdict.light == AafCheckLight::pass   ? "pass"
                        : verdict.light == AafCheckLight::warn ? "warn"
                                                               : "fail";
    print_(QStringLiteral("[AafCheck] %1: %2 (%3 ms)")
               .arg(QLatin1String(light), verdict.message)
               .arg(elapsed));
    setState([&](HomeWorkflowState& s) {
        s.checkResult = *result;
        s.checkElapsedMs = elapsed;
    });
}

// Classifies within the workflow already shown: the generation is not raised, so a later load
// still supersedes this run.
QCoro::Task<> HomeWorkflow::runClassification() {
    return runClassificationOf(state_.loadGeneration);
}

QCoro::Task<> HomeWorkflow::runClassificationOf(int generation) {
    QPointer<HomeWorkflow> self(this);
    if (!state_.classificationJson)
        co_return;
    setState([](HomeWorkflowState& s) {
        s.classifying = true;
        s.classificationFailed = false;
        s.phase = QString::fromLatin1(analysis_phase::classifying);
        s.progressText = QStringLiteral("Starting...");
        s.progressDone = 0;
        s.progressTotal = 0;
    });
    ProjectNotifier& projects = context_.project().project;
    // A copy, because the notifier's project can be replaced while the classifier works. It is the
    // "before" side when the moved clips are worked out.
    const std::optional<Project> before =
        projects.project() ? std::optional(*projects.project()) : std::nullopt;
    // Read once for the whole run, so the classification and the sorting use the same settings
    // even if the user changes them in between.
    const ImportSettings settings = context_.settings().importSettings().value();

    ClassificationProgress progress = [this, self, generation](int done, int total,
                                                               const QString&) {
        if (!self || !current(generation))
            return;
        setState([&](HomeWorkflowState& s) {
            s.progressText = QStringLiteral("Analyzing %1/%2").arg(done).arg(total);
            s.progressDone = done;
            s.progressTotal = total;
        });
    };
    QCoro::Task<ClassifiedDescription> classification =
        processAudioJson(*state_.classificationJson, settings.categorySettings, std::move(progress),
                         settings.trackRenameOption == TrackRenameOption::renameAll,
                         context_.classificationServices());
    ClassifiedDescription classified = co_await std::move(classification);
    if (!self || !current(generation))
        co_return;

    // Collects the three ways to fail: the service's own error, an answer that is not JSON, and
    // one that does not parse as a project. All of them end in the same workflow issue, with the
    // tracks left as read.
    std::optional<QString> failure;
    if (!classified) {
        failure = classified.error().message;
    } else {
        const std::optional<Json> decoded = parseJson(classified.value().toUtf8());
        auto parsed = decoded ? parseExtractedAAFData(*decoded, print_)
                              : Result<Project>(Error{QStringLiteral("not JSON")});
        if (!parsed) {
            failure = parsed.error();
        } else {
            const Project sorted =
                sortProject(withMetadata(parsed.value(), state_.metadata),
                            settings.categorySettings.order, settings.categorySettings);
            setState([&](HomeWorkflowState& s) { s.classifiedProject = sorted; });
            if (state_.isFromAaf) {
                if (hooks_.recordUsage)
                    hooks_.recordUsage(QStringLiteral("aafFlow"));
                // The recent entry is named by the part after the last slash: "/a/b/Reel.aaf" is
                // listed as "Reel.aaf".
                const QString& aafPath = projects.aafPath();
                if (!aafPath.isEmpty() && hooks_.addRecentAaf)
                    hooks_.addRecentAaf(aafPath.section(QLatin1Char('/'), -1), aafPath,
                                        QDateTime::currentDateTime(), int(sorted.tracks().size()));
            } else if (hooks_.recordUsage) {
                hooks_.recordUsage(QStringLiteral("ptxFlow"));
            }
            // Has to happen before the classified project is published below, where the movement
            // log is kept rather than cleared. With no project beforehand there is nothing to
            // compare.
            if (before)
                trackClassificationMovements(*before, sorted);
            // From here on the stored text is the classified description, so a further
            // runClassification() starts from this result and not from the first extraction.
            setState([&](HomeWorkflowState& s) { s.classificationJson = classified.value(); });

            // Shown once, with its waveforms, below: the redraws wait until classifying ends.
            std::function<void()> redraw = [this, self, generation] {
                if (!self || !current(generation) || state_.classifying ||
                    context_.project().showingOriginal.value() || !state_.classifiedProject)
                    return;
                context_.project().project.update(
                    {state_.classifiedProject->copyWith(), std::nullopt});
            };
            QCoro::Task<> waveforms =
                fetchWaveformsInBackground(sorted, std::move(redraw), context_.waveforms());
            // The classified project is published only after this wait. Redraws for later
            // waveforms read the state when they are called, and stay silent while the original
            // view is shown.
            co_await std::move(waveforms);
            if (!self || !current(generation))
                co_return;
        }
    }

    if (failure) {
        print_(QStringLiteral("Classification failed: ") + *failure);
        setState([&](HomeWorkflowState& s) {
            s.classificationFailed = true;
            s.workflowIssues.append(classificationIssue(*failure));
        });
    } else if (state_.classifiedProject) {
        // The selection and the player are dealt with before the update, while they still refer to
        // the project about to be replaced.
        if (hooks_.clearTimelineSelection)
            hooks_.clearTimelineSelection();
        if (hooks_.stopPlayer)
            hooks_.stopPlayer();
        // Kept: the movement log holds the classification's moves.
        projects.update({*state_.classifiedProject, std::nullopt}, MovementLog::keep);
    }

    // A pause of settle_ between the result and the end of classifying. Redraws stay held back
    // meanwhile, and a load begun during the pause is noticed by the check after it.
    QCoro::Task<> settle = QCoro::sleepFor(settle_);
    co_await std::move(settle);
    if (!self || !current(generation))
        co_return;
    setState([](HomeWorkflowState& s) {
        s.classifying = false;
        s.progressText.clear();
    });
    if (state_.classifiedProject)
        context_.project().showingOriginal.reset();
}

// Turns each match of a clip that changed tracks into one log entry, and records them in a single
// call. The source is kept by name only, the target by id and name.
void HomeWorkflow::trackClassificationMovements(const Project& before, const Project& classified) {
    const QList<ClipMatch> matches = matchMovedClips(before, classified);
    QList<ClipMovement> movements;
    movements.reserve(matches.size());
    for (const ClipMatch& match : matches) {
        ClipMovement movement;
        movement.clipId = match.clipId;
        movement.clipName = match.clipName;
        movement.sourceTrackName = match.fromTrackName;
        movement.targetTrackId = match.toTrackId;
        movement.targetTrackName = match.toTrackName;
        movement.startSample = match.startSamples;
        movement.timestamp = QDateTime::currentDateTime();
        movements.append(std::move(movement));
    }
    context_.project().project.recordMovements(std::move(movements));
    print_(QStringLiteral("[PTX] Classification movements tracked: %1").arg(matches.size()));
}

// An error or the done phase always allows closing. During classifying it depends on the workflow:
// a single AAF or a Pro Tools session is already on the timeline behind the dialog, while several
// AAFs are still being merged and there is nothing to show yet. Reading, metadata and parsing keep
// the dialog open.
bool HomeWorkflow::closeAllowed() const {
    return state_.errorMessage || state_.phase == QLatin1String(analysis_phase::done) ||
           (!state_.isMultiAaf && state_.phase == QLatin1String(analysis_phase::classifying));
}

// Only hides the dialog: the generation is untouched, so a classification still running carries on
// behind it. After an error the starting page is asked for.
void HomeWorkflow::closeDialog() {
    setState([](HomeWorkflowState& s) { s.showAnalyzingDialog = false; });
    if (state_.errorMessage && hooks_.showStartingPageIfNeeded)
        hooks_.showStartingPageIfNeeded();
}

// Shows what the last workflow left in the state, such as its check result and issues. The phase
// is set to done so that the dialog can be closed again.
void HomeWorkflow::reopenDialog() {
    setState([](HomeWorkflowState& s) {
        s.showAnalyzingDialog = true;
        s.phase = QString::fromLatin1(analysis_phase::done);
    });
}

// Without the text runClassificationOf returns at once, so no classification can run until another
// load stores a new one.
void HomeWorkflow::clearClassificationJson() {
    setState([](HomeWorkflowState& s) { s.classificationJson.reset(); });
}

// A snapshot of the state, so it has to be asked for again after changed(). An action left empty
// means that the dialog cannot do it at the moment.
AnalyzingDialogInputs HomeWorkflow::dialogInputs() {
    AnalyzingDialogInputs inputs;
    inputs.fromAaf = state_.isFromAaf;
    inputs.phase = state_.phase;
    inputs.metadata = state_.metadata;
    inputs.done = state_.progressDone;
    inputs.total = state_.progressTotal;
    inputs.error = state_.errorMessage;
    inputs.checkResult = state_.checkResult;
    inputs.checkProgress =
        state_.checkFailed ? AafCheckProgress::failed : AafCheckProgress::pending;
    inputs.workflowIssues = state_.workflowIssues;
    inputs.classificationFailed = state_.classificationFailed;
    // Needs a result, a path and the hook. The action carries copies of the time, the result and
    // the file name, so a report exported later describes the AAF that was shown, even if the
    // state has moved on.
    if (state_.checkResult && state_.currentAafPath && hooks_.exportReport) {
        inputs.exportAction = [exportReport = hooks_.exportReport, elapsed = state_.checkElapsedMs,
                               result = *state_.checkResult,
                               name = state_.currentAafPath->section(QLatin1Char('/'), -1)] {
            return exportReport(elapsed, result, name);
        };
    }
    if (closeAllowed()) {
        // The dialog may keep the action longer than the workflow lives, so it holds a guarded
        // pointer and does nothing once the workflow is gone.
        QPointer<HomeWorkflow> self(this);
        inputs.closeAction = [self] {
            if (self)
                self->closeDialog();
        };
    }
    if (state_.isMultiAaf) {
        inputs.pages = state_.multiAafPages;
        inputs.progressLabel = state_.progressText;
    }
    return inputs;
}

} // namespace mirelo
