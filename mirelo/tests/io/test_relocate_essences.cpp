/*
 * Checks that extracted audio files are moved into an entry folder and that the paths in the
 * description follow them. Most tests give relocateExtractedEssences the callbacks of a FakeFiles,
 * whose set of paths plays the part of the disk and must be filled before the call. Small helpers
 * build a description of one track and read a path back from the result by clip index. The last
 * two tests use real temporary folders through relocateExtractedEssencesOnDisk and pass their own
 * root in place of the usual extraction folder.
 */
#include "io/relocate_essences.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

// File operations over a set of existing paths that records the moves; moves of the paths in
// `failing` fail.
struct FakeFiles {
    QSet<QString> files;
    QSet<QString> failing;
    QList<std::pair<QString, QString>> moves;

    // The callbacks keep a pointer to this object, so it must outlive them; moves made through
    // them show up in files and moves.
    EssenceFileOps ops() {
        EssenceFileOps ops;
        ops.exists = [this](const QString& path) { return files.contains(path); };
        // An empty result means success, a text is the reason for the failure. A refused move
        // returns before files and moves are touched. A completed one also frees the old path and
        // takes the new one, so later exists calls see both changes.
        ops.move = [this](const QString& from, const QString& to) -> std::optional<QString> {
            if (failing.contains(from))
                return QStringLiteral("disk full");
            moves.append({from, to});
            files.remove(from);
            files.insert(to);
            return std::nullopt;
        };
        return ops;
    }
};

Json clipWith(const char* key, const std::string& path) {
    return Json{{key, path}};
}

Json description(const Json& clips) {
    return Json{{"tracks", Json::array({Json{{"clips", clips}}})}};
}

// Reads from the first track only. The const operator[] adds no missing key, so the clip and the
// key must be there.
std::string pathOf(const Json& relocated, std::size_t clip, const char* key) {
    return relocated["tracks"][0]["clips"][clip][key].get<std::string>();
}

TEST(RelocateExtractedEssences, MovesOnlyExtractedFilesThatExist) {
    struct Case {
        const char* what;
        std::string path;
        std::string relocated;
    };
    // A path moves only if it lies below the folder by whole path parts, does not leave it through
    // .. and exists. Apart from the empty and the absent one, each path is in files below, so it
    // is the place, not a missing file, that keeps the others where they are.
    const Case cases[] = {
        {"inside the service folder", "/tmp/aaf_extract/run_1/a.wav", "/e/a.wav"},
        {"a sibling folder with a longer name", "/tmp/aaf_extract_multi/a.wav",
         "/tmp/aaf_extract_multi/a.wav"},
        {"the service folder itself", "/tmp/aaf_extract", "/tmp/aaf_extract"},
        {"out through ..", "/tmp/aaf_extract/../etc/a.wav", "/tmp/aaf_extract/../etc/a.wav"},
        {"elsewhere", "/media/a.wav", "/media/a.wav"},
        {"empty", "", ""},
        {"absent", "/tmp/aaf_extract/run_1/gone.wav", "/tmp/aaf_extract/run_1/gone.wav"},
    };
    for (const Case& c : cases) {
        FakeFiles files;
        files.files = {"/tmp/aaf_extract/run_1/a.wav", "/tmp/aaf_extract/../etc/a.wav",
                       "/tmp/aaf_extract_multi/a.wav", "/media/a.wav", "/tmp/aaf_extract"};
        const Json relocated = relocateExtractedEssences(
            description(Json::array({clipWith("file_path", c.path)})), "/e", files.ops(), {});
        EXPECT_EQ(pathOf(relocated, 0, "file_path"), c.relocated) << c.what;
    }
}

TEST(RelocateExtractedEssences, RewritesEveryPathFieldAndCopiesTheDescription) {
    FakeFiles files;
    files.files = {"/tmp/aaf_extract/r/a.wav"};
    const std::string a = "/tmp/aaf_extract/r/a.wav";
    // The same file stands under each known field, and also under other_path and name, which must
    // keep their text.
    Json clip = {{"extracted_essence_path", a},
                 {"extracted_wav_path", a},
                 {"file_path", a},
                 {"essence_path", a},
                 {"source_path", a},
                 {"audio_file_path", a},
                 {"other_path", a},
                 {"original_media_paths", Json::array({a, 3, "/x"})},
                 {"pro_tools_import", {{"source_file_path", a}, {"file_path", a}, {"name", a}}}};
    // A track or clip that is not an object is passed through in its place, so the indexes of its
    // neighbours do not shift.
    const Json input = {
        {"tracks", Json::array({"not a track", Json{{"clips", Json::array({clip, 7})}}})}};
    const Json relocated = relocateExtractedEssences(input, "/e", files.ops(), {});

    const Json& out = relocated["tracks"][1]["clips"][0];
    for (const char* key : {"extracted_essence_path", "extracted_wav_path", "file_path",
                            "essence_path", "source_path", "audio_file_path"})
        EXPECT_EQ(out[key], "/e/a.wav") << key;
    EXPECT_EQ(out["other_path"], a);
    EXPECT_EQ(out["original_media_paths"], Json::array({"/e/a.wav", 3, "/x"}));
    EXPECT_EQ(out["pro_tools_import"]["source_file_path"], "/e/a.wav");
    EXPECT_EQ(out["pro_tools_import"]["file_path"], "/e/a.wav");
    EXPECT_EQ(out["pro_tools_import"]["name"], a);
    EXPECT_EQ(relocated["tracks"][0], "not a track");
    EXPECT_EQ(relocated["tracks"][1]["clips"][1], 7);
    EXPECT_EQ(input["tracks"][1]["clips"][0]["file_path"], a); // the input is not changed
    EXPECT_EQ(files.moves.size(), 1); // one file, moved once for all its mentions
}

TEST(RelocateExtractedEssences, FilesOfOneBaseNameGetNamesOfTheirOwn) {
    FakeFiles files;
    files.files = {"/tmp/aaf_extract/r/one/take.wav", "/tmp/aaf_extract/r/two/take.wav",
                   "/tmp/aaf_extract/r/three/take.wav", "/e/take_2.wav"};
    // The first file takes the free take.wav. For the second, take.wav and take_2.wav are taken,
    // so it becomes take_3.wav, and the third becomes take_4.wav. The last clip names the first
    // file again and shares its new path instead of getting a number.
    const Json relocated = relocateExtractedEssences(
        description(Json::array({clipWith("file_path", "/tmp/aaf_extract/r/one/take.wav"),
                                 clipWith("file_path", "/tmp/aaf_extract/r/two/take.wav"),
                                 clipWith("file_path", "/tmp/aaf_extract/r/three/take.wav"),
                                 clipWith("file_path", "/tmp/aaf_extract/r/one/take.wav")})),
        "/e", files.ops(), {});
    EXPECT_EQ(pathOf(relocated, 0, "file_path"), "/e/take.wav");
    EXPECT_EQ(pathOf(relocated, 1, "file_path"), "/e/take_3.wav"); // take_2.wav was there
    EXPECT_EQ(pathOf(relocated, 2, "file_path"), "/e/take_4.wav");
    EXPECT_EQ(pathOf(relocated, 3, "file_path"), "/e/take.wav");
}

TEST(RelocateExtractedEssences, AFailedMoveKeepsThePathAndSaysSo) {
    FakeFiles files;
    files.files = {"/tmp/aaf_extract/r/a.wav"};
    files.failing = files.files;
    QStringList printed;
    const Json relocated = relocateExtractedEssences(
        description(Json::array({clipWith("file_path", "/tmp/aaf_extract/r/a.wav")})), "/e",
        files.ops(), [&](const QString& line) { printed.append(line); });
    EXPECT_EQ(pathOf(relocated, 0, "file_path"), "/tmp/aaf_extract/r/a.wav");
    EXPECT_EQ(printed, QStringList({"[multi-aaf] relocate failed for /tmp/aaf_extract/r/a.wav → "
                                    "/e/a.wav: disk full — keeping original"}));
}

TEST(RelocateExtractedEssencesOnDisk, TwoFilesOfOneNameKeepTheirOwnAudio) {
    QTemporaryDir root;
    QTemporaryDir target;
    const QString first = root.filePath("run_1/a/take.wav");
    const QString second = root.filePath("run_1/b/take.wav");
    ASSERT_TRUE(writeFile(first, "first") && writeFile(second, "second"));
    const QString entry = target.filePath("entry_0");
    const Json relocated = relocateExtractedEssencesOnDisk(
        description(Json::array({clipWith("file_path", first.toStdString()),
                                 clipWith("file_path", second.toStdString())})),
        entry, {}, root.path());
    const QString movedFirst = QString::fromStdString(pathOf(relocated, 0, "file_path"));
    const QString movedSecond = QString::fromStdString(pathOf(relocated, 1, "file_path"));
    EXPECT_EQ(QFileInfo(movedFirst).path(), entry);
    EXPECT_NE(movedFirst, movedSecond);
    // The contents show that neither move overwrote the other, although both files land directly
    // in entry, without their a and b folders.
    EXPECT_EQ(readFile(movedFirst), "first");
    EXPECT_EQ(readFile(movedSecond), "second");
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST(RelocateExtractedEssencesOnDisk, AnEntryFolderThatCannotBeMadeLeavesTheDescription) {
    QTemporaryDir root;
    const QString file = root.filePath("run_1/a.wav");
    // A plain file in the parent's place makes blocker/entry_0 impossible to create, whoever runs
    // the test.
    ASSERT_TRUE(writeFile(file, "x") && writeFile(root.filePath("blocker"), "not a folder"));
    const Json input = description(Json::array({clipWith("file_path", file.toStdString())}));
    QStringList printed;
    const Json relocated = relocateExtractedEssencesOnDisk(
        input, root.filePath("blocker/entry_0"), [&](const QString& line) { printed.append(line); },
        root.path());
    EXPECT_EQ(relocated, input);
    // The failure is reported once for the folder, with no further line for the file. Only the
    // ends of the line are compared because the folder's path is temporary.
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith("[multi-aaf] could not create ")) << printed[0].toStdString();
    EXPECT_TRUE(printed[0].endsWith(" — skipping relocation"));
    EXPECT_TRUE(QFileInfo::exists(file));
}

} // namespace
} // namespace mirelo
