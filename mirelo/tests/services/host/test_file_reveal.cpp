// "Open in Finder" on this machine: the macOS `open -R` when it is on PATH (the stand-in of
// tools/macos logs its calls), else the file manager over D-Bus, else the file's folder.
#include "services/host/file_reveal.h"

#include "macos_standins.h"
#include "scoped_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::ScopedEnv;

// Lets the event loop run until `done` holds, for at most 20 s (a slow machine's child start).
template <class Done> bool waitFor(Done done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return done();
}

struct Recorded {
    QStringList shown;
    QStringList folders;
};

// The system's steps with the desktop's replaced by recorders; the file manager answers `taken`.
RevealSteps recordingDesktop(Recorded& recorded, bool taken) {
    RevealSteps steps = systemRevealSteps();
    steps.showItems = [&recorded, taken](const QString& path, std::function<void(bool)> done) {
        recorded.shown.append(path);
        done(taken);
    };
    steps.openFolder = [&recorded](const QString& folder) { recorded.folders.append(folder); };
    return steps;
}

TEST(FileReveal, TheMacCommandRevealsTheFileWhenItIsThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("calls.jsonl");
    testing_support::MacosStandinsOnPath standins(log.toStdString(),
                                                  dir.filePath("none.json").toStdString());
    Recorded recorded;
    SystemFileReveal reveal(recordingDesktop(recorded, true));
    // A relative path goes out absolute, so that it can never be read as an option.
    const QString was = QDir::currentPath();
    QDir::setCurrent(dir.path());
    reveal.reveal(QStringLiteral("-clip.wav"));
    QDir::setCurrent(was);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(log); })) << "open was not run";
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(),
              QStringLiteral(R"({"command": "open", "args": ["-R", "%1"]})")
                  .arg(dir.filePath("-clip.wav"))
                  .toUtf8());
    EXPECT_TRUE(recorded.shown.isEmpty());
    EXPECT_TRUE(recorded.folders.isEmpty());
}

TEST(FileReveal, WithoutItTheFileManagerIsAskedAndElseTheFolderOpens) {
    QTemporaryDir empty; // a PATH with no `open` on it
    ASSERT_TRUE(empty.isValid());
    const ScopedEnv path("PATH", empty.path().toUtf8());
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "the file manager shows it" : "no file manager answers");
        Recorded recorded;
        SystemFileReveal reveal(recordingDesktop(recorded, taken));
        reveal.reveal(QStringLiteral("/media/reel 1/clip.wav"));
        EXPECT_EQ(recorded.shown, (QStringList{"/media/reel 1/clip.wav"}));
        EXPECT_EQ(recorded.folders,
                  taken ? QStringList{} : QStringList{QStringLiteral("/media/reel 1")});
    }

    // No session bus at all: the D-Bus step declines and the folder opens.
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    Recorded recorded;
    RevealSteps steps = systemRevealSteps();
    steps.openFolder = [&recorded](const QString& folder) { recorded.folders.append(folder); };
    SystemFileReveal reveal(std::move(steps));
    reveal.reveal(QStringLiteral("/media/clip.wav"));
    EXPECT_TRUE(waitFor([&] { return !recorded.folders.isEmpty(); }));
    EXPECT_EQ(recorded.folders, (QStringList{"/media"}));
}

} // namespace
} // namespace mirelo
