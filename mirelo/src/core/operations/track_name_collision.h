// Incoming track names that collide with tracks already in the session get a new name before
// the import, so that Pro Tools does not merge the incoming clips into the user's own track.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace mirelo {

// The name compared for collisions: a trailing "(Stereo)" or "(Mono)" (any case, with the
// blanks around it) removed, trimmed, in lower case.
QString normalizeTrackNameForCollision(const QString& name);

// Index of an incoming name -> its new name, for every incoming name whose normalised form is a
// live name's: the name + " (imported)", else " (imported 2)", " (imported 3)" … whichever is
// free among the live names, the incoming names and the new names given before. Incoming names
// that collide only with each other keep their names.
QMap<int, QString> computeImportCollisionRenames(const QStringList& incoming,
                                                 const QSet<QString>& live);

} // namespace mirelo
