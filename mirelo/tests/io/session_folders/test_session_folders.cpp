// The file work on Pro Tools session folders: free names, archive names, whether a path lies in
// a folder, the media samples and the float-tag repair of WAV headers.
#include "io/session_folders/session_folders.h"
#include "test_support.h"
#include "wav_bytes.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

namespace mirelo {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Each test works in a temporary folder of its own that goes away with the fixture, and names its
// paths relative to it through at(). `log` appends to logLines, so a test can compare exactly what
// a call printed.
class SessionFolders : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test builds
    // paths on a folder that was not made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString& relative) const { return dir.path() + u'/' + relative; }
    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(at(relative))); }
    // Creates the parent folders first, so a test may name a file in a sub-folder that is not
    // there yet. The QFile closes at the end of the scope, which flushes the bytes before the code
    // under test opens the file. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    void writeFile(const QString& relative, const QByteArray& content) const {
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile f(at(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    // EXPECT is used because ASSERT needs a function returning void. A file that cannot be opened
    // is reported by name and then gives an empty array.
    QByteArray readFile(const QString& relative) const {
        QFile f(at(relative));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
        return f.readAll();
    }

    QTemporaryDir dir;
    QStringList logLines;
    PrintFn log = [this](const QString& line) { logLines.append(line); };
};

TEST_F(SessionFolders, FreeSessionNameCountsOnlyFolders) {
    struct Case {
        QStringList folders;
        QStringList files;
        QString expected;
    };
    // The first free number is taken, not the one after the highest: with folders "Reel" and "Reel
    // (3)" the answer is "Reel (2)", although a plain file has that name. The last row needs a
    // file system that tells upper from lower case.
    const std::vector<Case> cases{
        {{}, {}, "Reel"},
        {{}, {"Reel"}, "Reel"},
        {{"Reel"}, {}, "Reel (2)"},
        {{"Reel", "Reel (2)"}, {}, "Reel (3)"},
        {{"Reel", "Reel (3)"}, {"Reel (2)"}, "Reel (2)"},
        {{"reel"}, {}, "Reel"}, // names compare as the file system does
    };
    for (const Case& c : cases) {
        // A new parent for each row keeps the folders of one row from taking names in the next.
        QTemporaryDir parent;
        for (const auto& f : c.folders)
            ASSERT_TRUE(QDir(parent.path()).mkdir(f));
        for (const auto& f : c.files) {
            QFile file(parent.path() + u'/' + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const auto name = freeSessionName(parent.path(), QStringLiteral("Reel"));
        ASSERT_TRUE(name) << name.error().toStdString();
        EXPECT_EQ(name.value(), c.expected) << c.folders.join(u',').toStdString();
    }
}

TEST_F(SessionFolders, FreeSessionNameFailsWhenAllAreTakenOrTheFolderCannotBeTested) {
    makeFolder(QStringLiteral("Reel"));
    // With the bare "Reel" this makes 999 folders, so 999 must be the last number tried; a search
    // that went on to "Reel (1000)" would succeed and fail the test.
    for (int n = 2; n <= 999; ++n)
        makeFolder(QStringLiteral("Reel (%1)").arg(n));
    auto full = freeSessionName(dir.path(), QStringLiteral("Reel"));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), QStringLiteral("no free session name for \"Reel\" in ") + dir.path());

    // A name the file system refuses to look up is an error, not a free name.
    const auto tooLong = freeSessionName(dir.path(), QString(300, u'x'));
    // Common file systems allow 255 bytes in one name, so looking up 300 characters fails with
    // something other than "not found". Taking that failure for "free" would hand out a name that
    // no folder can have.
    EXPECT_FALSE(tooLong);
}

TEST_F(SessionFolders, UniqueZipPathNumbersFromTwo) {
    std::set<QString> present;
    // The set stands in for the disk. It is captured by reference, so each new assignment to
    // `present` changes what the next call sees.
    const auto exists = [&](const QString& p) { return present.contains(p); };
    // The folder comes with a trailing slash here and without one below; both must join to a
    // single slash.
    EXPECT_EQ(uniqueZipPath("/out/", "Reel", exists), "/out/Reel.zip");
    present = {"/out/Reel.zip"};
    EXPECT_EQ(uniqueZipPath("/out", "Reel", exists), "/out/Reel (2).zip");
    present = {"/out/Reel.zip", "/out/Reel (2).zip", "/out/Reel (3).zip"};
    EXPECT_EQ(uniqueZipPath("/out", "Reel", exists), "/out/Reel (4).zip");
}

// A name is the user's: a placeholder in it stays as it is when the number is added.
TEST_F(SessionFolders, NumberedNamesKeepPlaceholdersOfTheName) {
    makeFolder(QStringLiteral("Mix %1 %2"));
    // QString::arg fills the lowest marker it finds, also one that came in with an earlier
    // argument. Filling "%1 (%2)" in two steps would first give "Mix %1 %2 (%2)" and then put the
    // number into the user's "%1".
    const auto session = freeSessionName(dir.path(), QStringLiteral("Mix %1 %2"));
    ASSERT_TRUE(session) << session.error().toStdString();
    EXPECT_EQ(session.value(), QStringLiteral("Mix %1 %2 (2)"));

    const auto exists = [](const QString& p) { return p == "/out %1/Reel %2.zip"; };
    EXPECT_EQ(uniqueZipPath("/out %1", "Reel %2", exists),
              QStringLiteral("/out %1/Reel %2 (2).zip"));
}

TEST_F(SessionFolders, PathIsWithinComparesResolvedPaths) {
    makeFolder(QStringLiteral("Session/Audio Files"));
    makeFolder(QStringLiteral("Export"));
    // The two links cross the border of the session in opposite directions: "into-session" lies
    // outside and leads in, "to-export" lies inside and leads out. This overload throws when a
    // link cannot be made, which ends the test as failed.
    fs::create_directory_symlink(at("Session/Audio Files").toStdString(),
                                 at("into-session").toStdString());
    fs::create_directory_symlink(at("Export").toStdString(),
                                 at("Session/Audio Files/to-export").toStdString());
    const QString session = at(QStringLiteral("Session"));
    struct Case {
        QString path;
        QString folder;
        bool within;
    };
    // A folder lies within itself, and whole path components count, so "/a/bc" is not in "/a/b"
    // although the text begins alike. "Audio Files/../../Export" starts with the session's path
    // but climbs two levels and ends beside it. "into-session/new-export" does not exist, yet the
    // link in its existing part must still be followed.
    const std::vector<Case> cases{
        {"/a/b/c", "/a/b", true},
        {"/a/b", "/a/b/", true},
        {"/a/bc", "/a/b", false},
        {"/a", "/a/b", false},
        {"/a/B", "/a/b", false},
        {"/a/b/../c", "/a/b", false},
        {"/a/./b/c", "/a/b", true},
        {session + "/Audio Files/../../Export", session, false},
        {at("Export/../Session/Audio Files"), session, true},
        {at("into-session"), session, true},
        {at("into-session/new-export"), session, true},
        {session + "/Audio Files/to-export", session, false},
        {session, at("into-session/.."), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathIsWithin(c.path, c.folder), c.within)
            << c.path.toStdString() << " in " << c.folder.toStdString();
}

TEST_F(SessionFolders, MediaSamplesCountFilesAndBytesBelowTheFolder) {
    // A missing folder gives the same empty sample as one that holds nothing but sub-folders: no
    // error, and folders are not counted as files.
    EXPECT_EQ(sampleMediaFolder(at("missing")), MediaSample{});
    makeFolder(QStringLiteral("Audio Files/Fades"));
    EXPECT_EQ(sampleMediaFolder(at("Audio Files")), MediaSample{});
    writeFile(QStringLiteral("Audio Files/a.wav"), samples(100));
    writeFile(QStringLiteral("Audio Files/Fades/f.wav"), samples(23));
    // Both levels count: 100 + 23 = 123 bytes in 2 files. The outer parentheses keep the macro
    // from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(sampleMediaFolder(at("Audio Files")), (MediaSample{2, 123}));
}

// One WAV file of the table: where it lies, its bytes, and what the repair must do to it.
struct WavCase {
    const char* what;
    // Relative to "S/Audio Files/" and unique in the table, since all rows are written below that
    // one folder and a second file of the same name would replace the first.
    QString name;
    QByteArray bytes;
    // Without a value the file must come through the repair byte for byte unchanged.
    std::optional<int> patchedAt; // offset of the two bytes that become the integer tag
};

// Float samples have 32 or 64 bits here, so a float tag on 16 or 24 bits is the one to repair, in
// the plain tag or in the sub-format of an extensible header. Six of the sixteen rows are to be
// patched. The other rows each break one condition: the sample width, the tag, the length, the
// RIFF form, the file name or the chunk layout.
std::vector<WavCase> wavCases() {
    // Five fields of 4 bytes. A plain tag is thus at 20 + 0 and a sub-format at 20 + 24 = 44.
    // Chunks in front move it: "bext" adds 8 bytes of header, 5 of data and 1 of padding, so that
    // tag is at 34; the 10-byte "fmt " adds 18, so the next tag is at 38.
    constexpr int dataAfterHeaders = 20; // "RIFF" size "WAVE", then "fmt " and its size
    const QByteArray pcm24 =
        riffWave({{"fmt ", wavFormat(wavFormatPcm, 24)}, {"data", samples(12)}});
    // Whole, the file has 12 + 24 + 16 = 52 bytes. Cut to 43 it still holds the complete
    // float-tagged format chunk, which ends at 36, so the length alone must keep it from being
    // patched.
    QByteArray short43 = riffWave({{"fmt ", wavFormat(wavFormatFloat, 24)}, {"data", samples(8)}});
    short43.truncate(43);
    // The form type follows "RIFF" and the 4-byte size, so it starts at 8. Everything else would
    // qualify for the repair.
    QByteArray notWave = riffWave({{"fmt ", wavFormat(wavFormatFloat, 24)}, {"data", samples(8)}});
    notWave.replace(8, 4, "AVI ");
    return {
        {"24-bit tagged float", "a.wav",
         riffWave({{"fmt ", wavFormat(wavFormatFloat, 24)}, {"data", samples(12)}}),
         dataAfterHeaders + wavFormatTagAt},
        {"16-bit tagged float in a sub-folder", "Fades/b.wav",
         riffWave({{"fmt ", wavFormat(wavFormatFloat, 16)}, {"data", samples(12)}}),
         dataAfterHeaders + wavFormatTagAt},
        {"32-bit float", "float32.wav",
         riffWave({{"fmt ", wavFormat(wavFormatFloat, 32)}, {"data", samples(16)}}), std::nullopt},
        {"64-bit float", "float64.wav",
         riffWave({{"fmt ", wavFormat(wavFormatFloat, 64)}, {"data", samples(16)}}), std::nullopt},
        {"24-bit integer", "pcm.wav", pcm24, std::nullopt},
        {"24-bit extensible with a float sub-format", "ext.wav",
         riffWave(
             {{"fmt ", wavFormat(wavFormatExtensible, 24, wavFormatFloat)}, {"data", samples(12)}}),
         dataAfterHeaders + wavSubFormatAt},
        {"32-bit extensible float", "ext32.wav",
         riffWave(
             {{"fmt ", wavFormat(wavFormatExtensible, 32, wavFormatFloat)}, {"data", samples(16)}}),
         std::nullopt},
        {"extensible with a short format chunk", "extshort.wav",
         riffWave({{"fmt ", wavFormat(wavFormatExtensible, 24)}, {"data", samples(40)}}),
         std::nullopt},
        {"format after an odd chunk and its pad byte", "odd.wav",
         riffWave({{"bext", samples(5)},
                   {"fmt ", wavFormat(wavFormatFloat, 24)},
                   {"data", samples(12)}}),
         dataAfterHeaders + 8 + 6 + wavFormatTagAt},
        {"format after a too short one", "twofmt.wav",
         riffWave({{"fmt ", samples(10)},
                   {"fmt ", wavFormat(wavFormatFloat, 24)},
                   {"data", samples(12)}}),
         dataAfterHeaders + 8 + 10 + wavFormatTagAt},
        {"upper-case extension", "UPPER.WAV",
         riffWave({{"fmt ", wavFormat(wavFormatFloat, 24)}, {"data", samples(12)}}),
         dataAfterHeaders + wavFormatTagAt},
        {"43 bytes", "short.wav", short43, std::nullopt},
        {"not RIFF WAVE", "avi.wav", notWave, std::nullopt},
        {"not a .wav name", "a.aif",
         riffWave({{"fmt ", wavFormat(wavFormatFloat, 24)}, {"data", samples(12)}}), std::nullopt},
        // A size near 2^32 jumps past the end: with 32-bit offsets it would wrap round to the
        // chunk itself and walk for ever.
        {"a chunk size that wraps 32 bits", "wrap.wav",
         riffWave({{"junk", samples(8), 0xFFFFFFF8u},
                   {"fmt ", wavFormat(wavFormatFloat, 24)},
                   {"data", samples(12)}}),
         std::nullopt},
        {"no format chunk", "nofmt.wav", riffWave({{"data", samples(40)}}), std::nullopt},
    };
}

TEST_F(SessionFolders, RepairFloatTaggedWavsPatchesOnlyTheTagBytes) {
    const std::vector<WavCase> cases = wavCases();
    for (const auto& c : cases)
        writeFile("S/Audio Files/" + c.name, c.bytes);
    // The call gets the session folder; the log line checked below shows that "Audio Files" under
    // it is what gets searched.
    const auto repaired = repairFloatTaggedWavs(at("S"), log);
    ASSERT_TRUE(repaired) << repaired.error().toStdString();

    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wanted bytes start as a copy of the fixture, so a change anywhere outside the two
        // tag bytes fails the comparison as well.
        QByteArray want = c.bytes;
        if (c.patchedAt) {
            ++expected;
            // The tag is little-endian: 03 00 becomes 01 00, low byte first.
            want[*c.patchedAt] = static_cast<char>(wavFormatPcm);
            want[*c.patchedAt + 1] = 0;
            ASSERT_NE(want, c.bytes); // the fixture really was tagged float there
        }
        EXPECT_EQ(readFile("S/Audio Files/" + c.name), want);
    }
    EXPECT_EQ(repaired.value(), expected);
    // The whole log is compared, so the files left alone, such as the short one or the one that is
    // not WAVE, must not add lines of their own.
    EXPECT_EQ(logLines, QStringList{QStringLiteral("repaired %1 float-tagged WAV header(s) in %2")
                                        .arg(expected)
                                        .arg(at("S/Audio Files"))});

    // Once repaired, nothing is left to do and nothing is logged.
    logLines.clear();
    EXPECT_EQ(repairFloatTaggedWavs(at("S"), log).value(), 0);
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(SessionFolders, RepairSkipsWhatItCannotReadAndGoesOn) {
    // "fmt " says 16 bytes but the file ends two bytes into them.
    QByteArray cut = riffWave({{"LIST", samples(20)}});
    // The LIST chunk pads the file: 12 + 28 + 8 + 2 = 50 bytes. That passes the 44-byte check
    // asserted below, so the repair gets as far as reading the format chunk and fails there.
    cut += "fmt ";
    appendLe32(cut, 16);
    appendLe16(cut, wavFormatFloat);
    ASSERT_GE(cut.size(), 44);
    writeFile(QStringLiteral("S/Audio Files/cut.wav"), cut);
    writeFile(QStringLiteral("S/Audio Files/good.wav"),
              riffWave({{"fmt ", wavFormat(wavFormatFloat, 24)}, {"data", samples(12)}}));
    // A folder with a .wav name must neither count as a repaired file nor stop the run before
    // good.wav is done.
    makeFolder(QStringLiteral("S/Audio Files/folder.wav"));

    const auto repaired = repairFloatTaggedWavs(at("S"), log);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired.value(), 1);
    EXPECT_EQ(readFile(QStringLiteral("S/Audio Files/cut.wav")), cut);
    // Only this line is looked for, because the summary for good.wav goes to the same log.
    EXPECT_TRUE(logLines.contains(
        QStringLiteral("wav-repair skipped \"%1\": ").arg(at("S/Audio Files/cut.wav")) +
        QStringLiteral("short read of the format chunk")))
        << logLines.join(u'\n').toStdString();

    // A session that does not exist is a success with nothing repaired, not an error.
    EXPECT_EQ(repairFloatTaggedWavs(at("no session"), log).value(), 0);
}

} // namespace
} // namespace mirelo
