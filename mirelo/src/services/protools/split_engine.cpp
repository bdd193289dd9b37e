/*
 * Splits one project into several Pro Tools sessions by turning the wanted outputs into passes and
 * running them one after another against the same Pro Tools. When an AAF feeds two or more outputs
 * that are not existing sessions, a master pass imports the material once, its closed session is
 * copied on disk, and a tail pass finishes each of those outputs; otherwise each output gets a
 * full pass with its own import. Passes hand results on through members of SplitRun, so a master
 * has to run before its tails. A failure inside a pass is thrown, caught in run() and added to the
 * returned errors, and the next pass still starts. Temporary AAFs are deleted after the last pass,
 * since a later full pass may still import from them.
 */
#include "services/protools/split_engine.h"

#include "core/operations/import_track_lists.h"
#include "core/operations/multi_aaf/multi_aaf_movements.h"
#include "core/support/print.h"
#include "io/session_folders/session_folders.h"
#include "services/protools/split_run.h"

#include <QCoroTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace mirelo {

namespace {

using namespace std::chrono_literals;

// The match is case-sensitive and takes off one suffix: "Mix.ptx" gives "Mix", while "Mix.PTX"
// comes back unchanged.
QString withoutPtx(QString name) {
    if (name.endsWith(QLatin1String(".ptx")))
        name.chop(4);
    return name;
}

// "/Jobs/Mix/Mix.ptx" gives "/Jobs/Mix". A path without a slash gives an empty string, and so does
// a file directly under the root.
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole string; a path that ends in a
// slash gives an empty string.
QString lastSegment(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Turns a thrown failure into an Error value, because the media wait in waitForMedia asks for the
// session path through a callback that answers with a Result.
QCoro::Task<Result<QString>> sessionPathResult(SplitProTools& proTools) {
    std::exception_ptr failure;
    try {
        co_return co_await proTools.sessionPath();
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Error{splitFailureText(failure)};
}

// The adapter made from pstl lives in this coroutine's frame and the partners hold a reference to
// it, so the frame has to last until the whole run is over. The two service pointers are not owned
// and must stay valid for that time too.
QCoro::Task<QStringList> runThroughService(PstlService* pstl, AafServerService* aaf, PrintFn print,
                                           SplitInputs inputs) {
    const std::unique_ptr<SplitProTools> proTools = splitProToolsOf(*pstl);
    // Built apart from the await: a temporary inside a co_await expression is not safe with
    // every compiler we build with.
    SplitEnginePartners partners{.proTools = *proTools,
                                 .renameTracksForImport =
                                     [aaf](QString path, QMap<QString, QString> renames) {
                                         return aaf->renameTracksForImport(std::move(path),
                                                                           std::move(renames));
                                     },
                                 .print = std::move(print)};
    // Awaiting here, rather than handing the inner task back, keeps proTools alive while the run
    // uses it.
    co_return co_await SplitEngine::run(std::move(inputs), std::move(partners));
}

} // namespace

// Rethrows the stored exception to find its type: a SplitFailure gets the prefix "Exception: ",
// anything else is worded by errorText. The pointer must not be null, as rethrowing a null
// exception_ptr is undefined, so callers test it or fill it in a catch block first.
QString splitFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const SplitFailure& own) {
        return QStringLiteral("Exception: ") + QString::fromStdString(own.what());
    } catch (...) {
        return QString::fromStdString(errorText(std::current_exception()));
    }
}

// ---- The plan.

QList<OutputSession> splitRunOrder(const QList<OutputSession>& outputs) {
    // Puts the output for the current session first and keeps the others in their given order:
    // [new A, current B, new C] becomes [B, A, C]. Passes for other targets close whatever is
    // open, so a later current-session pass would no longer find the user's session.
    QList<OutputSession> order = outputs;
    std::ranges::stable_partition(
        order, [](const OutputSession& o) { return o.target() == SessionTarget::currentSession; });
    return order;
}

// Decides between one full pass per output and the master-and-tails form. Two new sessions and one
// existing session from an AAF give four passes: master, tail, tail, full. An existing session
// cannot be a fork, because it has content of its own that a copy of the master would not contain.
QList<SplitPass> planSplitPasses(const QList<OutputSession>& runOrder, bool fromAaf,
                                 const Project& project) {
    QList<OutputSession> forks;
    if (fromAaf)
        for (const OutputSession& o : runOrder)
            if (o.target() != SessionTarget::openExisting)
                forks << o;
    QList<SplitPass> passes;
    // With a single fork there is no second import to save, so a master would just add a copy
    // step. The same path serves sources other than an AAF, for which forks stays empty.
    if (forks.size() < 2) {
        for (const OutputSession& o : runOrder)
            passes << SplitPass{o.includeCategories(), SplitPassKind::full, o};
        return passes;
    }
    // The master has to hold what any tail may need, so it takes the categories of the project's
    // non-video tracks and not just those of the first output.
    CategorySet every;
    for (const Track& t : project.tracks())
        if (t.mediaType() != MediaType::video)
            every.insert(t.category());
    // The first fork appears twice, as the master and again as a tail: its session is first filled
    // with all categories and later reduced to its own. Given the order from splitRunOrder, a
    // current-session output is the one that becomes the master.
    passes << SplitPass{every, SplitPassKind::master, forks.front()};
    for (const OutputSession& o : forks)
        passes << SplitPass{o.includeCategories(), SplitPassKind::tail, o};
    for (const OutputSession& o : runOrder)
        if (o.target() == SessionTarget::openExisting)
            passes << SplitPass{o.includeCategories(), SplitPassKind::full, o};
    return passes;
}

// The index counts from zero and is shown from one: index 0 of 3 gives "Mix.ptx [master] (1/3)"
// for a master. The four values go into one arg() call, which replaces them in a single pass, so a
// "%1" inside a filename is left as it is.
QString splitPassLabel(const SplitPass& pass, int index, int count) {
    return QStringLiteral("%1%2 (%3/%4)")
        .arg(pass.out.filename(),
             pass.kind == SplitPassKind::master ? QStringLiteral(" [master]") : QString(),
             QString::number(index + 1), QString::number(count));
}

// Answers nothing when the plan has no master. One master, two tails and one full pass give "fork
// mode: 1 master + 2 category tail(s) + 1 full run(s)"; the last part is left out when there are
// no full passes.
std::optional<QString> forkModeLine(const QList<SplitPass>& passes) {
    const auto count = [&](SplitPassKind kind) {
        return std::ranges::count(passes, kind, &SplitPass::kind);
    };
    if (count(SplitPassKind::master) == 0)
        return std::nullopt;
    QString line =
        QStringLiteral("fork mode: 1 master + %1 category tail(s)").arg(count(SplitPassKind::tail));
    if (const auto full = count(SplitPassKind::full); full > 0)
        line += QStringLiteral(" + %1 full run(s)").arg(full);
    return line;
}

// Finds names that become equal once a trailing dot and number is taken off: "Dia.1" and "Dia.2"
// both count as "Dia", so renames are needed, while "Dia.1" and "FX" give an empty map. The
// counting just answers whether there is a clash; the new names come from importCopyRenames, which
// gets the original names.
QMap<QString, QString> duplicateNameRenames(const QStringList& originalTrackNames) {
    static const QRegularExpression dedupSuffix(QStringLiteral("\\.\\d+$"));
    QMap<QString, int> stripped;
    // The loop takes each name by value because remove() edits the string in place; the caller's
    // list must stay unchanged.
    for (QString name : originalTrackNames)
        ++stripped[name.remove(dedupSuffix)];
    if (std::ranges::none_of(stripped, [](int n) { return n > 1; }))
        return {};
    return importCopyRenames({}, originalTrackNames).renames;
}

// A staging track may be deleted later only if no failed entry was planned to land on it. If entry
// 0 succeeded and entry 1 failed and both land on the same track, that track is kept, since
// removing it could lose clips that were never moved on.
QStringList SplitRun::deletableStaging(const ManifestImportResult& imported) const {
    QStringList out;
    for (const QString& name : imported.stagingNames) {
        std::optional<int> failedEntry;
        for (const int entry : imported.failedEntries)
            for (const auto& [source, landing] : imported.plans.value(entry).landingByTrack)
                if (landing == name)
                    failedEntry = entry;
        if (!failedEntry) {
            out << name;
            continue;
        }
        log(QStringLiteral("%1: keeping staging track %2 \u2014 it may hold clips of the failed "
                           "entry %3")
                .arg(label, quoted(name), quoted(in.manifest->entries[*failedEntry].name)));
    }
    return out;
}

// ---- The run's small operations.

void SplitRun::progress(const QString& text) {
    // The log line is written whether or not a progress callback is set.
    log(text);
    if (in.onProgress)
        in.onProgress(text);
}

void SplitRun::log(const QString& text) const {
    if (partners.print)
        partners.print(QLatin1String(SplitEngine::logPrefix) + text);
}

// Remembers the step so that run() can report an exception against it. doneStep does not change
// it: a throw after doneStep(2) and before beginStep(3) is still reported on step 2.
void SplitRun::beginStep(int index) {
    step = index;
    emitStep(index, SplitStepStatus::running, std::nullopt);
}

void SplitRun::doneStep(int index, std::optional<QString> detail) {
    emitStep(index, SplitStepStatus::done, std::move(detail));
}

void SplitRun::failStep(int index, const QString& error) {
    emitStep(index, SplitStepStatus::error, error);
}

// Reads the current pass for its filename, so it may be called only while passIndex points into
// passes, which holds inside the loop of run().
void SplitRun::emitStep(int index, SplitStepStatus status, std::optional<QString> detail) {
    if (in.onStep)
        in.onStep({.sessionIndex = passIndex,
                   .sessionCount = int(passes.size()),
                   .outputFilename = pass().out.filename(),
                   .stepIndex = index,
                   .status = status,
                   .detail = std::move(detail)});
}

QCoro::Task<void> SplitRun::pause(std::chrono::milliseconds wait) const {
    if (partners.pause)
        co_await partners.pause(wait);
    else
        co_await QCoro::sleepFor(wait);
}

// The callbacks capture this and are used while the wait runs; the await keeps them and the
// SplitRun within reach until it ends. The path callback queries Pro Tools afresh each time it is
// called.
QCoro::Task<void> SplitRun::waitForMedia(std::optional<QString> folder) {
    co_await waitForSessionMediaStable(
        in.sessionData, [this](const QString& line) { log(line); }, std::move(folder),
        [this] { return sessionPathResult(pt()); }, partners.mediaClock);
}

// A failed repair is logged and the run goes on; it does not reach the errors shown to the caller.
void SplitRun::repairWavs(const QString& folder) const {
    const Result<int> repaired =
        repairFloatTaggedWavs(folder, [this](const QString& line) { log(line); });
    if (!repaired)
        log(QStringLiteral("wav-repair failed in %1: %2").arg(folder, repaired.error()));
}

// A failed close is just logged here, so a pass can go on to open its own session when there was
// nothing to close. forkFromMaster does not use this method, because there a failed close has to
// stop the pass.
QCoro::Task<void> SplitRun::closeOpenSession() {
    std::exception_ptr failure;
    try {
        co_await pt().closeSession();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("closeSession before %1: %2").arg(label, splitFailureText(failure)));
}

// ---- The run.

QCoro::Task<QStringList> SplitRun::run() {
    const bool ready = co_await pt().healthCheck(5);
    if (!ready)
        co_return QStringList{QStringLiteral("Pro Tools is not responding")};
    // Two outputs for the current session would both import into the same open session, so the run
    // ends before anything is changed.
    const auto current =
        std::ranges::count(in.outputs, SessionTarget::currentSession, &OutputSession::target);
    if (current > 1)
        co_return QStringList{
            QStringLiteral("Only one output can target the current Pro Tools session")};
    const QString templatePath = in.templatePath.value_or(QString()).trimmed();
    // The template check matters only when an output writes into the open session. Both this
    // return and the one above come before the first pass, so the open session has not been
    // touched.
    if (current == 1 && !templatePath.isEmpty()) {
        QString open;
        try {
            open = co_await pt().sessionPath();
        } catch (...) {
            open.clear(); // an unreadable session skips this check
        }
        if (!open.isEmpty() && open == templatePath)
            co_return QStringList{
                QStringLiteral("The open Pro Tools session is your TEMPLATE (%1). A \"Current "
                               "session\" output would import clips into the template and save "
                               "it. Open a different session, or change that output to create a "
                               "new session.")
                    .arg(open)};
    }

    // Video tracks are left out, so a later lookup that finds nothing means either an unknown name
    // or a video track, and movements to such a target are dropped.
    for (const Track& t : in.project.tracks())
        if (t.mediaType() != MediaType::video)
            categoryOf.insert(t.proToolsName(), t.category());
    const QList<OutputSession> order = splitRunOrder(in.outputs);
    // Chooses between importing entry by entry and importing one source. Duplicate names are
    // renamed just for the single AAF, as prepareAndImport reads sourcePath only on that path.
    manifestImport = in.fromAaf && in.manifest && !in.manifest->entries.isEmpty();
    if (in.fromAaf && !manifestImport) {
        const QMap<QString, QString> renames = duplicateNameRenames(in.originalTrackNames);
        if (!renames.isEmpty()) {
            progress(QStringLiteral("Preparing AAF (renaming duplicate tracks)\u2026"));
            RenameResult renamed;
            if (partners.renameTracksForImport)
                renamed = co_await partners.renameTracksForImport(in.sourcePath, renames);
            else
                renamed.error = QStringLiteral("no AAF service to rename tracks");
            if (renamed.path) {
                // From here on each import reads the renamed copy, and the copy is noted so that
                // finishRun can delete it.
                in.sourcePath = *renamed.path;
                tempAafs << *renamed.path;
            } else {
                // A failed rename is reported without stopping the run: sourcePath still names the
                // original AAF, which is imported as it is.
                errors << QStringLiteral("Track rename failed (%1) \u2014 importing original AAF "
                                         "(duplicate names may collide)")
                              .arg(renamed.error.value_or(QStringLiteral("unknown error")));
            }
        }
    }
    passes = planSplitPasses(order, in.fromAaf, in.project);
    if (const auto line = forkModeLine(passes))
        log(*line);

    // The index is a member because pass() and the step reports read it; a local loop variable
    // would leave them on the wrong pass.
    for (passIndex = 0; passIndex < passes.size(); ++passIndex) {
        step = 0;
        label = splitPassLabel(pass(), passIndex, int(passes.size()));
        const OutputSession& out = pass().out;
        // An output without a path is skipped before any step is reported. openPassSession relies
        // on this check when it reads the path without testing it.
        if (out.target() == SessionTarget::openExisting &&
            out.existingPath().value_or(QString()).isEmpty()) {
            errors << label + QStringLiteral(": no existing session chosen \u2014 skipped");
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await runPass();
        } catch (...) {
            failure = std::current_exception();
        }
        // The loop goes on after a failure. If the master throws before it records any path, its
        // tails each fail too, with "no session path recorded by the master pass", instead of
        // opening an unrelated session.
        if (failure) {
            const QString text = splitFailureText(failure);
            errors << label + QStringLiteral(" failed: ") + text;
            log(label + QStringLiteral(" FAILED: ") + text);
            failStep(step, text);
        }
    }
    co_await finishRun();
    co_return errors;
}

// Steps 0 to 4 cover opening, preparing, importing, moving and stereo pairs. A tail does step 0
// itself and takes 1 to 4 from the master; a master stops after making the copies, so removal,
// template matching and colouring happen in the tails, each with its own categories.
QCoro::Task<void> SplitRun::runPass() {
    const SplitPass& p = pass();
    beginStep(0);
    co_await openPassSession();

    // The scope members outlive a pass, so they are rebuilt here; leftovers would bring the
    // previous output's tracks into this one.
    inScope.clear();
    for (const Track& t : in.project.tracks())
        if (t.mediaType() != MediaType::video && p.include.contains(t.category()))
            inScope << t;
    stereoScope.clear();
    for (Category c : in.settings.stereoCategories())
        if (p.include.contains(c))
            stereoScope.insert(c);

    if (p.kind == SplitPassKind::tail) {
        // A tail's session already contains the imported tracks. Reading the track names now would
        // count those as present before the import, so the master's earlier list is used.
        preImport = masterPreImport;
        staging = masterStaging;
        for (int s = 1; s <= 4; ++s)
            doneStep(s, QStringLiteral("From master session"));
    } else {
        // Template tracks go in before the names are read, so that preImport lists them as already
        // present and not as part of the import.
        co_await importTemplateTracks();
        preImport = co_await pt().audioTrackNames();
        // Clears what an earlier full or master pass left behind; an import without a manifest
        // does not set staging itself.
        staging.clear();
        manifestImported = {};
        co_await prepareAndImport();
        co_await applyMovements();
        beginStep(4);
        if (!stereoScope.empty()) {
            progress(label + QStringLiteral(" \u2014 combining stereo pairs\u2026"));
            co_await pt().combineStereoTracks(in.project, stereoScope,
                                              stereoPairsFromTracks(in.project.tracks()));
            co_await pause(500ms);
            doneStep(4);
        } else {
            doneStep(4, QStringLiteral("Skipped"));
        }
    }
    // The master keeps all its categories, because the copies are made from it and a track removed
    // here would be missing in the tails.
    if (p.kind == SplitPassKind::master) {
        co_await forkFromMaster();
        co_return;
    }
    co_await removeOutOfScopeTracks();
    co_await matchTemplateTracks();
    co_await colorAndNameTracks();
    progress(label + QStringLiteral(" \u2014 done"));
}

QCoro::Task<void> SplitRun::openPassSession() {
    const SplitPass& p = pass();
    const OutputSession& out = p.out;
    // Both lookups use the output's filename as requested, even when the copy on disk had to take
    // another name. A recorded failure is tested first, so the message tells a failed copy from a
    // master that never got that far.
    if (p.kind == SplitPassKind::tail) {
        if (failedForks.contains(out.filename()))
            throw SplitFailure(QStringLiteral("session copy from the master failed"));
        const QString path = forkPaths.value(out.filename());
        if (path.isEmpty())
            throw SplitFailure(QStringLiteral("no session path recorded by the master pass"));
        co_await waitForMedia(std::nullopt);
        co_await closeOpenSession();
        progress(label + QStringLiteral(" \u2014 opening %1\u2026").arg(path));
        co_await pt().openSession(path);
    } else if (out.target() == SessionTarget::currentSession) {
        // Leaves the session open and skips the later health check. A tail for a current-session
        // output does not come here: it reopens the path that the master recorded.
        doneStep(0, QStringLiteral("Using current session"));
        co_return;
    } else {
        // Every pass saves and closes what is open first, the first one from an AAF too: a
        // session created over the user's open session would leave it unsaved.
        progress(label + QStringLiteral(" \u2014 saving and closing previous session\u2026"));
        // The path has to be read while the session is still open, but the repair waits until it
        // is closed, so the folder is kept in between.
        std::optional<QString> previousFolder;
        try {
            const QString path = co_await pt().sessionPath();
            if (!path.isEmpty())
                previousFolder = folderOf(path);
        } catch (...) {
            previousFolder.reset(); // nothing open, or unreadable: no repair
        }
        co_await waitForMedia(std::nullopt);
        co_await closeOpenSession();
        if (in.fromAaf && previousFolder)
            repairWavs(*previousFolder);

        if (out.target() == SessionTarget::openExisting) {
            const QString path = *out.existingPath();
            progress(label + QStringLiteral(" \u2014 opening %1\u2026").arg(path));
            co_await pt().openSession(path);
        } else {
            const bool fromTemplate = out.target() == SessionTarget::fromTemplate;
            if (fromTemplate)
                log(label + QStringLiteral(": fromTemplate has no template wired \u2014 creating "
                                           "a blank session instead"));
            const QString folder = out.parentDir().value_or(QString());
            if (folder.isEmpty())
                throw SplitFailure(QStringLiteral("No destination folder chosen"));
            const QString base = withoutPtx(out.filename());
            // The name may differ from the requested one when that is taken, so an existing
            // session in the folder is not overwritten.
            const Result<QString> free = freeSessionName(folder, base);
            if (!free)
                throw SplitFailure(free.error());
            const QString name = free.value();
            if (name != base)
                log(QStringLiteral("%1: %2 already exists in %3 \u2014 creating %4 instead")
                        .arg(label, quoted(base), folder, quoted(name)));
            // forkFromMaster needs this name to rebuild the path of the session on disk; the
            // requested filename would lead to the older session when the two differ.
            chosenNames.insert(out.filename(), name);
            progress(label + QStringLiteral(" \u2014 creating session in %1\u2026").arg(folder));
            co_await pt().createSession(name, folder);
            // The output asked for its template; the user must see that it did not get it.
            if (fromTemplate)
                errors << label + QStringLiteral(": fromTemplate has no template wired \u2014 "
                                                 "created a blank session");
        }
    }
    // Reached after an open or a create. Failing here keeps the import from starting against a Pro
    // Tools that does not answer.
    const bool answering = co_await pt().healthCheck(15);
    if (!answering)
        throw SplitFailure(QStringLiteral("Pro Tools not responding after opening session"));
    doneStep(0);
}

QCoro::Task<void> SplitRun::importTemplateTracks() {
    const SplitPass& p = pass();
    bool wanted = p.out.importTemplateTracks();
    // Tails never call this method, so the master imports the template if at least one tail asked
    // for it. Its own output counts through its tail.
    if (p.kind == SplitPassKind::master) {
        wanted = false;
        for (const SplitPass& other : passes)
            if (other.kind == SplitPassKind::tail && other.out.importTemplateTracks())
                wanted = true;
    }
    if (!wanted)
        co_return;
    const QString templatePath = in.templatePath.value_or(QString());
    if (templatePath.isEmpty()) {
        errors << label + QStringLiteral(": template tracks requested but no template is set in "
                                         "Import Settings \u2014 skipped");
        co_return;
    }
    const QString failedText =
        QStringLiteral(": template import failed \u2014 template matching may not find its tracks");
    std::exception_ptr failure;
    try {
        QStringList names;
        // Collects the template tracks chosen for this pass's categories. With "Dia" and "FX"
        // chosen and just "Dia" present, the template is imported; with both present, or none
        // chosen, it is not, which avoids a second set of the same tracks.
        for (Category c : p.include) {
            const QString* name = in.settings.categorySettings.selectedProToolsTracks.find(c);
            if (name && !name->isEmpty())
                names << *name;
        }
        if (!names.isEmpty()) {
            const QStringList present = co_await pt().audioTrackNames();
            const bool all =
                std::ranges::all_of(names, [&](const QString& n) { return present.contains(n); });
            if (!all) {
                progress(label + QStringLiteral(" \u2014 importing template tracks\u2026"));
                const bool imported = co_await pt().importTemplateSessionAtTop(templatePath);
                if (!imported)
                    errors << label + failedText;
            }
        }
    } catch (...) {
        // A failed template import becomes an error text and the pass continues without those
        // tracks.
        failure = std::current_exception();
    }
    if (failure)
        errors << label + failedText + QStringLiteral(": ") + splitFailureText(failure);
}

QCoro::Task<void> SplitRun::prepareAndImport() {
    const SplitPass& p = pass();
    beginStep(1);
    progress(label + QStringLiteral(" \u2014 preparing tracks\u2026"));
    std::vector<WantedTrack> wanted;
    QSet<QString> listed;
    // Lists a Pro Tools name once, with the channel count of the first track that has it; later
    // tracks of that name are ignored.
    const auto want = [&](const Track& t) {
        if (listed.contains(t.proToolsName()))
            return;
        listed.insert(t.proToolsName());
        wanted.push_back({t.proToolsName().toStdString(), t.channelCount()});
    };
    for (const Track& t : inScope)
        want(t);
    // A clip can move into scope from a track outside it: in a dialogue pass, a move from "FX 1"
    // to "Dia 1" needs "FX 1" as well, so that source is prepared too. With a manifest the
    // movements are not known yet, as they are computed from the import's result.
    if (!manifestImport)
        for (const ClipMovement& m : in.movements) {
            const auto target = categoryOf.constFind(m.targetTrackName);
            if (target == categoryOf.cend() || !p.include.contains(*target))
                continue;
            const auto source =
                std::ranges::find(in.project.tracks(), m.sourceTrackName, &Track::proToolsName);
            if (source != in.project.tracks().end() && source->mediaType() != MediaType::video &&
                !p.include.contains(source->category()))
                want(*source);
        }
    (void)co_await pt().prepareTracks(std::move(wanted));
    doneStep(1);

    beginStep(2);
    if (manifestImport) {
        const auto entries = in.manifest->entries.size();
        progress(label + QStringLiteral(" \u2014 importing %1 AAF entries\u2026").arg(entries));
        manifestImported = co_await _importManifestEntries();
        // One good entry is enough to go on; the pass fails only when the number of failures
        // equals the number of entries.
        if (manifestImported.failedEntries.size() == entries)
            throw SplitFailure(QStringLiteral("every AAF entry failed to import"));
        staging = deletableStaging(manifestImported);
        doneStep(2);
        co_return;
    }
    progress(label + (in.fromAaf ? QStringLiteral(" \u2014 importing AAF\u2026")
                                 : QStringLiteral(" \u2014 importing session data\u2026")));
    co_await pt().importSessionData(in.sourcePath, in.sessionData);
    // Stops the pass at the import step, before any clip is moved, if Pro Tools no longer answers.
    const bool answering = co_await pt().healthCheck(10);
    if (!answering)
        throw SplitFailure(QStringLiteral("Pro Tools not responding after import"));
    doneStep(2);
}

QCoro::Task<void> SplitRun::applyMovements() {
    const SplitPass& p = pass();
    beginStep(3);
    progress(label + QStringLiteral(" \u2014 moving clips\u2026"));
    // Manifest movements depend on where each entry landed and on which entries failed, so they
    // can be computed only after the import.
    const QList<ClipMovement> movements =
        manifestImport ? computeMultiAafMovements(in.project, *in.manifest, manifestImported.plans,
                                                  manifestImported.failedEntries, partners.print)
                       : in.movements;
    QList<ClipMovement> inScopeMoves;
    for (const ClipMovement& m : movements) {
        const auto target = categoryOf.constFind(m.targetTrackName);
        // Only the target decides. A source outside the scope is fine, since prepareAndImport has
        // asked for its track; an unknown or video target drops the movement.
        if (target != categoryOf.cend() && p.include.contains(*target))
            inScopeMoves << m;
    }
    log(QStringLiteral("%1: %2/%3 movements in scope")
            .arg(label, QString::number(inScopeMoves.size()), QString::number(movements.size())));
    co_await pt().applyClipMovements(std::move(inScopeMoves), in.project);
    // Runs after the moves, so the clips are shifted on the tracks where they end up. A zero
    // offset needs no spotting.
    if (in.sessionData.offsetSamples != 0)
        co_await spotByOffset(in.sessionData.offsetSamples);
    doneStep(3);
}

// For each track in scope, selects its clips, reads where the selection starts and spots it at
// that start plus the offset: a start of 96000 and an offset of 48000 give 144000. A failed
// selection or a missing start skips one track, whereas an exception while reading the selection
// or spotting ends the pass at step 3.
QCoro::Task<void> SplitRun::spotByOffset(std::int64_t offset) {
    for (const Track& t : inScope) {
        if (t.clips().isEmpty())
            continue;
        const QString skipped = QStringLiteral("%1: offset spot skipped for track %2: ")
                                    .arg(label, quoted(t.proToolsName()));
        // A track whose clips are not selected, or whose selection start is unknown, is not
        // spotted: the clips still selected, or the offset alone, would be spotted instead.
        std::exception_ptr failure;
        try {
            co_await pt().selectAllClipsOnTrack(t.proToolsName());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            errors << skipped + QStringLiteral("selecting its clips failed: ") +
                          splitFailureText(failure);
            continue;
        }
        co_await pause(50ms);
        const OrderedJson selection = co_await pt().timelineSelection();
        const std::optional<std::int64_t> start = selectionPoint(selection, "in_time");
        if (!start) {
            errors << skipped + QStringLiteral("the selection has no whole-number in_time");
            continue;
        }
        co_await pt().spot(QString::number(offset + *start));
    }
}

QCoro::Task<void> SplitRun::forkFromMaster() {
    const OutputSession& out = pass().out;
    QString masterPath;
    // The current session's place is known only to Pro Tools. A session created by this run is
    // rebuilt from its folder and name: "/Jobs" and "Mix" give "/Jobs/Mix/Mix.ptx".
    if (out.target() == SessionTarget::currentSession) {
        std::exception_ptr failure;
        try {
            masterPath = co_await pt().sessionPath();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log(QStringLiteral("%1: could not read current session path: %2")
                    .arg(label, splitFailureText(failure)));
    } else {
        const QString name = chosenNames.value(out.filename(), withoutPtx(out.filename()));
        masterPath = QStringLiteral("%1/%2/%2.ptx").arg(out.parentDir().value_or(QString()), name);
    }
    // This is the case where the current session's path could not be read; without it there is no
    // folder to copy.
    if (masterPath.isEmpty())
        throw SplitFailure(QStringLiteral("could not resolve the master session path \u2014 "
                                          "cannot fork the category sessions"));
    const QString masterFolder = folderOf(masterPath);
    const QString masterName = withoutPtx(lastSegment(masterPath));
    // Both are for the tails. The entry in forkPaths lets the master's own output reopen the
    // master session itself, while the others open copies.
    masterPreImport = preImport;
    forkPaths.insert(out.filename(), masterPath);

    progress(label + QStringLiteral(" \u2014 waiting for Pro Tools to finish media copies\u2026"));
    // The order matters: media copies must be finished before the session is closed, the close
    // writes the session file, and the repair comes before copying so that the forks receive the
    // repaired files.
    co_await waitForMedia(masterFolder);
    progress(label + QStringLiteral(" \u2014 saving and closing the master\u2026"));
    std::exception_ptr closeFailure;
    try {
        co_await pt().closeSession();
    } catch (...) {
        closeFailure = std::current_exception();
    }
    // Fatal here, because copies of a session that was not saved would lack the imported tracks
    // and moved clips.
    if (closeFailure)
        throw SplitFailure(QStringLiteral("could not save+close the master session: ") +
                           splitFailureText(closeFailure));
    repairWavs(masterFolder);

    for (const SplitPass& tail : passes) {
        // The master's own output needs no copy, so its tail is left out by id.
        if (tail.kind != SplitPassKind::tail || tail.out.id() == out.id())
            continue;
        const OutputSession& fork = tail.out;
        const QString folder = fork.parentDir().value_or(QString());
        if (folder.isEmpty()) {
            // The mark makes this output's tail fail in openPassSession, so the output adds one
            // error here and another there, while the remaining forks are still copied.
            failedForks.insert(fork.filename());
            errors << fork.filename() + QStringLiteral(": no destination folder chosen");
            continue;
        }
        const QString base = withoutPtx(fork.filename());
        std::optional<QString> failed;
        const Result<QString> free = freeSessionName(folder, base);
        if (!free) {
            failed = free.error();
        } else {
            if (free.value() != base)
                log(QStringLiteral("%1: %2 already exists in %3 \u2014 forking as %4 instead")
                        .arg(label, quoted(base), folder, quoted(free.value())));
            progress(label +
                     QStringLiteral(" \u2014 copying session for %1\u2026").arg(fork.filename()));
            // Awaited apart: an await inside a conditional expression is not safe with every
            // compiler we build with.
            std::optional<Result<QString>> copiedOr;
            if (partners.forkCopy)
                copiedOr =
                    co_await partners.forkCopy(masterFolder, masterName, free.value(), folder);
            else
                copiedOr = co_await forkSessionCopy(masterFolder, masterName, free.value(), folder);
            const Result<QString>& copied = *copiedOr;
            if (copied) {
                // The tail opens the path that the copy reported, not one built from the filename.
                forkPaths.insert(fork.filename(), copied.value());
                log(QStringLiteral("%1: forked \u2192 %2").arg(label, copied.value()));
            } else {
                failed = copied.error();
            }
        }
        if (failed) {
            failedForks.insert(fork.filename());
            errors << fork.filename() + QStringLiteral(": session copy failed: ") + *failed;
        }
    }
    // Reported as done so that the master's steps do not stay open; the real work is reported
    // again by each tail.
    for (int s = 5; s <= 7; ++s)
        doneStep(s, QStringLiteral("Runs per category"));
    progress(label + QStringLiteral(" \u2014 done"));
    masterStaging = staging;
}

QCoro::Task<void> SplitRun::finishRun() {
    // The last pass leaves its session open and no further pass follows to close and repair it, so
    // its folder is handled here. An unreadable path skips the repair but not the clean-up below.
    if (in.fromAaf) {
        QString open;
        try {
            open = co_await pt().sessionPath();
        } catch (...) {
            open.clear(); // nothing to repair
        }
        if (!open.isEmpty()) {
            co_await waitForMedia(folderOf(open));
            repairWavs(folderOf(open));
        }
    }
    if (in.sessionData.audioMediaOption == AudioMediaOption::linkToSource) {
        if (!tempAafs.isEmpty())
            log(QStringLiteral("keeping %1 temp AAF(s) \u2014 the sessions may link to media "
                               "inside them (link-to-source)")
                    .arg(tempAafs.size()));
        co_return;
    }
    for (const QString& path : tempAafs) {
        // A file that is already gone is passed over, and a failed delete is logged without
        // becoming an error of the run.
        QFile file(path);
        if (!file.exists())
            continue;
        if (file.remove())
            log(QStringLiteral("deleted temp AAF: ") + path);
        else
            log(QStringLiteral("failed to delete temp AAF %1: %2")
                    .arg(quoted(path), file.errorString()));
    }
}

// The SplitRun lives in this coroutine's frame, and the inner task works on its members. Awaiting
// it here keeps the object alive until the errors are ready.
QCoro::Task<QStringList> SplitEngine::run(SplitInputs inputs, SplitEnginePartners partners) {
    SplitRun run(std::move(inputs), std::move(partners));
    co_return co_await run.run();
}

// The returned function keeps plain pointers, so both services must outlive it and any run it has
// started. The lambda is not a coroutine itself: it passes its captures on as arguments, which the
// coroutine stores in its own frame, so a run does not depend on the function object staying
// alive. print is copied per call, which lets the function be called again.
SplitFunction SplitEngine::function(PstlService& pstl, AafServerService& aaf, PrintFn print) {
    return [pstl = &pstl, aaf = &aaf, print = std::move(print)](SplitInputs inputs) {
        return runThroughService(pstl, aaf, print, std::move(inputs));
    };
}

} // namespace mirelo
