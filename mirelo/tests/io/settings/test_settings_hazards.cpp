// The settings files under what an unlucky user's machine does to them: a disk that fills up
// during a write, a FIFO or a device in a file's place, and files a newer version wrote.

#include "core/model/import_settings_json.h"
#include "core/model/session_data.h"
#include "full_disk.h"
#include "io/file_io.h"
#include "io/settings/category_settings_notifier.h"
#include "io/settings/export_setup_notifier.h"
#include "io/settings/import_settings_notifier.h"
#include "io/settings/session_data_notifier.h"
#include "io/settings/settings_file.h"
#include "io/settings/settings_presets_notifier.h"
#include "io/settings/settings_transfer.h"
#include "io/settings/template_tracks_notifier.h"
#include "settings_test_support.h"

#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {
namespace {

using testing_support::CaseLabel;
using testing_support::PrintTo;

// Answers every save dialog with one path.
class SavePathDialogs : public FileDialogs {
public:
    explicit SavePathDialogs(QString path) : path_(std::move(path)) {}
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return path_;
    }
    std::optional<QString> openFile(const QString&, const QString&) override { return path_; }

private:
    QString path_;
};

// Ends the process when a step waits far longer than any read of a small file can, so that
// a hang fails the test instead of holding the run.
class Watchdog {
public:
    Watchdog() { ::alarm(60); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { ::alarm(0); }
};

std::vector<TemplateTrack> manyTemplateTracks() {
    std::vector<TemplateTrack> tracks;
    for (int i = 0; i < 40; ++i)
        tracks.push_back({QStringLiteral("Template track %1").arg(i), QStringLiteral("#102030")});
    return tracks;
}

// ---------------------------------------------------------------------------------------------
// A disk that fills up during a write

class SettingsFolder : public testing_support::SupportFolderTest {
public:
    using testing_support::SupportFolderTest::loaded;
    using testing_support::SupportFolderTest::path;
    using testing_support::SupportFolderTest::read;
    using testing_support::SupportFolderTest::recorder;
    using testing_support::SupportFolderTest::settle;
    using testing_support::SupportFolderTest::write;
    QStringList& lines() { return printed; }
    const QString& folder() const { return support; }
};

struct WriterCase {
    const char* label;
    const char* file;    // the file the writer replaces
    QByteArray original; // what the file holds before
    // Readies the writer on the folder (before the disk fills) and returns the write; the
    // write tells whether it reported its failure.
    std::function<std::function<bool()>(SettingsFolder&)> prepare;
};

template <class N, class Act> auto onLoaded(Act act) {
    return [act](SettingsFolder& folder) -> std::function<bool()> {
        std::shared_ptr<N> notifier = folder.loaded<N>();
        return [notifier, act] { return !act(*notifier).ok(); };
    };
}

std::vector<WriterCase> writerCases() {
    return {
        {"ImportSettings", ImportSettingsNotifier::fileName,
         compactJson(importSettingsFileJson(ImportSettings{})),
         onLoaded<ImportSettingsNotifier>([](ImportSettingsNotifier& n) {
             return n.update(ImportSettings{}.copyWith({.createBackup = true}), "Film");
         })},
        {"Presets", SettingsPresetsNotifier::fileName, "[]",
         onLoaded<SettingsPresetsNotifier>([](SettingsPresetsNotifier& n) {
             return n.savePreset("Film", ImportSettings{}, std::nullopt);
         })},
        {"SessionData", SessionDataNotifier::fileName,
         compactJson(sessionDataFileJson(SessionData{})),
         onLoaded<SessionDataNotifier>([](SessionDataNotifier& n) { return n.setHandleSize(5); })},
        {"TemplateTracks", TemplateTracksNotifier::fileName, "[]",
         onLoaded<TemplateTracksNotifier>(
             [](TemplateTracksNotifier& n) { return n.setTracks(manyTemplateTracks()); })},
        {"ExportCategories", ExportSetupNotifier::categoriesFileName, "[]",
         onLoaded<ExportSetupNotifier>([](ExportSetupNotifier& n) {
             std::vector<ExportCategory> categories;
             for (int i = 0; i < 20; ++i)
                 categories.push_back(ExportCategory::create(QStringLiteral("Category %1").arg(i)));
             return n.setAllCategories(std::move(categories));
         })},
        {"SettingsExport", "Film.mirel", "earlier export",
         [](SettingsFolder& folder) -> std::function<bool()> {
             const QString target = folder.path(QStringLiteral("Film.mirel"));
             return [target] {
                 SavePathDialogs dialogs(target);
                 return !exportSettingsFile(dialogs, ImportSettings{}, {}).ok();
             };
         }},
        // The copy of a damaged file that must be kept before it is replaced.
        {"BackupOfADamagedFile", ImportSettingsNotifier::fileName,
         QByteArray("{damaged ") + QByteArray(2000, 'x'),
         [](SettingsFolder& folder) -> std::function<bool()> {
             return [&folder] {
                 auto notifier = folder.loaded<ImportSettingsNotifier>();
                 return folder.lines().join('\n').contains(QStringLiteral("not replacing"));
             };
         }},
    };
}

enum class Disk { fileSizeLimit, fullTmpfs };

struct FullDiskCase {
    WriterCase writer;
    Disk disk;
    std::string label;
};

std::vector<FullDiskCase> fullDiskCases() {
    std::vector<FullDiskCase> cases;
    for (const Disk disk : {Disk::fileSizeLimit, Disk::fullTmpfs}) {
        for (const WriterCase& writer : writerCases())
            cases.push_back({writer, disk,
                             std::string(writer.label) +
                                 (disk == Disk::fileSizeLimit ? "_FileSizeLimit" : "_FullTmpfs")});
    }
    return cases;
}

class FullDisk : public SettingsFolder, public ::testing::WithParamInterface<FullDiskCase> {};

// The writer reports the failure, and the folder holds exactly what it held before: the
// user's file whole, no backup cut short, no temporary left behind.
TEST_P(FullDisk, LeavesTheFileAsItWasAndReportsTheFailure) {
    const FullDiskCase& c = GetParam();
    std::optional<testing_support::SmallTmpfs> tmpfs;
    if (c.disk == Disk::fullTmpfs) {
        tmpfs.emplace(support);
        if (!tmpfs->mounted())
            GTEST_SKIP() << tmpfs->why().toStdString();
    }
    const QString file = QLatin1String(c.writer.file);
    write(file, c.writer.original);
    const QStringList before = QDir(support).entryList(QDir::Files | QDir::Hidden);
    const std::function<bool()> act = c.writer.prepare(*this);

    bool reported = false;
    if (c.disk == Disk::fullTmpfs) {
        ASSERT_TRUE(tmpfs->fill());
        reported = act();
    } else {
        // Enough for a few lines, far less than any of the files.
        testing_support::FileSizeLimit limit(256);
        reported = act();
    }

    EXPECT_TRUE(reported) << printed.join('\n').toStdString();
    EXPECT_EQ(read(file), c.writer.original);
    EXPECT_FALSE(exists(file + QStringLiteral(".bak")));
    QStringList after = QDir(support).entryList(QDir::Files | QDir::Hidden);
    after.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, FullDisk, ::testing::ValuesIn(fullDiskCases()), CaseLabel());

// The helper every writer uses: a write that fits replaces the file whole, keeping its
// permissions, and a link is written through to its file.
TEST_F(SettingsFolder, AWriteThatFitsReplacesTheFileThroughItsLink) {
    const QString file = path(QStringLiteral("real.json"));
    const QString link = path(QStringLiteral("link.json"));
    write(QStringLiteral("real.json"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(writeFileAtomically(link, "new content").ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read(QStringLiteral("real.json")), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(support).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// The temporary file goes beside the target whatever its folder and name hold.
TEST_F(SettingsFolder, AFolderAndANameHoldingPlaceholdersAreWrittenAsNamed) {
    const QString folder = path(QStringLiteral("Mix %1 %2"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto written = writeFileAtomically(folder + QStringLiteral("/take %1.json"), "content");
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"take %1.json"});
}

// ---------------------------------------------------------------------------------------------
// What is not a regular file in a settings file's place

struct NotAFileCase {
    const char* label;
    const char* file;
    // Loads the folder's notifier and tells whether it holds its built-in value.
    std::function<bool(SettingsFolder&)> loadsDefaults;
    bool keptAside; // the notifier replaces the file on load, keeping it as "<name>.bak"
};

template <class N, class T> std::function<bool(SettingsFolder&)> defaultsOf(T defaults) {
    return [defaults](SettingsFolder& folder) { return folder.loaded<N>()->value() == defaults; };
}

std::vector<NotAFileCase> notAFileCases() {
    return {
        {"ImportSettings", ImportSettingsNotifier::fileName,
         defaultsOf<ImportSettingsNotifier>(ImportSettings{}), true},
        {"SessionData", SessionDataNotifier::fileName,
         defaultsOf<SessionDataNotifier>(SessionData{}), true},
        {"CategorySettings", CategorySettingsNotifier::fileName,
         defaultsOf<CategorySettingsNotifier>(CategorySettings::defaults()), true},
        {"Presets", SettingsPresetsNotifier::fileName,
         [](SettingsFolder& folder) {
             return folder.loaded<SettingsPresetsNotifier>()->value().empty();
         },
         false},
        {"TemplateTracks", TemplateTracksNotifier::fileName,
         defaultsOf<TemplateTracksNotifier>(std::optional<std::vector<TemplateTrack>>()), false},
    };
}

class NotAFile : public SettingsFolder, public ::testing::WithParamInterface<NotAFileCase> {};

// A FIFO is never opened for a blocking read: the file counts as unreadable, the defaults
// hold, and a notifier that replaces the file keeps the FIFO aside first.
TEST_P(NotAFile, AFifoIsUnreadableAndNeverWaitedOn) {
    const NotAFileCase& c = GetParam();
    const QString file = path(QLatin1String(c.file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    Watchdog watchdog;
    EXPECT_TRUE(c.loadsDefaults(*this));
    EXPECT_TRUE(printed.join('\n').contains(QStringLiteral("not a regular file")))
        << printed.join('\n').toStdString();
    const QFileInfo backup(file + QStringLiteral(".bak"));
    EXPECT_EQ(backup.exists(), c.keptAside);
    if (c.keptAside) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(backup.filePath()).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

INSTANTIATE_TEST_SUITE_P(EverySettingsFile, NotAFile, ::testing::ValuesIn(notAFileCases()),
                         CaseLabel());

TEST_F(SettingsFolder, OnlyRegularFilesAreRead) {
    const QString fifo = path(QStringLiteral("fifo.mirel"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(support).mkdir(QStringLiteral("folder.json")));
    Watchdog watchdog;
    for (const QString& notAFile :
         {fifo, path(QStringLiteral("folder.json")), QStringLiteral("/dev/null")}) {
        const auto content = readSettingsFile(notAFile);
        ASSERT_FALSE(content.ok()) << notAFile.toStdString();
        EXPECT_TRUE(content.error().contains(QStringLiteral("not a regular file")))
            << content.error().toStdString();
    }
    SavePathDialogs dialogs(fifo);
    const auto imported = importSettingsFile(dialogs);
    ASSERT_FALSE(imported.ok());
    EXPECT_TRUE(imported.error().contains(QStringLiteral("not a regular file")));
}

// ---------------------------------------------------------------------------------------------
// Keys a newer version wrote

struct UnknownKeysCase {
    const char* label;
    const char* file;
    Json known; // what this version writes
    // Loads the folder's notifier and changes one value through it.
    std::function<void(SettingsFolder&)> change;
    const char* changedKey;
};

std::vector<UnknownKeysCase> unknownKeysCases() {
    return {
        {"ImportSettings", ImportSettingsNotifier::fileName,
         importSettingsFileJson(ImportSettings{}),
         [](SettingsFolder& folder) {
             ASSERT_TRUE(folder.loaded<ImportSettingsNotifier>()
                             ->update(ImportSettings{}.copyWith({.createBackup = true}), "Film")
                             .ok());
         },
         "createBackup"},
        {"SessionData", SessionDataNotifier::fileName, sessionDataFileJson(SessionData{}),
         [](SettingsFolder& folder) {
             ASSERT_TRUE(folder.loaded<SessionDataNotifier>()->setHandleSize(5).ok());
         },
         "handleSize"},
    };
}

class UnknownKeys : public SettingsFolder, public ::testing::WithParamInterface<UnknownKeysCase> {};

TEST_P(UnknownKeys, AreWrittenBackUnchanged) {
    const UnknownKeysCase& c = GetParam();
    Json file = c.known;
    const Json future = Json::parse(R"({"nested": {"list": [1, "two", null]}, "flag": true})");
    file["futureSection"] = future;
    file["futureName"] = "kept";
    write(QLatin1String(c.file), compactJson(file));

    c.change(*this);

    const Json written = readJson(QLatin1String(c.file));
    EXPECT_EQ(written["futureSection"], future);
    EXPECT_EQ(written["futureName"], "kept");
    EXPECT_NE(written[c.changedKey], c.known[c.changedKey]);
    EXPECT_FALSE(exists(QLatin1String(c.file) + QStringLiteral(".bak")));
}

INSTANTIATE_TEST_SUITE_P(MapFiles, UnknownKeys, ::testing::ValuesIn(unknownKeysCases()),
                         CaseLabel());

// A name this version leaves out to clear it is not taken for a newer version's key.
TEST_F(SettingsFolder, AClearedPresetNameStaysCleared) {
    Json file = importSettingsFileJson(ImportSettings{});
    file["activePresetName"] = "Film";
    file["futureName"] = "kept";
    write(ImportSettingsNotifier::fileName, compactJson(file));
    auto notifier = loaded<ImportSettingsNotifier>();
    ASSERT_EQ(notifier->activePresetName(), QStringLiteral("Film"));
    ASSERT_TRUE(notifier->setActivePresetName(std::nullopt).ok());
    const Json written = readJson(ImportSettingsNotifier::fileName);
    EXPECT_FALSE(written.contains("activePresetName"));
    EXPECT_EQ(written["futureName"], "kept");
}

} // namespace
} // namespace mirelo
