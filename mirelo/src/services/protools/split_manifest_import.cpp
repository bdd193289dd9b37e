// The import step of a split pass over a project arranged from several AAFs: each AAF of the
// manifest is imported on its own into the pass's session, through a copy with the planned track
// names when names change, onto landing tracks created first, at its arranged start. An entry
// that cannot be placed or imported is recorded and the next one is tried.

#include "core/operations/name_pool.h"
#include "core/support/print.h"
#include "services/protools/split_run.h"

namespace mirelo {

// Needs in.manifest to be set. Two kinds of failure are kept apart: trouble with one entry puts
// its index in failedEntries and its text in errors, while a Pro Tools that stops answering
// between entries is raised and ends the whole import. The result also carries the plan of each
// entry reached and the names of staging tracks created on the way.
QCoro::Task<ManifestImportResult> SplitRun::_importManifestEntries() {
    const MultiAafManifest& manifest = *in.manifest;
    ManifestImportResult result;

    double sessionFps = manifest.fps;
    bool sessionDropFrame = false;
    try {
        // The session's real rate matters because each entry's timecode shift is worked out
        // between the arrangement's rate and the session's.
        if (const std::optional<TimecodeInfo> info = co_await pt().sessionTimecodeInfo()) {
            sessionFps = info->fps;
            sessionDropFrame = info->dropFrame;
        }
    } catch (...) {
        sessionFps = manifest.fps; // the arrangement's own rate, as without an answer
        sessionDropFrame = false;
    }
    std::optional<Samples> sessionStart;
    try {
        // Asked at the manifest's sample rate so that the answer can be compared directly with an
        // entry's startSample.
        sessionStart = co_await pt().sessionStartSamples(manifest.sampleRate, manifest.fps);
    } catch (...) {
        sessionStart.reset(); // unknown: no entry is refused for starting before it
    }
    QStringList live;
    std::exception_ptr liveFailure;
    try {
        live = co_await pt().trackNames();
    } catch (...) {
        liveFailure = std::current_exception();
    }
    if (liveFailure) {
        errors << label +
                      QStringLiteral(": could not read live session tracks (name pool seeded with "
                                     "merged names only): ") +
                      splitFailureText(liveFailure);
        // With no live names, present starts empty too, so landing tracks that already exist are
        // treated as missing and handed to prepareTracks.
        live.clear();
    }

    // One pool serves all entries, so the names planned for them are drawn from the same stock.
    NamePool pool(entryNamePoolSeed(in.project, live));
    const QStringList shared = sharedMergedTrackNames(manifest.entries);
    // Grows as landing tracks are created, so a later entry that needs the same track does not ask
    // for it again.
    QSet<QString> present(live.cbegin(), live.cend());
    const auto n = manifest.entries.size();
    for (int i = 0; i < n; ++i) {
        const MultiAafManifestEntry& entry = manifest.entries[i];
        progress(label + QStringLiteral(" \u2014 importing %1 (%2/%3)\u2026")
                             .arg(entry.name, QString::number(i + 1), QString::number(n)));
        // Stands outside the guard below on purpose of control flow: raising here leaves the loop,
        // as no later entry could succeed either.
        if (!co_await pt().healthCheck(5))
            throw SplitFailure(QStringLiteral("Pro Tools not responding"));
        const EntryImportPlan plan = buildEntryImportPlan(entry, pool, shared);
        // Stored before the entry is judged, so skipped and failed entries have a plan in the
        // result as well.
        result.plans.insert(i, plan);
        const std::optional<EntryTimecodeShift> shift = entryTimecodeShift(
            entry, manifest.sampleRate, manifest.fps, sessionFps, sessionDropFrame);
        // Stays empty while the entry may go on. The start test is strict: with a session start of
        // 48000, an entry at 47999 is skipped and one at 48000 is imported.
        std::optional<QString> skipped;
        if (!shift)
            skipped = QStringLiteral("%1: %2 has no readable start timecode (%3) \u2014 entry "
                                     "skipped")
                          .arg(label, quoted(entry.name), quoted(entry.timecodeStart));
        else if (sessionStart && entry.startSample < *sessionStart)
            skipped = QStringLiteral("%1: %2 starts before the Pro Tools session start \u2014 "
                                     "entry skipped")
                          .arg(label, quoted(entry.name));
        std::exception_ptr failure;
        if (!skipped) {
            try {
                // The shift can be dereferenced because its absence has already filled skipped. A
                // returned text is a refusal; nothing returned means the entry was imported.
                skipped = co_await importManifestEntry(i, plan, *shift, present, result);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure)
            skipped = QStringLiteral("%1: importing %2 failed: ").arg(label, quoted(entry.name)) +
                      splitFailureText(failure);
        // Refusals, returned texts and raised failures all meet here, so each failed entry leaves
        // exactly one error.
        if (skipped) {
            result.failedEntries.insert(i);
            errors << *skipped;
        }
    }
    co_return result;
}

// The references are to the caller's locals and stay valid because the caller awaits this at once.
// Tracks created before a failure remain in present and stagingNames, as they exist in the session
// regardless.
QCoro::Task<std::optional<QString>>
SplitRun::importManifestEntry(int i, const EntryImportPlan& plan, const EntryTimecodeShift& shift,
                              QSet<QString>& present, ManifestImportResult& result) {
    const MultiAafManifest& manifest = *in.manifest;
    const MultiAafManifestEntry& entry = manifest.entries[i];

    QString importPath = entry.aafPath;
    // With no name to change, the AAF itself is imported and no copy is made.
    if (!plan.trackRenames.empty()) {
        QMap<QString, QString> renames;
        for (const auto& [index, name] : plan.trackRenames)
            renames.insert(index, name);
        RenameResult copy;
        if (partners.renameTracksForImport)
            copy = co_await partners.renameTracksForImport(entry.aafPath, renames);
        if (!copy.path)
            co_return QStringLiteral("%1: track rename failed for %2 (%3) \u2014 entry skipped")
                .arg(label, quoted(entry.name),
                     copy.error.value_or(QStringLiteral("unknown error")));
        importPath = *copy.path;
        // Noted before the import, so the temporary copy is on record even when a later step
        // raises.
        tempAafs << importPath;
    }

    // Tells lasting tracks from staging ones: a landing track whose name no project track has is
    // only a stop for the clips and is listed for staging.
    QSet<QString> projectNames;
    for (const Track& t : in.project.tracks())
        projectNames.insert(t.proToolsName());
    const std::vector<WantedTrack> landing = missingLandingTracks(
        entry, plan, in.project, [&](const QString& name) { return present.contains(name); });
    if (!landing.empty()) {
        const QStringList notCreated = co_await pt().prepareTracks(landing);
        for (const WantedTrack& track : landing) {
            const QString name = QString::fromStdString(track.name);
            // A track that was not created is not marked present, so a later entry can ask for it
            // again.
            if (notCreated.contains(name))
                continue;
            present.insert(name);
            if (!projectNames.contains(name))
                result.stagingNames << name;
        }
    }

    const SessionData options =
        entryImportOptions(in.sessionData, entry, manifest.sampleRate, shift.mapping(), shift.sent);
    // The marker carries the arranged timecode, while the import options above take the sent one;
    // the two may differ when the rates do.
    co_await pt().createImportMarker(entryMarkerName(entry.name), shift.arranged.format());
    co_await pt().importSessionData(importPath, options);
    // Raised within the caller's guard, so it fails this entry only. The check before the next
    // entry decides whether the run can go on.
    if (!co_await pt().healthCheck(10))
        throw SplitFailure(QStringLiteral("Pro Tools not responding after the import"));
    co_return std::nullopt;
}

} // namespace mirelo
