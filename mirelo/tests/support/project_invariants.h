#pragma once

#include "core/model/project.h"
#include "core/state/project_notifier.h"

#include <QStringList>

namespace mirelo::testing_support {

// The rules every published project keeps; each broken rule is one line.
//  - track ids are unique;
//  - every placed clip names a clip of the clips map, and no clip is placed twice;
//  - the clips of a track are in ascending start order.
QStringList checkProjectInvariants(const Project& project);

// The project's rules plus those of the notifier around it:
//  - the history holds at most 50 steps;
//  - a clip whose latest logged move went to a track that exists sits on that track, so
//    replaying the log in Pro Tools gives what the timeline shows.
QStringList checkNotifierInvariants(const ProjectNotifier& notifier);

// The whole observable state: tracks, movement log and every clip's editable fields.
QString fingerprint(const ProjectNotifier& notifier);

} // namespace mirelo::testing_support
