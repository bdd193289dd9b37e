/*
 * Carries out a whole import into the open Pro Tools session, from the first health check to the
 * backup. run() calls the steps in a fixed order and passes them one State, in which earlier steps
 * leave what later ones need: the track names already in the session, the project as it stood at
 * preparation, and the stereo pairs that were merged. A failed health check, preparation or import
 * ends the run and aborts the remaining report steps; the organising steps after that record or
 * print their own failure and let the next one start. When there is a manifest, the AAFs go
 * through a separate import function and the movements are computed from it, otherwise one AAF is
 * imported here and the recorded movements are replayed.
 */
#include "services/protools/import_run.h"

#include "core/operations/import_track_lists.h"
#include "core/operations/multi_aaf/multi_aaf_movements.h"
#include "core/operations/multi_aaf/staged_track_targets.h"
#include "core/operations/track_name_collision.h"
#include "core/support/enum_names.h"
#include "services/protools/organize_run.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <map>

namespace mirelo {

namespace {

using namespace std::chrono_literals;

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

template <class Range> QString listText(const Range& names) {
    QStringList out;
    for (const auto& name : names)
        out << name;
    return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// For a vector of std::string this overload is preferred to the template above, whose QStringList
// could not take such elements; the converted list then goes through the template. An empty list
// gives "[]".
QString listText(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& name : names)
        out << text(name);
    return listText(out);
}

QString mapText(const QMap<QString, QString>& map) {
    QStringList out;
    // Both names go in with one arg() call, so a "%1" or "%2" inside a track name is not taken for
    // a placeholder.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out << QStringLiteral("%1: %2").arg(it.key(), it.value());
    return QLatin1Char('{') + out.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Unlike the QMap version, which prints in key order, this keeps the order of the pairs and any
// repeated key.
QString mapText(const std::vector<std::pair<std::string, std::string>>& pairs) {
    QStringList out;
    for (const auto& [key, value] : pairs)
        out << QStringLiteral("%1: %2").arg(text(key), text(value));
    return QLatin1Char('{') + out.join(QStringLiteral(", ")) + QLatin1Char('}');
}

std::vector<std::string> names(const std::vector<ProToolsTrack>& tracks) {
    std::vector<std::string> out;
    for (const ProToolsTrack& t : tracks)
        out.push_back(t.name);
    return out;
}

// For presence tests: order and repeated names are lost, and a later contains() needs the exact
// name, case included.
QSet<QString> nameSet(const std::vector<ProToolsTrack>& tracks) {
    QSet<QString> out;
    for (const ProToolsTrack& t : tracks)
        out.insert(text(t.name));
    return out;
}

// The marker of an import is named after the AAF file without its extension.
QString markerNameOf(const QString& aafPath) {
    // Anchored to the end and blind to case: "Reel 1.AAF" gives "Reel 1", while a name with
    // another extension stays whole.
    static const QRegularExpression aafExtension(QStringLiteral("\\.aaf$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QString name = QFileInfo(aafPath).fileName();
    name.remove(aafExtension);
    return name;
}

} // namespace

// What one run hands from step to step. run() holds it as a local, so nothing in it carries over
// to the next run, and the steps that take it by reference must be awaited before run() returns.
struct ImportRun::State {
    // Set by the presence of a manifest, not by the number of its entries: a manifest with one
    // entry is logged as "single" and still takes the path for several AAFs.
    bool isMulti = false;
    QElapsedTimer runClock;
    qint64 lastPhaseMs = 0;
    // Names in the session before the AAF import but after the template tracks came in, so those
    // count as already there too. Empty when the names could not be read.
    QSet<QString> liveTrackNames;
    // New name by index into the list of incoming tracks; stays empty in a run with a manifest.
    QMap<int, QString> collisionRenames;
    std::optional<MultiAafManifest> manifest;
    // Filled by the import function for several AAFs; the movements and the staging clean-up read
    // it afterwards.
    MultiAafImportState multi;
    QStringList failedToCreate;
    // Base name to the name of the merged track. Written by combineStereo() and read by the
    // reorder, the routing and the colouring; empty when nothing was merged or the step failed.
    OrganizeRun::MergedPairs mergedPairs;
    // The project as it stands at step 0, after the collision renames, and its tracks.
    std::optional<Project> project;
    QList<Track> tracks;
};

// events_ is built from the members partners_ and settings_, as the parameters have been moved
// from by then; both must therefore be declared before it in the class. Without a print function
// the event lines go to standard output, while print() below drops its own.
ImportRun::ImportRun(Partners partners, Settings settings, ImportRunReport& report)
    : partners_(std::move(partners)), settings_(std::move(settings)), report_(report),
      events_(partners_.backend, settings_.print ? settings_.print : PrintFn(printToStdout)) {}

void ImportRun::print(const QString& line) const {
    if (settings_.print)
        settings_.print(line);
}

// A pause function in the settings replaces the timer, so a caller can decide how long the waits
// really take.
QCoro::Task<void> ImportRun::pause(std::chrono::milliseconds wait) const {
    if (settings_.pause)
        co_await settings_.pause(wait);
    else
        co_await QCoro::sleepFor(wait);
}

// Prints how long the phase took, counted from the previous logged phase, and the time since the
// run began. With lastPhaseMs at 1200 and the clock at 1500, a phase "import" gives "[MultiRun]
// import: 300ms (t+1500ms)". Only a run with a manifest starts the clock, hence the early return.
void ImportRun::logPhase(State& state, const QString& phase, const QString& detail) const {
    if (!state.isMulti)
        return;
    const qint64 now = state.runClock.elapsed();
    QString line = QStringLiteral("[MultiRun] %1: %2ms (t+%3ms)")
                       .arg(phase)
                       .arg(now - state.lastPhaseMs)
                       .arg(now);
    if (!detail.isEmpty())
        line += QStringLiteral(" \u2014 ") + detail;
    print(line);
    state.lastPhaseMs = now;
}

// Without an open project it returns before any event is sent or any report step is touched. On a
// failure that ends the run, the error goes to the step concerned and abortRemaining() is given
// the step after it.
QCoro::Task<void> ImportRun::run() {
    if (!partners_.project.project())
        co_return;
    State state;
    {
        // This reference lives only in a block without a co_await. The steps that suspend while
        // they use the settings take a copy, so that a change made meanwhile cannot reach them
        // halfway.
        const ImportSettings& settings = partners_.importSettings.value();
        QStringList stereoNames;
        for (Category c : settings.stereoCategories())
            stereoNames << categoryName(c);
        events_.importStarted(
            {.colorStyle = enumName(settings.colorStyle),
             .hasTemplateRouting = !partners_.sessionData.value().trackRoutings.empty(),
             .namingStyle = enumName(settings.namingStyle),
             .stereoCategories = stereoNames,
             .stereoEnabled = settings.anyMonoToStereo()},
            settings.createBackup);
    }
    if (!co_await partners_.proTools.healthCheck(settings_.healthRounds)) {
        report_.setError(prepareStep, QStringLiteral("Pro Tools not responding"));
        report_.abortRemaining(importStep);
        co_return;
    }
    // The run works on its own copy of the manifest from here on.
    state.manifest = partners_.manifest.value();
    state.isMulti = state.manifest.has_value();
    if (state.isMulti) {
        state.runClock.start();
        const qsizetype entries = state.manifest->entries.size();
        print(QStringLiteral("[MultiRun] ==== import run start: %1 AAF(s), mode=%2, stereo=%3, "
                             "template=%4, routings=%5 ====")
                  .arg(entries)
                  .arg(entries == 1 ? QStringLiteral("single") : QStringLiteral("multi"))
                  .arg(yesNo(partners_.importSettings.value().anyMonoToStereo()))
                  .arg(yesNo(report_.importTemplateTracks()))
                  .arg(partners_.sessionData.value().trackRoutings.size()));
    }

    // Must come before the live track names are read in reconcileCollisions(): that way the
    // template's tracks are known as already present, and incoming names are checked against them
    // as well.
    if (report_.importTemplateTracks())
        co_await importTemplateTracks();
    // Renames tracks in the project itself, so it has to run before prepareTracks() copies the
    // project into the state and creates tracks by those names.
    co_await reconcileCollisions(state);
    if (!co_await prepareTracks(state))
        co_return;

    if (state.isMulti) {
        if (!settings_.importMultiAaf) {
            print(QStringLiteral("[MultiImport] the import of several AAFs is not built yet"));
            report_.setError(importStep,
                             QStringLiteral("Importing several AAFs is not available yet"));
            report_.abortRemaining(movementsStep);
            co_return;
        }
        // A copy, since the open project may be closed or changed while the import is suspended;
        // if it is closed already, the state's snapshot serves.
        const Project project =
            partners_.project.project() ? *partners_.project.project() : *state.project;
        // A true result ends the run with no report from here, so the import function has to have
        // reported the reason itself.
        if (co_await settings_.importMultiAaf(report_, project, *state.manifest,
                                              partners_.sessionData.value(), state.multi))
            co_return;
        const qsizetype entries = state.manifest->entries.size();
        // With 3 entries of which 1 failed, the line reads "2/3 entries imported".
        logPhase(state, QStringLiteral("import"),
                 QStringLiteral("%1/%2 entries imported, %3 consolidated")
                     .arg(entries - state.multi.failedEntries.size())
                     .arg(entries)
                     .arg(state.multi.consolidations.size()));
    } else if (!co_await importOneAaf(state)) {
        co_return;
    }

    // Organising the imported tracks: from here a failed step is marked and the run goes on.
    if (!co_await partners_.proTools.healthCheck(settings_.healthRounds)) {
        // The last point at which the run is given up: the steps below work on the live session
        // and could do nothing without a connection.
        report_.setError(movementsStep, QStringLiteral("Pro Tools not responding after import"));
        report_.abortRemaining(stereoStep);
        co_return;
    }
    co_await applyMovements(state);
    // The clean-up of the staging tracks waits until the movements are through, because both work
    // from the same entry plans and the movements still need their source tracks.
    if (state.isMulti) {
        if (settings_.cleanupStagingTracks)
            co_await settings_.cleanupStagingTracks(
                *state.project, *state.manifest, state.multi.entryPlans, state.multi.failedEntries);
        else
            print(QStringLiteral("[MultiImport] staging clean-up is not built yet"));
        logPhase(state, QStringLiteral("staging-cleanup"));
    }
    // Has to come before the reorder, the routing and the colouring, which look up tracks through
    // the merged pairs it records.
    co_await combineStereo(state);
    co_await pause(500ms);
    co_await reorderTracks(state);
    co_await routeToTemplate(state);
    // Applies the naming style, so it follows the reorder, whose order list holds the names
    // without that style.
    co_await colorAndNameTracks(state);
    if (state.isMulti)
        co_await finishMulti(state);
    co_await backup(state);
    if (state.isMulti) {
        const qint64 elapsed = state.runClock.elapsed();
        print(QStringLiteral("[MultiRun] ==== import run DONE in %1ms (%2s) ====")
                  .arg(elapsed)
                  .arg(QString::number(static_cast<double>(elapsed) / 1000.0, 'f', 1)));
    }
    if (settings_.focusApp)
        settings_.focusApp();
}

// Makes sure the tracks the template matching will need are in the session. It never stops the
// run: a missing template path or a failed import is printed, and the matching later works with
// whatever tracks there are.
QCoro::Task<void> ImportRun::importTemplateTracks() {
    const ImportSettings settings = partners_.importSettings.value();
    QStringList wanted = settings.categorySettings.allTemplateTrackNames();
    // Routings may point at template tracks the category settings do not mention; these are added
    // once, and routings without a target are passed over.
    for (const auto& [track, templateTrack] : partners_.sessionData.value().trackRoutings)
        if (!templateTrack.isEmpty() && !wanted.contains(templateTrack))
            wanted << templateTrack;
    if (wanted.isEmpty())
        co_return;
    const std::optional<QString> path = partners_.templatePath.value();
    if (!path || path->isEmpty()) {
        print(QStringLiteral("[Template] tracks requested but no template set in Import Settings "
                             "\u2014 matching will skip"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        const QSet<QString> present = nameSet(co_await partners_.proTools.getProToolsTracks(false));
        QStringList missing;
        for (const QString& name : wanted)
            if (!present.contains(name))
                missing << name;
        if (missing.isEmpty()) {
            print(QStringLiteral("[Template] required template tracks already present"));
        } else {
            // The missing names only decide whether to import and appear in the log; the import
            // call is given the session's path alone, not a choice of tracks.
            print(QStringLiteral("[Template] importing template session first (missing template "
                                 "tracks: %1)\u2026")
                      .arg(listText(missing)));
            std::string session = path->toStdString();
            // A path ending in ".ptxt", in any case, is first turned into a session file, and the
            // path of that file is imported in its place.
            if (path->endsWith(QLatin1String(".ptxt"), Qt::CaseInsensitive))
                session = (co_await partners_.proTools.materializeTemplate(session)).ptxPath;
            if (co_await partners_.proTools.importTemplateSessionAtTop(session))
                print(QStringLiteral("[Template] template tracks imported"));
            else
                print(QStringLiteral(
                    "[Template] template import failed \u2014 matching may not find its tracks"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[Template] template import failed: ") + failureText(failure));
}

// Reads which tracks the session already has and, for a single AAF, gives incoming tracks of the
// same name another one. The new names go into the project here; importOneAaf() later applies the
// same renames to a copy of the AAF, and the two must agree for the clips to land on the project's
// tracks.
QCoro::Task<void> ImportRun::reconcileCollisions(State& state) {
    std::exception_ptr failure;
    try {
        state.liveTrackNames = nameSet(co_await partners_.proTools.getProToolsTracks(false));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        print(QStringLiteral("[Import] could not read live session tracks (collision reconcile "
                             "skipped): ") +
              failureText(failure));
        // With an empty set the later steps treat no track as having been there before: no
        // collision is looked for, and neither the reorder nor the routing is told of any earlier
        // track.
        state.liveTrackNames.clear();
    }
    const Project* project = partners_.project.project();
    // A run with a manifest stops here too, but only after the live names were stored, since its
    // later steps need them.
    if (state.isMulti || state.liveTrackNames.isEmpty() || !project)
        co_return;
    const QStringList incoming =
        incomingTrackNames(partners_.project.originalTrackNames(), project->tracks());
    state.collisionRenames = computeImportCollisionRenames(incoming, state.liveTrackNames);
    if (state.collisionRenames.isEmpty())
        co_return;
    // The renames are kept by index, while the project wants them by name: if incoming track 2 is
    // "Music" and index 2 maps to "Music 2", the entry becomes "Music" to "Music 2".
    QMap<QString, QString> renames;
    for (auto it = state.collisionRenames.cbegin(); it != state.collisionRenames.cend(); ++it)
        renames.insert(incoming[it.key()], it.value());
    print(QStringLiteral("[Import] %1 incoming track(s) collide with the live session \u2014 "
                         "renaming to import cleanly: %2")
              .arg(state.collisionRenames.size())
              .arg(mapText(renames)));
    partners_.project.reconcileTrackNames(renames);
}

// Takes the snapshot of the project that the rest of the run falls back on, and has the planned
// tracks created in Pro Tools. Returns false only after an exception, with the error already
// reported; tracks that could not be created are just a warning.
QCoro::Task<bool> ImportRun::prepareTracks(State& state) {
    report_.setProcessing(prepareStep);
    std::exception_ptr failure;
    try {
        const Project* project = partners_.project.project();
        // Thrown into this method's own catch, so a project closed in the meantime ends as an
        // error of the preparation step like any other failure.
        if (!project)
            throw std::runtime_error("the project was closed before the import");
        // Copied before the first co_await below, after which the pointer to the open project may
        // no longer hold.
        state.project = *project;
        state.tracks = project->tracks();
        const ImportSettings settings = partners_.importSettings.value();
        // When mono pairs are to be combined, the plan leaves out base-name tracks that have an
        // L/R pair, as the combining provides them; `keep` lists those that stay because a
        // separate stereo track exists.
        const PreparePlan plan =
            preparePlan(state.tracks, settings.anyMonoToStereo(), settings.stereoCategories());
        if (!plan.skip.empty())
            print(QStringLiteral("[Prepare] Skipping base-name tracks (L/R pairs exist, stereo "
                                 "combine enabled): ") +
                  listText(plan.skip));
        if (!plan.keep.empty())
            print(QStringLiteral(
                      "[Prepare] Keeping base-name tracks (have separate (Stereo) track): ") +
                  listText(plan.keep));
        std::vector<WantedTrack> wanted;
        for (const PreparePlan::Wanted& w : plan.wanted)
            wanted.push_back({w.name.toStdString(), w.channels});
        const std::vector<std::string> failed =
            co_await partners_.proTools.prepareSessionTracksToMatch(wanted);
        for (const std::string& name : failed)
            state.failedToCreate << text(name);
        if (!failed.empty()) {
            print(QStringLiteral("[Prepare] %1 track(s) failed to create: %2")
                      .arg(failed.size())
                      .arg(listText(failed)));
            // The step still ends as completed: a track missing here may yet be created by the AAF
            // import, and importOneAaf() keeps a new track that bears a project name.
            report_.setStepDescription(
                prepareStep, QStringLiteral("Warning: %1 track(s) could not be created (%2)")
                                 .arg(failed.size())
                                 .arg(state.failedToCreate.join(QStringLiteral(", "))));
        }
        if (state.isMulti)
            co_await checkPreparedNames(wanted);
        logPhase(state, QStringLiteral("prepare"),
                 QStringLiteral("%1 track(s), %2 failed").arg(wanted.size()).arg(failed.size()));
        report_.setCompleted(prepareStep);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    report_.setError(prepareStep, failureText(failure));
    report_.abortRemaining(importStep);
    co_return false;
}

// Only writes a log line, and its own failure is printed instead of failing the preparation. The
// list is taken by value, so the coroutine has its own copy while it is suspended.
QCoro::Task<void> ImportRun::checkPreparedNames(std::vector<WantedTrack> wanted) {
    std::exception_ptr failure;
    try {
        const QSet<QString> audio = nameSet(co_await partners_.proTools.getProToolsTracks(true));
        int prepared = 0;
        QStringList missing;
        for (const WantedTrack& w : wanted) {
            if (w.name.empty())
                continue;
            // Wanted tracks without a name are not counted: of 5 wanted with 1 unnamed and 1
            // absent, the line reads "3/4".
            ++prepared;
            if (!audio.contains(text(w.name)))
                missing << text(w.name);
        }
        print(QStringLiteral("[MultiImport] after prepare: %1/%2 merged track names present; "
                             "missing: %3")
                  .arg(prepared - missing.size())
                  .arg(prepared)
                  .arg(listText(missing)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[MultiImport] after-prepare track check skipped: ") +
              failureText(failure));
}

// Imports the AAF, or a renamed copy of it, and then compares the track names from before and
// after to see what the import created. Returns false when something threw, with the error
// reported and the remaining steps aborted.
QCoro::Task<bool> ImportRun::importOneAaf(State& state) {
    report_.setProcessing(importStep);
    std::exception_ptr failure;
    try {
        const QString aafPath = partners_.project.aafPath();
        // Joins the collision renames with those that tell apart tracks of equal name inside the
        // AAF. The two are counted separately because only the second kind may be given up if the
        // copy fails.
        const CopyRenames copy =
            importCopyRenames(state.collisionRenames, partners_.project.originalTrackNames());
        QString toImport = aafPath;
        if (!copy.renames.isEmpty()) {
            print(QStringLiteral("[Import] Renaming %1 track(s) in temp AAF (%2 collision + %3 "
                                 "dedup)")
                      .arg(copy.renames.size())
                      .arg(copy.collisions)
                      .arg(copy.dedup));
            const RenameResult renamed =
                co_await partners_.renameTracksForImport(aafPath, copy.renames);
            if (renamed.path) {
                toImport = *renamed.path;
                // Handed to the report because this method does not delete the copy itself.
                report_.addTempAafPath(*renamed.path);
            } else {
                const QString error =
                    renamed.error.value_or(QStringLiteral("the AAF service made no copy"));
                // Without its collision renames the import would replace the clips of the
                // user's own tracks of those names; only de-duplicated names may fall back.
                if (copy.collisions > 0)
                    throw std::runtime_error(error.toStdString());
                print(QStringLiteral("[Import] track rename failed \u2014 importing with original "
                                     "names: ") +
                      error);
            }
        }
        // Read after the preparation and right before the import, so that the tracks prepared for
        // the project are not mistaken for ones the import made.
        const std::vector<ProToolsTrack> before =
            co_await partners_.proTools.getProToolsTracks(true);
        const QSet<QString> beforeNames = nameSet(before);
        // The marker takes its name from the project's AAF path, not from the temporary copy that
        // may be imported in its place.
        co_await partners_.proTools.createImportMarker(
            markerNameOf(aafPath).toStdString(), state.project->timecodeStart().toStdString());
        const OrderedJson reply = co_await partners_.proTools.importSessionData(
            toImport.toStdString(), partners_.sessionData.value());
        print(QStringLiteral("[Import] importSessionData response: ") + text(reply.dump()));

        QStringList created;
        // Asks with the same argument as the reading before the import; otherwise tracks could
        // seem new merely because the two lists cover different kinds.
        for (const std::string& name : names(co_await partners_.proTools.getProToolsTracks(true)))
            if (!beforeNames.contains(text(name)))
                created << text(name);
        print(QStringLiteral("[Import] track delta after import: %1 new (%2)")
                  .arg(created.size())
                  .arg(created.join(QStringLiteral(", "))));
        // A new track of a project name is one the preparation could not make; it holds the
        // project's clips. Only tracks the user removed in the application are deleted again.
        std::vector<std::string> resurrected;
        QStringList kept;
        for (const QString& name : created) {
            if (isProjectTrackName(name, state.tracks))
                kept << name;
            else
                resurrected.push_back(name.toStdString());
        }
        if (!kept.isEmpty())
            print(QStringLiteral("[Import] keeping %1 new project track(s) the import created: %2")
                      .arg(kept.size())
                      .arg(listText(kept)));
        if (!resurrected.empty()) {
            print(QStringLiteral("[Import] deleting %1 resurrected track(s) the user removed in "
                                 "Mirel: %2")
                      .arg(resurrected.size())
                      .arg(listText(resurrected)));
            // Only names that were absent before the import get this far, so a track the session
            // already had is not asked to be deleted. What could not be deleted is printed for the
            // user and does not fail the step.
            const std::vector<std::string> left =
                co_await partners_.proTools.deleteTracksByName(resurrected);
            if (!left.empty())
                print(QStringLiteral("[Import] \u2717 resurrected track(s) could not be deleted: "
                                     "%1 \u2014 remove manually")
                          .arg(listText(left)));
        }
        report_.setCompleted(importStep);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    report_.setError(importStep, failureText(failure));
    report_.abortRemaining(movementsStep);
    co_return false;
}

// Moves the imported clips to where the project has them, then shifts the tracks by the session
// offset if there is one. A single AAF replays the recorded movements; with a manifest they are
// computed from the project and the entry plans. Failures are reported on this step and the run
// goes on.
QCoro::Task<void> ImportRun::applyMovements(State& state) {
    report_.setProcessing(movementsStep);
    std::exception_ptr failure;
    std::optional<QString> notReplayed;
    try {
        const Project* current = partners_.project.project();
        const Project project = current ? *current : *state.project;
        QList<ClipMovement> movements;
        ApplyMovementOptions options;
        if (state.isMulti) {
            const MultiAafManifest& manifest = *state.manifest;
            // Worked on as a copy, so that the staging clean-up later still gets the plans as the
            // import left them.
            QMap<int, EntryImportPlan> plans = state.multi.entryPlans;
            for (auto it = state.multi.consolidations.cbegin();
                 it != state.multi.consolidations.cend(); ++it) {
                EntryImportPlan& plan = plans[it.key()];
                // A consolidated track has its clips somewhere other than the plan says, so the
                // consolidation's landing replaces the planned one for that track.
                for (auto c = it.value().cbegin(); c != it.value().cend(); ++c)
                    plan.landingByTrack.set(c.key(), c.value());
            }
            movements = computeMultiAafMovements(project, manifest, plans,
                                                 state.multi.failedEntries, settings_.print);
            QMap<QString, int> bySource;
            for (const ClipMovement& m : movements)
                ++bySource[m.sourceTrackName];
            QStringList counts;
            for (auto it = bySource.cbegin(); it != bySource.cend(); ++it)
                counts << QStringLiteral("%1: %2").arg(it.key(), QString::number(it.value()));
            print(
                QStringLiteral("[MultiImport] applying %1 movements across %2 source tracks: {%3}")
                    .arg(movements.size())
                    .arg(bySource.size())
                    .arg(counts.join(QStringLiteral(", "))));
            // Used when no clip found by name gives evidence of the offset between the two
            // timelines.
            options.fallbackOffset = manifest.originSample;
            // The frame rate of the live session comes first; the manifest's rate is only for when
            // the report does not know it.
            const double fps = report_.sessionFps().value_or(manifest.fps);
            const bool dropFrame = report_.sessionDropFrame();
            // The manifest is captured by value, so the function does not depend on the state it
            // was made from. It adds the origin, the clip's start and the entry's correction:
            // origin 48000, start 96000 and no correction give 144000.
            options.expectedPtPosition = [manifest, fps, dropFrame](const ClipId& clip,
                                                                    Samples start) {
                Samples correction = 0;
                // A clip that belongs to no entry keeps a correction of 0.
                if (const auto entry = manifest.entryOf(clip))
                    correction = entryRealCorrection(manifest.entries[*entry], fps, dropFrame,
                                                     manifest.sampleRate);
                return std::optional<Samples>(manifest.originSample + start + correction);
            };
        } else {
            movements = partners_.project.clipMovements();
        }
        const ClipMovementOutcome outcome = co_await partners_.proTools.applyClipMovements(
            movements, project, true, std::move(options));
        if (state.isMulti) {
            // The movements of several AAFs were computed, not recorded: none stays behind.
            partners_.project.clearMovements();
            // 10 movements with 8 replayed leave 2, reported as "2 of 10 movement(s) could not be
            // replayed".
            const qsizetype left =
                movements.size() - static_cast<qsizetype>(outcome.replayed.size());
            if (left > 0)
                notReplayed = QStringLiteral("%1 of %2 movement(s) could not be replayed")
                                  .arg(left)
                                  .arg(movements.size());
        } else {
            // For recorded movements the project is settled according to the outcome; a text comes
            // back only if there is something to report.
            notReplayed = OrganizeRun::settleReplay(partners_.project, movements, outcome);
        }

        // The offset is applied after the movements, because these may look for a clip by its
        // position and an earlier shift would take it away from there.
        const std::int64_t offset = partners_.sessionData.value().offsetSamples;
        if (offset != 0)
            co_await spotByOffset(state, offset);
        // Counts the movements handed over, including any that were not replayed.
        QString detail = QStringLiteral("%1 moved").arg(movements.size());
        if (offset != 0)
            detail += QStringLiteral(", offset %1sa").arg(offset);
        logPhase(state, QStringLiteral("movements"), detail);
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception takes precedence over the count of movements left, which may not have been
    // worked out by then.
    if (failure)
        report_.setError(movementsStep, failureText(failure));
    else if (notReplayed)
        report_.setError(movementsStep, *notReplayed);
    else
        report_.setCompleted(movementsStep);
}

// Shifts a track's clips as one block: selects them, reads where the selection starts and spots it
// at that point plus the offset. With an offset of 48000 and a selection starting at 96000, the
// clips go to 144000.
QCoro::Task<void> ImportRun::spotByOffset(State& state, std::int64_t offset) {
    for (const Track& track : state.tracks) {
        if (track.clips().isEmpty())
            continue;
        const std::string name = track.proToolsName().toStdString();
        // Caught inside the loop, so a track that fails is named in the log and the next one is
        // still shifted.
        std::exception_ptr failure;
        try {
            // The selection calls that follow carry no track name and act on what is selected
            // here, so the order of these calls must stay.
            co_await partners_.proTools.selectAllClipsOnTrack(name);
            co_await pause(50ms);
            const OrderedJson selection = co_await partners_.proTools.getTimelineSelection();
            const std::int64_t in = selectionPoint(selection, "in_time").value_or(0);
            co_await partners_.proTools.spot(std::to_string(offset + in));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            print(QStringLiteral("[Offset] Skipping track \"%1\": %2")
                      .arg(track.proToolsName(), failureText(failure)));
    }
}

// Has the L/R pairs merged into stereo tracks and records the result for the later steps. The
// pairs are cleared first, so that a failure before the merge returns leaves none behind. With the
// setting off the step completes without touching the session.
QCoro::Task<void> ImportRun::combineStereo(State& state) {
    state.mergedPairs.clear();
    report_.setProcessing(stereoStep);
    std::exception_ptr failure;
    try {
        const ImportSettings settings = partners_.importSettings.value();
        if (settings.anyMonoToStereo()) {
            const Project* current = partners_.project.project();
            const Project project = current ? *current : *state.project;
            // Tells the combining which tracks were in the session before the import, so that it
            // can distinguish them from the imported ones.
            std::set<std::string> preExisting;
            for (const QString& name : state.liveTrackNames)
                preExisting.insert(name.toStdString());
            const PstlService::MergedNames merged = co_await partners_.proTools.combineStereoTracks(
                project, settings.stereoCategories(), stereoPairsFromTracks(state.tracks),
                std::move(preExisting));
            for (const auto& [base, name] : merged)
                state.mergedPairs.insert(text(base), text(name));
        }
        logPhase(state, QStringLiteral("stereo"),
                 QStringLiteral("%1 pair(s) merged").arg(state.mergedPairs.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        report_.setError(stereoStep, failureText(failure));
    else
        report_.setCompleted(stereoStep);
}

// The snapshot's project without its video tracks, for the order list and the colour map. The
// state keeps the full list.
Project ImportRun::withoutVideo(const State& state) {
    QList<Track> tracks;
    for (const Track& t : state.tracks)
        if (t.mediaType() != MediaType::video)
            tracks << t;
    return state.project->copyWith({.tracks = std::move(tracks)});
}

// There is no report step for the order, so a failure is only printed. The template tracks
// imported by this run also keep their places, as they were present when the live names were read.
QCoro::Task<void> ImportRun::reorderTracks(State& state) {
    std::exception_ptr failure;
    try {
        std::vector<std::string> order = OrganizeRun::orderList(
            withoutVideo(state), partners_.importSettings.value().stereoCategories(),
            state.mergedPairs);
        // Tracks that were in the session before the run keep their places.
        std::erase_if(order, [&](const std::string& name) {
            return state.liveTrackNames.contains(text(name));
        });
        (void)co_await partners_.proTools.reorderTracksInProTools(std::move(order));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[Reorder] post-merge reorder failed: ") + failureText(failure));
}

// Reads the tracks up to trackListAttempts times with 2 s between tries, and rethrows the last
// failure: 3 attempts mean at most two waits. A limit of 1 or less still makes one attempt. A
// failure to connect is outside the retry and passes straight to the caller.
QCoro::Task<OrderedJson> ImportRun::readTrackList() {
    const auto client = co_await partners_.proTools.startConnection();
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_return co_await client->getAllTracks();
        } catch (...) {
            // The exception is only stored here because C++ allows no co_await inside a catch
            // block, and the wait before the next try needs one.
            failure = std::current_exception();
        }
        if (attempt >= settings_.trackListAttempts)
            std::rethrow_exception(failure);
        co_await pause(2s);
    }
}

// Goes through the tracks now in the session, finds the project track behind a name and sends it
// to the template track of its category. Empty leftovers of merged pairs are removed on the way. A
// failure is printed and does not mark a step.
QCoro::Task<void> ImportRun::routeToTemplate(State& state) {
    std::exception_ptr failure;
    try {
        const ImportSettings settings = partners_.importSettings.value();
        const CategorySettings& categories = settings.categorySettings;
        // Read anew, since the stereo combining may have changed the tracks since the import.
        const std::vector<std::string> live = PstlService::trackNames(co_await readTrackList());
        QSet<QString> liveNames;
        for (const std::string& name : live)
            liveNames.insert(text(name));
        const QStringList templateNames = categories.allTemplateTrackNames();
        std::optional<SessionInfo> session; // read once, when a leftover is met
        std::vector<std::pair<std::string, std::string>> routes;
        for (const std::string& liveName : live) {
            const QString L = text(liveName);
            // Tested before the leftover check, so that a track exempted here can never be put up
            // for deletion.
            if (isRoutingExempt(L, templateNames, state.liveTrackNames))
                continue;
            if (isMergedLeftover(L, state.mergedPairs)) {
                if (!session)
                    session = co_await partners_.proTools.getSessionInfoStructured();
                co_await removeLeftover(*session, liveName);
                continue;
            }
            // The name in the session may be a merged or restyled form of the project's, which is
            // why the pairs and the naming style take part in the lookup. A track that matches
            // none is left unrouted.
            const auto index = routedTrackIndex(L, state.tracks, liveNames, state.mergedPairs,
                                                settings.namingStyle);
            if (!index)
                continue;
            const Track& track = state.tracks[*index];
            const std::optional<QString> target = categories.templateTrackOfTrackClips(
                track.category(), clipSubcategories(*state.project, track));
            // The route carries the name the track has in the session, because that is where it
            // will be looked for. A category without a template track gives no route.
            if (target && !target->isEmpty())
                routes.emplace_back(liveName, target->toStdString());
        }
        QStringList selected;
        for (const auto& [category, name] : categories.selectedProToolsTracks)
            selected << QStringLiteral("%1: %2").arg(categoryName(category), name);
        print(QStringLiteral("[Template] selectedProToolsTracks: {%1}")
                  .arg(selected.join(QStringLiteral(", "))));
        print(QStringLiteral("[Template] effectiveRoutings (%1): %2")
                  .arg(routes.size())
                  .arg(mapText(routes)));
        // Counted before the list is moved away below, after which its size could not be relied
        // on.
        const std::size_t routed = routes.size();
        if (!routes.empty())
            co_await partners_.proTools.applyTemplateMatching(std::move(routes));
        logPhase(state, QStringLiteral("template-match"), QStringLiteral("%1 routed").arg(routed));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[Template] Error: ") + failureText(failure));
}

// Deletes one emptied leftover of a merged pair. The caller leaves the name out of the routes
// whether or not the deletion works.
QCoro::Task<void> ImportRun::removeLeftover(const SessionInfo& session, std::string name) {
    const QString quoted = QLatin1Char('"') + text(name) + QLatin1Char('"');
    // A track that is not in the session info counts like one that holds clips and is kept, as
    // nothing shows that it is empty.
    const auto track = std::ranges::find(session.tracks, name, &SessionTrack::track_name);
    // Deleting a track deletes its clips: a leftover stereo combining could not empty stays.
    if (track == session.tracks.end() || !track->clips.empty()) {
        print(QStringLiteral("[Template] %1 is a merged-pair leftover that still holds clips "
                             "\u2014 kept, check it by hand")
                  .arg(quoted));
        co_return;
    }
    print(QStringLiteral("[Template] %1 is a merged-pair leftover \u2014 deleting instead of "
                         "routing")
              .arg(quoted));
    std::exception_ptr failure;
    try {
        // deleteTrack() takes no name and works on the selection. If selecting throws, the
        // deletion is skipped, and no other track that happens to be selected is lost.
        co_await partners_.proTools.selectTrack(name);
        co_await pause(50ms);
        co_await partners_.proTools.ui().deleteTrack();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[Template] leftover delete failed (skipping route): ") +
              failureText(failure));
}

// Colours the tracks if the palette style is chosen, and renames them to the naming style in
// either case. Names Pro Tools refuses are collected and reported together at the end, so that one
// refusal does not keep the others from being renamed.
QCoro::Task<void> ImportRun::colorAndNameTracks(State& state) {
    report_.setProcessing(colorStep);
    std::exception_ptr failure;
    QStringList refused;
    std::size_t targets = 0;
    try {
        const ImportSettings settings = partners_.importSettings.value();
        const auto colors = OrganizeRun::colorMap(withoutVideo(state), settings.stereoCategories(),
                                                  settings.categorySettings, state.mergedPairs);
        targets = colors.size();
        // Must stay ahead of the renaming loop: the colour map is keyed by the names from before
        // the naming style.
        if (settings.colorStyle == ColorStyle::colorPalette)
            co_await OrganizeRun::colorTracksInGroups(
                partners_.proTools, colors,
                [this](std::chrono::milliseconds wait) { return pause(wait); });
        for (const auto& [name, color] : colors) {
            const QString styled = applyNamingStyle(settings.namingStyle, text(name));
            // Skips names the style leaves as they are, which saves a needless call to Pro Tools.
            if (styled == text(name))
                continue;
            const bool renamed =
                co_await partners_.proTools.renameTracks(name, styled.toStdString());
            if (!renamed)
                refused << text(name);
        }
        logPhase(state, QStringLiteral("coloring"),
                 QStringLiteral("%1 track(s) colored/named").arg(targets));
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception is reported in place of the refusals gathered until then.
    if (failure)
        report_.setError(colorStep, failureText(failure));
    else if (!refused.isEmpty())
        report_.setError(colorStep, QStringLiteral("Pro Tools refused to rename %1 track(s): %2")
                                        .arg(refused.size())
                                        .arg(refused.join(QStringLiteral(", "))));
    else
        report_.setCompleted(colorStep);
}

// Closes the video window and scrolls the Edit window to the first clip. The two have separate try
// blocks, so the scrolling is attempted even if the window could not be closed, and neither
// failure reaches the report.
QCoro::Task<void> ImportRun::finishMulti(State& state) {
    std::exception_ptr failure;
    try {
        co_await partners_.proTools.ui().closeVideoWindow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[MultiImport] closeVideoWindow (final) skipped: ") +
              failureText(failure));

    // Reset so that a failure to close the window is not printed again as a scrolling failure.
    failure = nullptr;
    try {
        // The earliest start the manifest leads one to expect, worked out only to be logged beside
        // the place actually scrolled to. With the origin at 96000 and clips at 48000 and 24000 it
        // is 120000; without clips it is "none".
        std::optional<Samples> first;
        for (const Track& t : state.tracks) {
            if (t.mediaType() == MediaType::video)
                continue;
            for (const PlacedClip& c : t.clips()) {
                const Samples at = state.manifest->originSample + c.timelineStartSamples;
                first = first ? std::min(*first, at) : at;
            }
        }
        const auto scrolled = co_await partners_.proTools.scrollEditWindowToEarliestClip();
        print(QStringLiteral("[Scroll] expected first content sample=%1, scrolled Edit window to "
                             "sample=%2")
                  .arg(first ? QString::number(*first) : QStringLiteral("none"))
                  .arg(scrolled ? QString::number(*scrolled) : QStringLiteral("none")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[Scroll] auto-scroll skipped: ") + failureText(failure));
    logPhase(state, QStringLiteral("finalize"), QStringLiteral("video-window + edit-scroll"));
}

// Does nothing unless the settings ask for a backup. With a manifest the files of all entries are
// handed over, also of those whose import failed.
QCoro::Task<void> ImportRun::backup(State& state) {
    if (!partners_.importSettings.value().createBackup)
        co_return;
    std::vector<std::string> paths;
    if (state.isMulti)
        for (const MultiAafManifestEntry& entry : state.manifest->entries)
            paths.push_back(entry.aafPath.toStdString());
    else
        paths.push_back(partners_.project.aafPath().toStdString());
    std::exception_ptr failure;
    bool made = false;
    try {
        made = co_await partners_.proTools.createBackup(paths);
    } catch (...) {
        failure = std::current_exception();
    }
    // `made` stays false both when Pro Tools declines and when the call throws, so the two cases
    // share the warning below.
    if (made) {
        logPhase(state, QStringLiteral("backup"), QStringLiteral("%1 file(s)").arg(paths.size()));
        co_return;
    }
    // The user must not believe a backup exists that was never made.
    const QString reason =
        failure ? failureText(failure) : QStringLiteral("Pro Tools did not make it");
    print(QStringLiteral("[Import] backup failed: ") + reason);
    // The warning is attached to the colouring step, the last one the run reports on; no step is
    // marked as failed for a missing backup.
    report_.setStepDescription(
        colorStep, QStringLiteral("Warning: the backup could not be made (%1)").arg(reason));
}

} // namespace mirelo
