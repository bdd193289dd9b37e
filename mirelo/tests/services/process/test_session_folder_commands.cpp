// Forking a session folder, the media-stability wait and the session archive, with the ditto
// stand-in of tools/macos first on PATH (it really copies and zips) and the wait in virtual time.
#include "common/build_paths.hpp"
#include "io/session_folders/session_folders.h"
#include "scoped_env.h"
#include "services/process/session_folder_commands.h"
#include "test_support.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using testing_support::ScopedEnv;
namespace fs = std::filesystem;

// Drives the fork, archive and media-wait coroutines from synchronous tests and compares the exact
// paths, error texts and log lines they give back. settle() moves a task's result into an optional
// owned by run(), which blocks until it is there. DittoTest works on real folders in a temporary
// directory and switches ditto from success to failure by writing a config file, so within a test
// the successful calls come before dittoFails(). MediaWait replaces the clock and the pauses, so a
// wait of minutes takes no real time, and its tests reset the shared counters and log between
// cases.
template <class T> QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& into) {
    into.emplace(co_await std::move(task));
}

// Runs the task on a nested event loop; results have no empty state to wait into.
template <class T> T run(QCoro::Task<T>&& task) {
    std::optional<T> result;
    QCoro::waitFor(settle(std::move(task), result));
    // The optional is filled by now: waitFor() returns only after settle() has stored the result.
    return std::move(*result);
}

// The ditto stand-in first on PATH; config() makes it fail.
class DittoTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString& relative) const { return dir.path() + u'/' + relative; }
    // Creates the parent folders first, since opening a file for writing does not make them. A
    // failed ASSERT in this helper leaves only the helper; the test itself runs on with the
    // failure recorded.
    void writeFile(const QString& relative, const QByteArray& content = "x") const {
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile f(at(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A saved session folder "<relative>/<name>.ptx" with one media file.
    QString makeSession(const QString& relative, const QString& name) const {
        writeFile(relative + u'/' + name + QStringLiteral(".ptx"), "{}");
        writeFile(relative + QStringLiteral("/Audio Files/Dia_01.wav"), "RIFF");
        return at(relative);
    }
    // The text goes into the JSON string literal unescaped, so callers pass escapes in JSON form:
    // "\\n" in C++ becomes \n in the file and a real newline once parsed. The setting stays for
    // the rest of the test.
    void dittoFails(int exitCode, const char* stderrText) const {
        QFile f(configPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(R"({"ditto": {"exit_code": %1, "stderr": "%2"}})")
                    .arg(exitCode)
                    .arg(QString::fromUtf8(stderrText))
                    .toUtf8());
    }

    // Must stay the first member: configPath is built from it, and config from configPath, in
    // order of declaration.
    QTemporaryDir dir;
    QString configPath = dir.path() + QStringLiteral("/standin-config.json");
    ScopedEnv path{"PATH", QByteArray(MACOS_STANDINS_DIR) + ':' + qgetenv("PATH")};
    // Names a file that does not exist until dittoFails() writes it; until then ditto works
    // normally.
    ScopedEnv config{"MACOS_STANDIN_CONFIG", configPath.toUtf8()};
};

TEST_F(DittoTest, ForkCopiesTheFolderAndRenamesTheSessionFile) {
    const QString master = makeSession(QStringLiteral("Master/Film"), QStringLiteral("Film"));
    QDir().mkpath(at("Out"));
    const auto forked =
        run(forkSessionCopy(master, QStringLiteral("Film"), QStringLiteral("Film_DX"), at("Out")));
    ASSERT_TRUE(forked) << forked.error().toStdString();
    // The new name is used twice, for the folder and for the session file: parent "Out" and name
    // "Film_DX" give Out/Film_DX/Film_DX.ptx.
    EXPECT_EQ(forked.value(), at("Out/Film_DX/Film_DX.ptx"));
    EXPECT_TRUE(QFileInfo(forked.value()).isFile());
    // Shows that the copied session file was renamed and not duplicated.
    EXPECT_FALSE(QFileInfo::exists(at("Out/Film_DX/Film.ptx")));
    EXPECT_TRUE(QFileInfo(at("Out/Film_DX/Audio Files/Dia_01.wav")).isFile());
    EXPECT_TRUE(QFileInfo(master + "/Film.ptx").isFile()); // the master stays whole

    // The same name in another folder needs no rename.
    const auto same =
        run(forkSessionCopy(master, QStringLiteral("Film"), QStringLiteral("Film"), at("Out")));
    ASSERT_TRUE(same) << same.error().toStdString();
    EXPECT_EQ(same.value(), at("Out/Film/Film.ptx"));
}

TEST_F(DittoTest, ForkFailuresSayWhy) {
    const QString master = makeSession(QStringLiteral("Master/Film"), QStringLiteral("Film"));
    QDir().mkpath(at("Out/Taken"));
    struct Case {
        QString newName;
        QString parent;
        QString error;
    };
    // Each case is refused for its target alone. "Film" under Master resolves to the master folder
    // itself, "Taken" was created above, "../Escape" would climb out of the parent, and an empty
    // name would leave the parent as the target.
    const std::vector<Case> cases{
        {"Film", at("Master"), "fork target equals the master folder"},
        {"Taken", at("Out"), "\"" + at("Out/Taken") + "\" already exists"},
        {"../Escape", at("Out"), "not a usable session name: \"../Escape\""},
        {"", at("Out"), "not a usable session name: \"\""},
    };
    for (const Case& c : cases) {
        const auto forked =
            run(forkSessionCopy(master, QStringLiteral("Film"), c.newName, c.parent));
        ASSERT_FALSE(forked) << c.newName.toStdString();
        EXPECT_EQ(forked.error(), c.error);
    }
    // Out/../Escape resolves to this path, so nothing may have been written there.
    EXPECT_FALSE(QFileInfo::exists(at("Escape")));

    // A master whose session file has another name: copied, then refused; the copy stays.
    const QString odd = makeSession(QStringLiteral("Master/Odd"), QStringLiteral("Renamed"));
    const auto noPtx =
        run(forkSessionCopy(odd, QStringLiteral("Odd"), QStringLiteral("Odd_MX"), at("Out")));
    ASSERT_FALSE(noPtx);
    // The message names the file that was looked for, from the old name "Odd", not the one found
    // in the folder.
    EXPECT_EQ(noPtx.error(), "copied session has no Odd.ptx");
    EXPECT_TRUE(QFileInfo(at("Out/Odd_MX/Renamed.ptx")).isFile());

    // ditto's own failure, with its standard error unchanged.
    dittoFails(3, "ditto: No space left on device\\n");
    // "Full" is a fresh, usable name, so the call gets past the checks on the target and reaches
    // ditto.
    const auto full =
        run(forkSessionCopy(master, QStringLiteral("Film"), QStringLiteral("Full"), at("Out")));
    ASSERT_FALSE(full);
    // The trailing newline is expected here, whereas the archive's error text is trimmed.
    EXPECT_EQ(full.error(), "ditto failed (3): ditto: No space left on device\n");
}

TEST_F(DittoTest, WithoutDittoTheOperationsFailClearly) {
    const QString master = makeSession(QStringLiteral("Master/Film"), QStringLiteral("Film"));
    QDir().mkpath(at("Out"));
    ScopedEnv noDitto("PATH", at("empty").toUtf8());
    const auto forked =
        run(forkSessionCopy(master, QStringLiteral("Film"), QStringLiteral("Film_DX"), at("Out")));
    ASSERT_FALSE(forked);
    EXPECT_EQ(forked.error(), "ditto failed (-1): The command \"ditto\" was not found");

    // A lambda coroutine reads its captures through the closure, not through its own frame, so the
    // closure must live until the task is done. run() completes the task while this local is still
    // in scope.
    const OpenSessionPath session = [&]() -> QCoro::Task<Result<QString>> {
        co_return master + QStringLiteral("/Film.ptx");
    };
    const auto zipped = run(exportSessionZip(at("Out"), session));
    ASSERT_FALSE(zipped);
    EXPECT_EQ(zipped.error(), "zip failed (-1): The command \"ditto\" was not found");
}

// The names of the entries of a ZIP file.
std::vector<std::string> zipEntries(const QString& path) {
    // When the archive cannot be opened, the message is returned as the only entry, so the
    // caller's comparison fails and prints the path.
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {"cannot open " + path.toStdString()};
    std::vector<std::string> names;
    // libzip counts entries as signed and indexes them as unsigned, hence the cast. The names
    // belong to the archive, so they are copied into strings before it is discarded.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    // Closes the archive without writing anything back.
    zip_discard(archive);
    // Sorted so that expectations do not depend on the order in which the entries were stored.
    std::sort(names.begin(), names.end());
    return names;
}

// Includes hidden files, so a leftover temporary file with a leading dot would show up too.
// Subfolders are neither listed nor entered.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_F(DittoTest, TheArchiveHoldsTheSessionFolderUnderAFreeName) {
    const QString session =
        makeSession(QStringLiteral("Sessions/Reel 1"), QStringLiteral("Reel 1"));
    QDir().mkpath(at("Export"));
    const OpenSessionPath open = [&]() -> QCoro::Task<Result<QString>> {
        co_return session + QStringLiteral("/Reel 1.ptx");
    };
    const auto first = run(exportSessionZip(at("Export"), open));
    ASSERT_TRUE(first) << first.error().toStdString();
    EXPECT_EQ(first.value(), at("Export/Reel 1.zip"));
    // The entries start with the session folder itself, so unpacking yields one folder and not
    // loose files.
    EXPECT_EQ(zipEntries(first.value()),
              (std::vector<std::string>{"Reel 1/", "Reel 1/Audio Files/",
                                        "Reel 1/Audio Files/Dia_01.wav", "Reel 1/Reel 1.ptx"}));

    // The trailing slash must not end up doubled in the result, and the name already taken leads
    // to "Reel 1 (2).zip" instead of an overwrite.
    const auto second = run(exportSessionZip(at("Export") + u'/', open));
    ASSERT_TRUE(second) << second.error().toStdString();
    EXPECT_EQ(second.value(), at("Export/Reel 1 (2).zip"));
    // The numbered file is listed first because a space sorts before a dot.
    EXPECT_EQ(filesIn(at("Export")), (QStringList{"Reel 1 (2).zip", "Reel 1.zip"}));

    // A failed zip leaves nothing behind under any name.
    dittoFails(2, "  ditto: cannot write  \\n");
    const auto failed = run(exportSessionZip(at("Export"), open));
    ASSERT_FALSE(failed);
    // Spaces and the newline around ditto's message are gone: "  ditto: cannot write  \n" becomes
    // "ditto: cannot write".
    EXPECT_EQ(failed.error(), "zip failed (2): ditto: cannot write");
    EXPECT_EQ(filesIn(at("Export")), (QStringList{"Reel 1 (2).zip", "Reel 1.zip"}));
}

TEST_F(DittoTest, TheArchiveRefusesWhatItCannotDo) {
    const QString session = makeSession(QStringLiteral("Sessions/Reel"), QStringLiteral("Reel"));
    QDir().mkpath(at("Export"));
    // A link outside the session folder that leads into it: comparing the paths as text would miss
    // this, so the check has to resolve links.
    fs::create_directory_symlink(at("Sessions/Reel/Audio Files").toStdString(),
                                 at("Linked export").toStdString());
    // Captures the answer by value, because the returned function is called after this lambda's
    // parameter is gone.
    const auto sessionAt = [](Result<QString> answer) -> OpenSessionPath {
        return [answer]() -> QCoro::Task<Result<QString>> { co_return answer; };
    };
    const OpenSessionPath reel = sessionAt(session + QStringLiteral("/Reel.ptx"));
    struct Case {
        QString exportFolder;
        OpenSessionPath open;
        QString error;
    };
    const QString inside = QStringLiteral("Export folder cannot be inside the session folder");
    // The first three cases vary the session's answer: an error passes through unchanged, an empty
    // path counts as unresolved, and Gone/Gone.ptx is reported by its folder. The rest vary the
    // export folder: a missing one, then the session folder reached directly, through a subfolder,
    // through ".." and through the link.
    const std::vector<Case> cases{
        {at("Export"), sessionAt(Error{"Pro Tools is not ready: no answer"}),
         "Pro Tools is not ready: no answer"},
        {at("Export"), sessionAt(QString()), "Could not resolve the open session path"},
        {at("Export"), sessionAt(at("Gone/Gone.ptx")), "Session folder not found: " + at("Gone")},
        {at("Nowhere"), reel, "Export folder not found: " + at("Nowhere")},
        {session, reel, inside},
        {session + "/Audio Files", reel, inside},
        {at("Export/../Sessions/Reel/Audio Files"), reel, inside},
        {at("Linked export"), reel, inside},
    };
    for (const Case& c : cases) {
        const auto zipped = run(exportSessionZip(c.exportFolder, c.open));
        ASSERT_FALSE(zipped) << c.exportFolder.toStdString();
        EXPECT_EQ(zipped.error(), c.error);
    }
    EXPECT_TRUE(filesIn(session).contains("Reel.ptx"));
    // Only Reel.ptx counts, as Audio Files is a folder; a stray archive would make it two.
    EXPECT_EQ(filesIn(session).size(), 1);
    EXPECT_TRUE(filesIn(at("Export")).isEmpty());
}

// The media wait in virtual time: each pause moves the clock and may change the folder first.
class MediaWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(media());
    }
    QString media() const { return dir.path() + QStringLiteral("/Session/Audio Files"); }
    // Opening for writing truncates, so the file ends up with exactly this many bytes whatever it
    // held before.
    void writeMedia(const QString& name, int bytes) const {
        QFile f(media() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'a'));
    }
    // Both functions work on the fixture's members, so a test can read the pauses afterwards. The
    // pause counts from 1, runs onPause before it returns, and never suspends.
    MediaWaitClock clock() {
        return {[this] { return std::chrono::steady_clock::time_point(elapsed); },
                [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
                    elapsed += wait;
                    ++pauses;
                    // Tests that leave the folder alone set no hook, and calling an empty
                    // std::function would throw.
                    if (onPause)
                        onPause(pauses);
                    co_return;
                }};
    }
    // With a folder given, open may stay empty; with nullopt the folder has to come from the path
    // that open answers.
    void wait(std::optional<QString> folder, OpenSessionPath open = {},
              AudioMediaOption option = AudioMediaOption::copyFromSource) {
        SessionData data;
        data.audioMediaOption = option;
        QCoro::waitFor(waitForSessionMediaStable(
            data, [this](const QString& line) { logLines.append(line); }, std::move(folder),
            std::move(open), clock()));
    }
    QString session() const { return dir.path() + QStringLiteral("/Session"); }

    QTemporaryDir dir;
    std::chrono::milliseconds elapsed{0};
    int pauses = 0;
    std::function<void(int)> onPause;
    QStringList logLines;
};

TEST_F(MediaWait, StopsAfterEqualSamplesOrGivesUp) {
    struct Case {
        const char* what;
        int initialBytes;  // 0: no file at the start
        int growingPauses; // pauses after which a file still grows
        int expectedPauses;
        QString line;
    };
    // Each pause is one second here. A settled file needs three unchanged samples after the first,
    // while an empty folder is watched for eight seconds. The growing file reaches 105 bytes at
    // pause 5 and is then unchanged at 6, 7 and 8, so it ends at 8. Growth for 1000 pauses
    // outlasts the 180 s limit.
    const std::vector<Case> cases{
        {"an empty folder", 0, 0, 8, "media stable: 0 file(s), 0 bytes in 8s"},
        {"a settled file", 100, 0, 3, "media stable: 1 file(s), 100 bytes in 3s"},
        {"a file written for 5 s", 100, 5, 8, "media stable: 1 file(s), 105 bytes in 8s"},
        {"a file that never settles", 100, 1000, 180,
         "media-stability wait timed out after 180s — proceeding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so the previous file has to go, or "an empty folder" would
        // not hold for a case without one.
        QFile::remove(media() + QStringLiteral("/Dia.wav"));
        if (c.initialBytes)
            writeMedia(QStringLiteral("Dia.wav"), c.initialBytes);
        elapsed = 0ms;
        pauses = 0;
        logLines.clear();
        // Rewrites the file one byte longer at each pause up to the limit: 101 bytes at pause 1,
        // 105 at pause 5.
        onPause = [&](int n) {
            if (n <= c.growingPauses)
                writeMedia(QStringLiteral("Dia.wav"), c.initialBytes + n);
        };
        wait(session());
        EXPECT_EQ(pauses, c.expectedPauses);
        EXPECT_EQ(logLines, QStringList{c.line});
    }
}

TEST_F(MediaWait, FindsTheFolderOfTheOpenSessionOrDoesNotWait) {
    writeMedia(QStringLiteral("Dia.wav"), 10);
    const auto answering = [](Result<QString> answer) -> OpenSessionPath {
        return [answer]() -> QCoro::Task<Result<QString>> { co_return answer; };
    };
    // The answer has spaces and a newline around it, which must be trimmed before the session
    // folder is taken from the path.
    wait(std::nullopt, answering("  " + session() + "/Session.ptx \n"));
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(logLines, QStringList{"media stable: 1 file(s), 10 bytes in 3s"});

    struct Case {
        const char* what;
        std::optional<QString> folder;
        OpenSessionPath open;
        AudioMediaOption media;
    };
    // The first case has a folder with media in it, so only the link option can prevent the wait.
    // In the others no folder can be found: the answer is blank after trimming, or an error.
    const std::vector<Case> noWait{
        {"media linked to their source", session(), {}, AudioMediaOption::linkToSource},
        {"no open session", std::nullopt, answering(QStringLiteral("  ")),
         AudioMediaOption::copyFromSource},
        {"Pro Tools not answering", std::nullopt, answering(Error{"Pro Tools is not ready: down"}),
         AudioMediaOption::copyFromSource},
    };
    for (const Case& c : noWait) {
        SCOPED_TRACE(c.what);
        pauses = 0;
        logLines.clear();
        wait(c.folder, c.open, c.media);
        EXPECT_EQ(pauses, 0);
        // Skipping the wait is silent, even when the session query fails.
        EXPECT_TRUE(logLines.isEmpty());
    }
}

} // namespace
} // namespace mirelo
