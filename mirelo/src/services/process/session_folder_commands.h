// The session-folder operations of a split run that run `ditto` or wait on Pro Tools: forking a
// saved master session into a new folder, waiting until Pro Tools has finished writing a
// session's media, and archiving the open session's folder. The file work they build on is in
// io/session_folders.
#pragma once

#include "core/model/session_data.h"
#include "core/support/print.h"
#include "core/support/result.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace mirelo {

// The "session_path" of the session open in Pro Tools (empty when it has none), or why it could
// not be read. The split run answers it from the Pro Tools service.
using OpenSessionPath = std::function<QCoro::Task<Result<QString>>()>;

// Copies the master session folder to "<parent folder>/<new name>" with `ditto` and renames the
// copied "<master name>.ptx" to "<new name>.ptx"; gives that path. The target must not exist.
QCoro::Task<Result<QString>> forkSessionCopy(QString masterFolder, QString masterName,
                                             QString newName, QString parentFolder);

// The stopwatch and the pause of the media wait; tests hand in virtual time.
struct MediaWaitClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep;

    static MediaWaitClock real();
};

// Waits until the files below the session's "Audio Files" stop changing: sampled every second,
// done after 3 equal samples in a row when it holds files and 8 when it holds none, given up
// after 180 s. The folder is `sessionFolder`, else the open session's; without either, and for
// media linked to their source, it returns at once. Never fails.
QCoro::Task<void> waitForSessionMediaStable(SessionData sessionData, PrintFn log,
                                            std::optional<QString> sessionFolder,
                                            OpenSessionPath openSessionPath,
                                            MediaWaitClock clock = MediaWaitClock::real());

// Archives the open session's folder as "<export folder>/<folder name>.zip" (or the first free
// "<folder name> (n).zip") with the folder as the archive's top entry; gives the archive's path.
// The export folder may not be the session folder or lie inside it, however it is spelt.
QCoro::Task<Result<QString>> exportSessionZip(QString exportFolder,
                                              OpenSessionPath openSessionPath);

} // namespace mirelo
