// The finishing steps of an output's pass: the other categories' tracks removed and the rest
// ordered, clips moved into template tracks, the tracks coloured and named.

#include "core/operations/import_track_lists.h"
#include "core/support/print.h"
#include "services/protools/organize_run.h"
#include "services/protools/split_run.h"

#include <QSet>

#include <algorithm>

namespace mirelo {

namespace {

// "_l", "_r", ".l" or ".r" at the end, in any case.
bool hasLrSuffix(const QString& name) {
    // A name shorter than two characters comes back whole from right(2), so an empty or one-letter
    // name matches none of the four endings and counts as having no side.
    const QString end = name.right(2).toLower();
    return end == QLatin1String("_l") || end == QLatin1String("_r") || end == QLatin1String(".l") ||
           end == QLatin1String(".r");
}

// Cuts two characters without looking at them, so callers check hasLrSuffix first. "Amb_L" gives
// "Amb", with its case kept.
QString lrBase(const QString& name) {
    return name.left(name.size() - 2);
}

// The lower-cased name with its side swapped.
QString lowerPartner(const QString& name) {
    // Needs a name that passed hasLrSuffix, because back() must not be called on an empty string.
    // "Amb_L" gives "amb_r"; the separator stays, so "Amb_L" and "Amb.R" are not partners.
    QString lower = name.toLower();
    lower.back() = lower.back() == QLatin1Char('l') ? QLatin1Char('r') : QLatin1Char('l');
    return lower;
}

// The check is case-sensitive and the first insertion keeps its place, which matters where the
// list is read in order of preference.
void addOnce(QStringList& list, const QString& name) {
    if (!list.contains(name))
        list << name;
}

// The project is narrowed to the in-scope tracks before the colour map is built, so tracks of
// other categories contribute no records.
std::vector<std::pair<std::string, ProToolsColor>>
colorRecords(const Project& project, const QList<Track>& inScope, const CategorySet& stereoScope,
             const CategorySettings& categories) {
    return OrganizeRun::colorMap(project.copyWith({.tracks = inScope}), stereoScope, categories);
}

} // namespace

// Works in three rounds: collect the non-video tracks and the bases of their stereo pairs, gather
// each name that in-scope content owns, then run the possible names of out-of-scope tracks through
// addCandidate. Ownership has to be complete before the third round, since a name can belong to
// both sides and must then be kept.
SplitDeletion splitDeletionCandidates(const Project& project, const CategorySet& include,
                                      const ImportSettings& settings, const QStringList& live,
                                      const QStringList& preImport, const QStringList& staging) {
    const QSet<QString> liveNames(live.cbegin(), live.cend());
    // With no mono-to-stereo setting on, this set stays empty, pairBaseOf finds nothing and "_L"
    // and "_R" tracks are handled as separate mono tracks.
    const CategorySet paired =
        settings.anyMonoToStereo() ? settings.stereoCategories() : CategorySet{};
    QList<Track> tracks;
    // Held in lower case because lowerPartner answers in lower case; together they let "Amb_L"
    // find "amb_R".
    QSet<QString> known;
    for (const Track& t : project.tracks())
        if (t.mediaType() != MediaType::video) {
            tracks << t;
            known.insert(t.proToolsName().toLower());
        }
    // Gives a base only if the category is combined to stereo, the name ends in a side and the
    // opposite side exists in the project. "Amb_L" without "Amb_R" stays a single track. The
    // suffix test must precede lowerPartner.
    const auto pairBaseOf = [&](const QString& name, Category category) -> std::optional<QString> {
        if (paired.contains(category) && hasLrSuffix(name) && known.contains(lowerPartner(name)))
            return lrBase(name);
        return std::nullopt;
    };
    // Bases taken by pairs of any category. If a mono track's Pro Tools name is "Amb" while
    // "Amb_L" and "Amb_R" form a pair, the live "Amb" may be the combined track, so the mono track
    // lays no claim to that Pro Tools name in either loop below.
    QSet<QString> combined;
    for (const Track& t : tracks)
        if (const auto base = pairBaseOf(t.proToolsName(), t.category())) {
            combined.insert(*base);
            if (hasLrSuffix(t.name()))
                combined.insert(lrBase(t.name()));
        }
    // Both sides of an in-scope pair are protected as well as the base, so the sides are also kept
    // if they are still in the session uncombined.
    QSet<QString> owned;
    for (const Track& t : tracks) {
        if (!include.contains(t.category()))
            continue;
        owned.insert(t.name());
        if (const auto base = pairBaseOf(t.proToolsName(), t.category())) {
            owned.insert(*base);
            if (hasLrSuffix(t.name()))
                owned.insert(lrBase(t.name()));
            owned.insert(t.proToolsName());
        } else if (!combined.contains(t.proToolsName())) {
            owned.insert(t.proToolsName());
        }
    }

    SplitDeletion result;
    // Sorts one name into at most one list. Names that are empty or not live are dropped, which
    // lets callers offer forms that may not exist.
    const auto addCandidate = [&](const QString& name) {
        if (name.isEmpty() || !liveNames.contains(name) || result.candidates.contains(name))
            return;
        // Ownership is tested before the pre-import names, so a name that is both is logged as
        // owned and does not become a collision error.
        if (owned.contains(name))
            addOnce(result.owned, name);
        else if (preImport.contains(name))
            addOnce(result.collisions, name);
        else
            result.candidates << name;
    };
    for (const Track& t : tracks) {
        if (include.contains(t.category()))
            continue;
        QStringList names{t.name()};
        if (const auto base = pairBaseOf(t.proToolsName(), t.category())) {
            addOnce(names, *base);
            addOnce(names, t.proToolsName());
            if (hasLrSuffix(t.name()))
                addOnce(names, lrBase(t.name()));
        } else if (!combined.contains(t.proToolsName())) {
            addOnce(names, t.proToolsName());
        }
        // The suffixed forms are built from a copy because names grows inside the loop; iterating
        // over names itself would use invalidated iterators. A lone "Amb" ends up as "Amb", "Amb
        // (Stereo)" and "Amb (Mono)".
        const QStringList members = names;
        for (const QString& m : members) {
            addOnce(names, m + QStringLiteral(" (Stereo)"));
            addOnce(names, m + QStringLiteral(" (Mono)"));
        }
        for (const QString& name : names)
            addCandidate(name);
    }
    // Staging names take the same filter, so one that in-scope content owns or that predates the
    // import is still kept.
    for (const QString& name : staging)
        addCandidate(name);
    return result;
}

SplitRoutings splitTemplateRoutings(const Project& project, const QList<Track>& inScope,
                                    const CategorySet& stereoScope, const ImportSettings& settings,
                                    const QStringList& live) {
    const NamingStyle style = settings.namingStyle;
    SplitRoutings result;
    for (const Track& t : inScope) {
        // The template track follows from the track's category together with the subcategories of
        // its clips. None and an empty name are treated alike: the track is unmatched.
        const std::optional<QString> target = settings.categorySettings.templateTrackOfTrackClips(
            t.category(), clipSubcategories(project, t));
        if (!target || target->isEmpty()) {
            result.unmatched << t.name();
            continue;
        }
        // The order is the preference: plain names first, then their styled forms, then the pair's
        // base. The first one that is live wins, so a track still present under its own name is
        // not mistaken for a combined one.
        QStringList candidates;
        addOnce(candidates, t.name());
        addOnce(candidates, t.proToolsName());
        addOnce(candidates, applyNamingStyle(style, t.proToolsName()));
        addOnce(candidates, applyNamingStyle(style, t.name()));
        // The partner is not looked up here; the base counts only when a live track carries it.
        if (stereoScope.contains(t.category()) && hasLrSuffix(t.name())) {
            addOnce(candidates, lrBase(t.name()));
            addOnce(candidates, applyNamingStyle(style, lrBase(t.name())));
        }
        const auto found = std::ranges::find_if(
            candidates, [&](const QString& name) { return live.contains(name); });
        if (found == candidates.end()) {
            result.unmatched << t.name();
            continue;
        }
        // Both sides of a combined pair resolve to the same live track, which may have one route
        // only. The later side's target replaces the earlier: "Amb_L" to "A" and then "Amb_R" to
        // "B" leaves "Amb" to "B".
        auto routed = std::ranges::find(result.routes, *found, &std::pair<QString, QString>::first);
        if (routed != result.routes.end())
            routed->second = *target;
        else
            result.routes.emplace_back(*found, *target);
    }
    return result;
}

// Reading the tracks and deleting them are not guarded here, so a raised failure leaves the step
// unfinished and goes to the caller. Tracks that merely survive deletion become errors, and the
// step carries on.
QCoro::Task<void> SplitRun::removeOutOfScopeTracks() {
    beginStep(5);
    progress(label + QStringLiteral(" \u2014 removing out-of-scope tracks\u2026"));
    // The names are read from Pro Tools at this point because deletion may only target what the
    // session holds now.
    const QStringList live = co_await pt().audioTrackNames();
    const SplitDeletion deletion =
        splitDeletionCandidates(in.project, pass().include, in.settings, live, preImport, staging);
    for (const QString& name : deletion.owned)
        log(QStringLiteral("%1: not deleting %2 \u2014 in-scope content owns it")
                .arg(label, quoted(name)));
    for (const QString& name : deletion.collisions)
        errors << QStringLiteral("%1: %2 existed before import (name collision) \u2014 not deleted")
                      .arg(label, quoted(name));
    qsizetype failed = 0;
    if (!deletion.candidates.isEmpty()) {
        const QStringList left = co_await pt().deleteTracksByName(deletion.candidates);
        failed = left.size();
        for (const QString& name : left)
            errors << QStringLiteral("%1: could not delete out-of-scope track %2")
                          .arg(label, quoted(name));
    }
    // Counts what is really gone: five candidates with one still present are reported as 4 of 5.
    log(QStringLiteral("%1: deleted %2 excluded track(s) of %3 candidates")
            .arg(label, QString::number(deletion.candidates.size() - failed),
                 QString::number(deletion.candidates.size())));

    // Ordering is the only guarded part. If it fails, the tracks are right but unsorted, so the
    // failure is logged, not added to errors, and the step still counts as done.
    std::exception_ptr failure;
    try {
        QStringList order;
        for (const std::string& name :
             OrganizeRun::orderList(in.project.copyWith({.tracks = inScope}), stereoScope))
            order << QString::fromStdString(name);
        co_await pt().reorderTracks(std::move(order));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("%1: post-merge reorder failed: %2")
                .arg(label, splitFailureText(failure)));
    doneStep(5);
}

// Ends the step in one of four ways: skipped by the output's toggle, done, done with no routings,
// or failed. A failure is put in errors and not raised again.
QCoro::Task<void> SplitRun::matchTemplateTracks() {
    beginStep(6);
    if (!pass().out.importTemplateTracks()) {
        log(label + QStringLiteral(": template matching skipped (toggle off)"));
        doneStep(6, QStringLiteral("Skipped"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        // Read afresh, since tracks combined or deleted earlier in the pass must not be routed
        // under names they no longer have.
        const QStringList live = co_await pt().audioTrackNames();
        SplitRoutings routings =
            splitTemplateRoutings(in.project, inScope, stereoScope, in.settings, live);
        QStringList written;
        for (const auto& [from, to] : routings.routes)
            written << QStringLiteral("%1\u2192%2").arg(quoted(from), quoted(to));
        // The summary is written before the routes are moved into applyTemplateMatching, after
        // which their number and names could not be relied on.
        QString line = QStringLiteral("%1: template routings for %2 session track(s): %3")
                           .arg(label, QString::number(routings.routes.size()),
                                written.join(QStringLiteral(", ")));
        if (!routings.unmatched.isEmpty())
            line += QStringLiteral(" \u2014 UNMATCHED: ") +
                    routings.unmatched.join(QStringLiteral(", "));
        log(line);
        if (!routings.routes.empty()) {
            progress(label + QStringLiteral(" \u2014 applying template matching\u2026"));
            co_await pt().applyTemplateMatching(std::move(routings.routes));
            doneStep(6);
        } else {
            doneStep(6, QStringLiteral("No template routings"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = splitFailureText(failure);
        errors << QStringLiteral("%1: template matching failed: %2").arg(label, text);
        failStep(6, text);
    }
}

// One set of records drives both halves. Colouring has to come first because it finds tracks by
// their unstyled names, which the renaming then changes.
QCoro::Task<void> SplitRun::colorAndNameTracks() {
    beginStep(7);
    std::exception_ptr failure;
    try {
        const auto records =
            colorRecords(in.project, inScope, stereoScope, in.settings.categorySettings);
        // Only the palette style colours tracks; renaming below happens under every colour style.
        if (in.settings.colorStyle == ColorStyle::colorPalette && !records.empty()) {
            progress(label + QStringLiteral(" \u2014 coloring tracks\u2026"));
            std::vector<std::pair<QString, ProToolsColor>> colors;
            for (const auto& [name, color] : records)
                colors.emplace_back(QString::fromStdString(name), color);
            co_await pt().colorTracks(std::move(colors));
        }
        progress(label + QStringLiteral(" \u2014 renaming tracks\u2026"));
        for (const auto& record : records) {
            const QString name = QString::fromStdString(record.first);
            const QString styled = applyNamingStyle(in.settings.namingStyle, name);
            // A name that the style leaves unchanged needs no call to Pro Tools.
            if (styled == name)
                continue;
            // Each rename has its own guard, so one refused name does not stop the rest. Such a
            // failure is logged and the step is still marked done; the outer guard is left with
            // failures of the records and the colouring.
            std::exception_ptr renameFailure;
            try {
                co_await pt().renameTrack(name, styled);
            } catch (...) {
                renameFailure = std::current_exception();
            }
            if (renameFailure)
                log(QStringLiteral("%1: rename %2 \u2192 %3 failed: %4")
                        .arg(label, name, styled, splitFailureText(renameFailure)));
        }
        doneStep(7);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = splitFailureText(failure);
        errors << QStringLiteral("%1: coloring/naming failed: %2").arg(label, text);
        failStep(7, text);
    }
}

} // namespace mirelo
