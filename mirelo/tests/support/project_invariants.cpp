/*
 * Checks a project and its notifier against their rules and returns the breaches as text, so an
 * empty list means that everything held. The notifier check runs the project check first and then
 * compares the movement log with where the clips sit now. The fingerprint judges nothing: it
 * flattens the same state into one string, so that two moments can be compared for equality. All
 * three only read what they are given.
 */
#include "project_invariants.h"

#include <QMap>
#include <QSet>

namespace mirelo::testing_support {

// Checking goes on after a breach, so one call reports every broken rule it meets. Both sets span
// the whole project: a clip placed on two different tracks is caught just like one placed twice on
// the same track.
QStringList checkProjectInvariants(const Project& project) {
    QStringList broken;
    QSet<QString> trackIds;
    QSet<QString> placedClips;
    for (const Track& track : project.tracks()) {
        if (trackIds.contains(track.id().text()))
            broken.append(QStringLiteral("track id %1 appears twice").arg(track.id().text()));
        trackIds.insert(track.id().text());

        // Starts afresh for each track at the lowest value, so the first clip always passes. Equal
        // starts pass too: 0, 480, 480 is in order, while 0, 480, 240 is reported once, at 240.
        Samples previousStart = std::numeric_limits<Samples>::min();
        for (const PlacedClip& placed : track.clips()) {
            if (!project.clips().contains(placed.clipId))
                broken.append(QStringLiteral("track %1 places unknown clip %2")
                                  .arg(track.name(), placed.clipId.text()));
            if (placedClips.contains(placed.clipId.text()))
                broken.append(QStringLiteral("clip %1 is placed twice").arg(placed.clipId.text()));
            placedClips.insert(placed.clipId.text());
            if (placed.timelineStartSamples < previousStart)
                broken.append(
                    QStringLiteral("clips of track %1 are out of start order").arg(track.name()));
            previousStart = placed.timelineStartSamples;
        }
    }
    return broken;
}

QStringList checkNotifierInvariants(const ProjectNotifier& notifier) {
    QStringList broken;
    if (notifier.undoDepth() > ProjectNotifier::maxUndoSteps)
        broken.append(QStringLiteral("undo history holds %1 steps").arg(notifier.undoDepth()));
    const Project* project = notifier.project();
    // Without a project there is nothing to compare the log with, so only the undo depth has been
    // checked.
    if (!project)
        return broken;
    broken.append(checkProjectInvariants(*project));

    QMap<QString, QString> trackOfClip;
    QSet<QString> trackIds;
    for (const Track& track : project->tracks()) {
        trackIds.insert(track.id().text());
        for (const PlacedClip& placed : track.clips())
            trackOfClip.insert(placed.clipId.text(), track.id().text());
    }
    // Inserting replaces the earlier entry, so a clip logged onto A and then onto B is held to B
    // alone.
    QMap<QString, QString> lastTarget;
    for (const ClipMovement& movement : notifier.clipMovements())
        lastTarget.insert(movement.clipId.text(), movement.targetTrackId.text());
    for (auto it = lastTarget.cbegin(); it != lastTarget.cend(); ++it) {
        // A logged move says nothing testable once its target track is gone or its clip is no
        // longer placed.
        if (!trackIds.contains(it.value()) || !trackOfClip.contains(it.key()))
            continue;
        if (trackOfClip.value(it.key()) != it.value())
            broken.append(QStringLiteral("clip %1 was last logged onto track %2 but sits on %3")
                              .arg(it.key(), it.value(), trackOfClip.value(it.key())));
    }
    return broken;
}

// Order counts: the same tracks or placements in another sequence give a different string.
QString fingerprint(const ProjectNotifier& notifier) {
    const Project* project = notifier.project();
    if (!project)
        return QStringLiteral("<none>");
    QStringList parts;
    for (const Track& track : project->tracks()) {
        QStringList clips;
        for (const PlacedClip& placed : track.clips())
            clips.append(
                QStringLiteral("%1@%2").arg(placed.clipId.text()).arg(placed.timelineStartSamples));
        parts.append(QStringLiteral("T %1|%2|%3|%4|%5|%6")
                         .arg(track.id().text(), track.name(), track.proToolsName(),
                              categoryName(track.category()))
                         .arg(track.channelCount())
                         .arg(clips.join(',')));
    }
    for (const ClipMovement& movement : notifier.clipMovements())
        parts.append(QStringLiteral("M %1|%2|%3|%4")
                         .arg(movement.clipId.text(), movement.sourceTrackId.text(),
                              movement.targetTrackId.text(), movement.targetTrackName));
    for (auto it = project->clips().cbegin(); it != project->clips().cend(); ++it) {
        const Clip& clip = *it.value();
        parts.append(QStringLiteral("C %1|%2|%3|%4")
                         .arg(clip.id().text(), clip.scene().value_or("-"),
                              clip.take().value_or("-"), clip.subcategory().value_or("-")));
    }
    return parts.join('\n');
}

} // namespace mirelo::testing_support
