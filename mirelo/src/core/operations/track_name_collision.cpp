/*
 * Finds the incoming track names that clash with names already in the project and proposes new
 * ones, keyed by position in `incoming`. Names are compared in normalised form, while the proposed
 * name extends the name as it was written.
 */
#include "core/operations/track_name_collision.h"

#include <QRegularExpression>

namespace mirelo {

QString normalizeTrackNameForCollision(const QString& name) {
    // Only a mark at the very end counts: "Dialog (Stereo) " becomes "dialog", the same as plain
    // "Dialog".
    static const QRegularExpression widthMark(QStringLiteral("\\s*\\((?:stereo|mono)\\)\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString stripped = name;
    stripped.remove(widthMark);
    return stripped.trimmed().toLower();
}

QMap<int, QString> computeImportCollisionRenames(const QStringList& incoming,
                                                 const QSet<QString>& live) {
    QSet<QString> liveNormalised;
    for (const QString& name : live)
        liveNormalised.insert(normalizeTrackNameForCollision(name));
    QSet<QString> taken = liveNormalised;
    // Incoming names are taken too, so that a new name cannot land on another incoming track.
    for (const QString& name : incoming)
        taken.insert(normalizeTrackNameForCollision(name));

    QMap<int, QString> renames;
    for (int index = 0; index < incoming.size(); ++index) {
        const QString& name = incoming[index];
        // Repeats among the incoming names alone are left as they are.
        if (!liveNormalised.contains(normalizeTrackNameForCollision(name)))
            continue;
        QString candidate = name + QStringLiteral(" (imported)");
        for (int counter = 2; taken.contains(normalizeTrackNameForCollision(candidate)); ++counter)
            candidate = name + QStringLiteral(" (imported %1)").arg(counter);
        // With "Dx" live and twice incoming, the first becomes "Dx (imported)" and, that now being
        // taken, the second "Dx (imported 2)".
        taken.insert(normalizeTrackNameForCollision(candidate));
        renames.insert(index, candidate);
    }
    return renames;
}

} // namespace mirelo
