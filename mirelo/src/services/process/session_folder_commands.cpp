/*
 * Copies a master session folder, waits for a session's media to settle, and packs a session
 * folder into a zip, each as a coroutine. The copy and the zip go the same way: check the paths,
 * run `ditto`, and only when it succeeded rename the result to its final name. Both hand trouble
 * back as an Error that carries the exit code or the reason the command did not run. The wait
 * hands nothing back, so its caller goes on alike whether the media settled or the limit passed.
 */
#include "services/process/session_folder_commands.h"

#include "io/session_folders/session_folders.h"
#include "services/process/outside_command.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <exception>
#include <string>
#include <vector>

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// Session folders hold all of a session's media, so a copy or an archive may take long; the
// limit only keeps a hung command from holding the run for ever.
constexpr std::chrono::milliseconds dittoLimit = 4h;
constexpr auto ditto = "ditto";

constexpr std::chrono::milliseconds mediaSampleInterval = 1s;
constexpr std::chrono::seconds mediaWaitLimit = 180s;
constexpr int equalSamplesWithFiles = 3;
// An empty folder looks just as steady as a finished one before the first file arrives, so it has
// to stay empty for 8 samples, about 8 s, instead of 3.
constexpr int equalSamplesWhenEmpty = 8;

// "(<exit code>): <error>"; a command that could not be run at all has -1 and says why.
QString commandFailure(const CommandRun& run, bool trimError) {
    // The exit code is left out of account here, since a command that did not run has none of its
    // own.
    if (run.failure)
        return QStringLiteral("(-1): %1").arg(QString::fromStdString(*run.failure));
    QString error = QString::fromStdString(run.error);
    if (trimError)
        error = error.trimmed();
    return QStringLiteral("(%1): %2").arg(run.exitCode).arg(error);
}

bool succeeded(const CommandRun& run) {
    return !run.failure && run.exitCode == 0;
}

// A session name must stay one folder inside the chosen parent folder.
bool isSingleName(const QString& name) {
    // Only the exact names "." and ".." are refused, so "a..b" passes. An empty name would make
    // the target the parent folder itself.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/');
}

// Cuts the text at the last slash without looking at the disc: "/s/Song/Song.ptx" gives "/s/Song".
QString folderOf(const QString& path) {
    return QFileInfo(path).path();
}

} // namespace

// The parameters are taken by value because the coroutine goes on using them after it was
// suspended, when the caller's own strings may be gone.
QCoro::Task<Result<QString>> forkSessionCopy(QString masterFolder, QString masterName,
                                             QString newName, QString parentFolder) {
    if (!isSingleName(newName))
        co_return Error{QStringLiteral("not a usable session name: \"%1\"").arg(newName)};
    const QString target = parentFolder + u'/' + newName;
    // Compares the text only, to give this case its own message; a master folder spelt in another
    // way is still stopped by the test for an existing folder.
    if (target == masterFolder)
        co_return Error{QStringLiteral("fork target equals the master folder")};
    // `ditto` merges into a folder that is already there, so without this test two sessions could
    // end up mixed.
    if (QFileInfo(target).isDir())
        co_return Error{QStringLiteral("\"%1\" already exists").arg(target)};

    std::vector<std::string> arguments{masterFolder.toStdString(), target.toStdString()};
    const CommandRun run =
        co_await runCommand(std::string(ditto), std::move(arguments), dittoLimit);
    if (!succeeded(run))
        co_return Error{QStringLiteral("ditto failed ") + commandFailure(run, false)};

    // The copy still holds the session file under the master's name. Forking "Song" as "Song_A"
    // into "/out" gives "/out/Song_A/Song.ptx", which then becomes "/out/Song_A/Song_A.ptx".
    const QString copied = target + u'/' + masterName + QStringLiteral(".ptx");
    if (!QFileInfo(copied).isFile())
        co_return Error{QStringLiteral("copied session has no %1.ptx").arg(masterName)};
    const QString renamed = target + u'/' + newName + QStringLiteral(".ptx");
    // QFile::rename refuses a name that exists, so a fork that keeps the master's name in another
    // parent folder has to skip the rename.
    if (renamed != copied && !QFile::rename(copied, renamed))
        co_return Error{QStringLiteral("could not rename %1 to %2").arg(copied, renamed)};
    co_return renamed;
}

MediaWaitClock MediaWaitClock::real() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds wait) -> QCoro::Task<void> {
                co_await QCoro::sleepFor(wait);
            }};
}

QCoro::Task<void> waitForSessionMediaStable(SessionData sessionData, PrintFn log,
                                            std::optional<QString> sessionFolder,
                                            OpenSessionPath openSessionPath, MediaWaitClock clock) {
    // Linked media are not copied into the session, so there is nothing to wait for.
    if (sessionData.audioMediaOption == AudioMediaOption::linkToSource)
        co_return;
    QString folder = sessionFolder.value_or(QString());
    // The open session is asked for only when no folder was handed in. A folder handed in as an
    // empty string does not fall back to it and ends the wait at once.
    if (!sessionFolder && openSessionPath) {
        try {
            const Result<QString> path = co_await openSessionPath();
            if (path && !path.value().trimmed().isEmpty())
                folder = folderOf(path.value().trimmed());
        } catch (const std::exception&) {
            // An unreadable session path means no wait.
        }
    }
    if (folder.isEmpty())
        co_return;

    const QString media = audioFilesFolder(folder);
    const auto start = clock.now();
    MediaSample previous = sampleMediaFolder(media);
    int equalSamples = 0;
    for (;;) {
        // Tested before each pause, so the wait can pass the limit by about one interval. Running
        // out of time is logged and is no error.
        if (clock.now() - start >= mediaWaitLimit) {
            log(QStringLiteral("media-stability wait timed out after %1s — proceeding")
                    .arg(mediaWaitLimit.count()));
            co_return;
        }
        co_await clock.sleep(mediaSampleInterval);
        const MediaSample sample = sampleMediaFolder(media);
        // Any change starts the count again from the new sample: the samples A, B, B, B, B end the
        // wait at the fifth, after three that equal the one before.
        if (sample != previous) {
            equalSamples = 0;
            previous = sample;
            continue;
        }
        ++equalSamples;
        if (equalSamples >= (sample.files > 0 ? equalSamplesWithFiles : equalSamplesWhenEmpty))
            break;
    }
    // The loop ends only on a sample equal to `previous`, so `previous` holds the final counts for
    // the log.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start);
    log(QStringLiteral("media stable: %1 file(s), %2 bytes in %3s")
            .arg(previous.files)
            .arg(previous.bytes)
            .arg(seconds.count()));
}

// `openSessionPath` must hold a function here; unlike the media wait, this calls it without a test
// and lets its exceptions through.
QCoro::Task<Result<QString>> exportSessionZip(QString exportFolder,
                                              OpenSessionPath openSessionPath) {
    const Result<QString> sessionPath = co_await openSessionPath();
    if (!sessionPath)
        co_return Error{sessionPath.error()};
    if (sessionPath.value().isEmpty())
        co_return Error{QStringLiteral("Could not resolve the open session path")};

    const QString sessionFolder = folderOf(sessionPath.value());
    if (!QFileInfo(sessionFolder).isDir())
        co_return Error{QStringLiteral("Session folder not found: %1").arg(sessionFolder)};
    if (!QFileInfo(exportFolder).isDir())
        co_return Error{QStringLiteral("Export folder not found: %1").arg(exportFolder)};
    // An archive inside the folder being packed would become part of its own input.
    if (pathIsWithin(exportFolder, sessionFolder))
        co_return Error{QStringLiteral("Export folder cannot be inside the session folder")};

    const QStringList segments = sessionFolder.split(u'/', Qt::SkipEmptyParts);
    const QString name = segments.isEmpty() ? QString() : segments.last();
    const QString archive = uniqueZipPath(
        exportFolder, name, [](const QString& candidate) { return QFileInfo::exists(candidate); });

    // The archive is written under a temporary name and renamed when complete, so a failed or
    // cut-off run leaves no half archive under the name the user looks for.
    QTemporaryFile partial(
        QDir(exportFolder).filePath(QStringLiteral(".%1.XXXXXX.part").arg(name)));
    // The real file name exists only once open() has replaced the X's. The file lies in the export
    // folder itself, so the later rename does not have to cross volumes.
    if (!partial.open())
        co_return Error{QStringLiteral("zip failed (-1): cannot write in %1: %2")
                            .arg(exportFolder, partial.errorString())};
    // Closing keeps the file and its name; `ditto` then writes to it by path.
    partial.close();
    std::vector<std::string> arguments{"-c", "-k", "--keepParent", sessionFolder.toStdString(),
                                       partial.fileName().toStdString()};
    const CommandRun run =
        co_await runCommand(std::string(ditto), std::move(arguments), dittoLimit);
    if (!succeeded(run))
        co_return Error{QStringLiteral("zip failed ") + commandFailure(run, true)};
    // The free name was picked before the long run. If a file has taken it since, the rename fails
    // rather than overwriting that file.
    if (!QFile::rename(partial.fileName(), archive))
        co_return Error{QStringLiteral("zip failed (-1): could not rename %1 to %2")
                            .arg(partial.fileName(), archive)};
    // Every return before this point lets the destructor delete the partial file; after the rename
    // there is nothing left for it to remove.
    partial.setAutoRemove(false);
    co_return archive;
}

} // namespace mirelo
