// The temporary AAF copies the AAF service writes for an import (renamed tracks, a shifted
// start). They belong to the run that asked for them and are deleted when it ends, unless the
// imported session links to media inside them.
#pragma once

#include "core/model/session_data.h"
#include "core/support/print.h"

#include <QString>
#include <QStringList>

namespace mirelo {

// Whether `path` is a file named like the service's copies ("aaf_renamed_<uuid>.aaf") and is
// not `sourceAaf` itself. Only such a path is ever deleted: a service answering on the port
// could hand back any path, the user's own AAF included.
bool isServiceAafCopy(const QString& path, const QString& sourceAaf);

// Deletes each copy that exists, printing one line per path under `tag` ("[Import]"); a failure
// is printed and the next path is tried. With the audio linked to the source media every copy
// is kept, as the session's media may live inside them.
void deleteTempAafs(const QStringList& paths, const QString& sourceAaf,
                    AudioMediaOption audioOption, const QString& tag, const PrintFn& print);

} // namespace mirelo
