// The clip classifier runner: the output block's readers and the verdict they make, fake
// programs for every way a run can fail, the cache, where the program is looked for, and
// the real AmbroLight of the build on generated audio, in process and through its daemon.
#include "core/model/subcategory_catalog.h"
#include "scoped_env.h"
#include "services/classify/clip_classification.h"
#include "test_support.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utime.h>

namespace mirelo {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

using testing_support::ScopedEnv;

// A fake AmbroLight: a shell script that logs its arguments, one run a line, then runs `body`.
class FakeProgram {
public:
    // The script appends its arguments to the log before it runs the body, so a run that fails or
    // is killed is still recorded. It needs the execute permission set here, as a newly written
    // file has none. The clip holds plain text because the script never opens it.
    explicit FakeProgram(const QByteArray& body) {
        path_ = dir_.filePath(QStringLiteral("AmbroLight"));
        log_ = dir_.filePath(QStringLiteral("runs.log"));
        writeFile(path_, "#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(log_) + "'\n" + body);
        ::chmod(QFile::encodeName(path_).constData(), 0755);
        clip_ = dir_.filePath(QStringLiteral("clip.wav"));
        writeFile(clip_, "not really audio");
    }

    // A classifier found through the development override, the way a developer swaps one in.
    ClipClassifier classifier(std::chrono::milliseconds timeout = 30s) {
        // The override has to be set before the default configuration is built, since that is
        // where the program path is looked up. Later runs use the path kept in the configuration.
        ScopedEnv env(ambroLightOverrideVariable, QFile::encodeName(path_));
        ClipClassifierConfig config = defaultClipClassifierConfig();
        config.timeout = timeout;
        // The callback holds a pointer to this object, so a FakeProgram must outlive the
        // classifiers it makes; the tests declare it first.
        config.print = [this](const QString& line) { printed.append(line); };
        return ClipClassifier(config);
    }

    QString path() const { return path_; }
    QString clip() const { return clip_; }
    // Gives one entry per run, its arguments joined by blanks. The log ends in a line break, so
    // the empty last piece is dropped.
    QStringList runs() const {
        return QString::fromUtf8(readFile(log_)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QTemporaryDir& dir() { return dir_; }

    QStringList printed;

private:
    // Owns the folder with the script, the log and the clip. It is deleted with this object, and
    // the paths below are of no use after that.
    QTemporaryDir dir_;
    QString path_;
    QString log_;
    QString clip_;
};

// The two confidences differ on purpose of telling them apart: a reader that took the label's line
// would give 0.6 instead of 0.8125. BlockCase keeps only a pointer into these bytes, so they must
// live as long as the test parameters.
const QByteArray foleyBlock = "{\n"
                              "Key: MAIN_INSTRUMENT, Value:foley\n"
                              "Key: CONFIDENCE, Value:0.8125\n"
                              "Key: LABEL_CONFIDENCE, Value:0.6000\n"
                              "Key: STEM, Value:effects\n"
                              "Key: STEM_MASSES, Value:dialogue=0.1000;music=0.0500;"
                              "effects=0.8500;silence=0.0000\n"
                              "}\n";

// The quoted delimiter stops the shell from expanding anything in the block. The block must end in
// a line break, or the closing word would not stand on a line of its own and the text would not
// end there.
QByteArray printing(const QByteArray& block) {
    return "cat <<'BLOCK'\n" + block + "BLOCK\n";
}

// Runs the call on the event loop until it is done.
ClipClassification awaitRun(QCoro::Task<ClipClassification> task) {
    // Wrapping the outcome in an optional gives waitFor a result type that can be
    // default-constructed, whatever ClipClassification allows. The task is a parameter, not a
    // capture, so the coroutine's own frame keeps it alive across the wait.
    auto held =
        [](QCoro::Task<ClipClassification> t) -> QCoro::Task<std::optional<ClipClassification>> {
        co_return co_await std::move(t);
    };
    return *QCoro::waitFor(held(std::move(task)));
}

// The verdict of a run that must succeed; the failure's text otherwise.
ClassifierResult verdict(const ClipClassification& outcome) {
    // A failed expectation does not leave the function, so error() is read only when there is an
    // error, and a failed run returns an empty result for the caller's comparisons to go on with.
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? std::string() : outcome.error().toStdString());
    return outcome.ok() ? outcome.value() : ClassifierResult{};
}

// --- the output block -------------------------------------------------------------------

struct BlockCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* output;
    Category category;
    std::optional<QString> subId;
    std::optional<double> confidence;
    // Keyed by category, not by the stem words of the output; none when no piece of the line could
    // be read.
    std::optional<std::map<Category, double>> masses;
};

// The parameterised suite is registered as Blocks/OutputBlock, so the plain TEST of the same name
// further down does not clash with it.
class OutputBlock : public ::testing::TestWithParam<BlockCase> {};

// An expected nullopt is a check too: it fails if the reader fills a field that the block does not
// support.
TEST_P(OutputBlock, GivesTheVerdict) {
    const BlockCase& c = GetParam();
    const ClassifierResult result = resultFromAmbroOutput(QString::fromUtf8(c.output));
    EXPECT_EQ(result.category, c.category);
    EXPECT_EQ(result.subId, c.subId);
    EXPECT_EQ(result.confidence, c.confidence);
    EXPECT_EQ(result.stemMasses, c.masses);
}

// A bad piece costs only itself. In masses_with_bad_pieces, "music=x" has no number, "vocals" is
// no stem word and "a=b=c" has two equals signs, so the other three pieces remain. A known stem
// outranks the label: "ambience" with a silence stem becomes others, without an entry. An unknown
// stem is ignored, so "risers" with "vocals" stays sfx with fx-risers. The lambda at the end takes
// each test's name from its row.
INSTANTIATE_TEST_SUITE_P(
    Blocks, OutputBlock,
    ::testing::Values(
        BlockCase{"foley_effects", foleyBlock.constData(), Category::sfx,
                  QStringLiteral("fx-foley"), 0.8125,
                  std::map<Category, double>{{Category::speech, 0.1},
                                             {Category::music, 0.05},
                                             {Category::sfx, 0.85},
                                             {Category::others, 0.0}}},
        // dx-singing is a speech entry: a music stem keeps the category, not the entry.
        BlockCase{"singing_music", "Key: MAIN_INSTRUMENT, Value:singing\nKey: STEM, Value:music\n",
                  Category::music, std::nullopt, std::nullopt, std::nullopt},
        BlockCase{"singing_alone", "Key: MAIN_INSTRUMENT, Value:singing\n", Category::speech,
                  QStringLiteral("dx-singing"), std::nullopt, std::nullopt},
        BlockCase{"silence",
                  "{\nKey: MAIN_INSTRUMENT, Value:silence\nKey: CONFIDENCE, "
                  "Value:1.0000\nKey: STEM, Value:silence\n}\n",
                  Category::others, std::nullopt, 1.0, std::nullopt},
        BlockCase{"silence_stem_only",
                  "Key: MAIN_INSTRUMENT, Value:ambience\nKey: STEM, Value:silence\n",
                  Category::others, std::nullopt, std::nullopt, std::nullopt},
        BlockCase{"not_found", "{\nKey: MAIN_INSTRUMENT, Value:others (not found)\n}\n",
                  Category::unknown, std::nullopt, std::nullopt, std::nullopt},
        BlockCase{"json_pair", "{\"Key\": \"MAIN_INSTRUMENT\", \"Value\": \"music\"}",
                  Category::music, std::nullopt, std::nullopt, std::nullopt},
        BlockCase{"quoted_label", "Key: MAIN_INSTRUMENT, Value: \"whooshes\" \n", Category::sfx,
                  QStringLiteral("fx-whooshes"), std::nullopt, std::nullopt},
        BlockCase{"label_confidence_first",
                  "Key: MAIN_INSTRUMENT, Value:impacts\nKey: LABEL_CONFIDENCE, Value:0.3000\n"
                  "Key: CONFIDENCE, Value:0.7000\n",
                  Category::sfx, QStringLiteral("fx-impacts"), 0.7, std::nullopt},
        BlockCase{"only_label_confidence",
                  "Key: MAIN_INSTRUMENT, Value:impacts\nKey: LABEL_CONFIDENCE, Value:0.3000\n",
                  Category::sfx, QStringLiteral("fx-impacts"), std::nullopt, std::nullopt},
        BlockCase{"confidence_not_a_number",
                  "Key: MAIN_INSTRUMENT, Value:impacts\nKey: CONFIDENCE, Value:1.2.3\n",
                  Category::sfx, QStringLiteral("fx-impacts"), std::nullopt, std::nullopt},
        BlockCase{"masses_with_bad_pieces",
                  "Key: MAIN_INSTRUMENT, Value:foley\nKey: STEM_MASSES, Value:dialogue=0.1000;"
                  "music=x;effects=0.9000;silence=0.0000;vocals=0.5;a=b=c;\n",
                  Category::sfx, QStringLiteral("fx-foley"), std::nullopt,
                  std::map<Category, double>{
                      {Category::speech, 0.1}, {Category::sfx, 0.9}, {Category::others, 0.0}}},
        BlockCase{"masses_none_readable",
                  "Key: MAIN_INSTRUMENT, Value:foley\nKey: STEM_MASSES, Value:music=x\n",
                  Category::sfx, QStringLiteral("fx-foley"), std::nullopt, std::nullopt},
        BlockCase{"unknown_stem_word",
                  "Key: MAIN_INSTRUMENT, Value:risers\nKey: STEM, Value:vocals\n", Category::sfx,
                  QStringLiteral("fx-risers"), std::nullopt, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

// The error is caught by hand because its whole text is compared, including the line break of the
// quoted output. An exception of another type is not caught here and fails the test.
TEST(OutputBlock, WithoutALabelIsAnErrorNamingTheOutput) {
    try {
        resultFromAmbroOutput(QStringLiteral("Key: STEM, Value:music\n"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "No MAIN_INSTRUMENT label in AmbroLight output: \"Key: STEM, Value:music\n\"");
    }
}

// Walks the whole label table, so a new row is checked without a change here: its label must be
// unique, its id must exist in the catalogue, and its category must be that entry's.
TEST(ModelLabel, EveryLabelNamesACatalogueEntryOfItsCategory) {
    std::set<std::string> seen;
    for (const ModelLabel& row : modelLabels()) {
        const QString label = QLatin1String(row.label);
        const QString id = QLatin1String(row.subId);
        EXPECT_TRUE(seen.insert(row.label).second) << "label listed twice: " << row.label;
        // The pointer is dereferenced below, so a missing entry has to end the test here.
        const SubCategory* entry = subcategoryById(id);
        ASSERT_NE(entry, nullptr) << row.subId;
        // Labels are read trimmed and case-blind.
        const auto [category, sub] = classifyModelLabel(QStringLiteral("  ") + label.toUpper());
        EXPECT_EQ(category, entry->macro) << row.label;
        EXPECT_EQ(sub, id) << row.label;
    }
    // With an empty table the loop above would pass without checking anything.
    EXPECT_FALSE(seen.empty());
    // Silence has a category but no catalogue entry, which is why it is checked apart from the
    // table.
    EXPECT_EQ(classifyModelLabel(QStringLiteral("Silence")),
              std::make_pair(Category::others, std::optional<QString>()));
    EXPECT_EQ(classifyModelLabel(QStringLiteral("others (not found)")).first, Category::unknown);
}

// Stem words are matched exactly, unlike labels: "Music" with a capital is not taken. Neither is
// "speech", which names a category; its stem word is "dialogue".
TEST(ModelLabel, StemWords) {
    EXPECT_EQ(stemCategory(QStringLiteral("dialogue")), Category::speech);
    EXPECT_EQ(stemCategory(QStringLiteral("music")), Category::music);
    EXPECT_EQ(stemCategory(QStringLiteral("effects")), Category::sfx);
    EXPECT_EQ(stemCategory(QStringLiteral("silence")), Category::others);
    EXPECT_EQ(stemCategory(QStringLiteral("Music")), std::nullopt);
    EXPECT_EQ(stemCategory(QStringLiteral("speech")), std::nullopt);
}

// --- where the program is --------------------------------------------------------------

TEST(ProgramPath, BesideTheApplicationNeverInTheWorkingFolder) {
    QTemporaryDir work;
    // A program planted where older builds looked, relative to the working folder.
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("macos/model")));
    const QString planted = work.filePath(QStringLiteral("macos/model/AmbroLight"));
    writeFile(planted, "#!/bin/sh\n");
    // The working folder belongs to the whole process. Both lookups are made inside the planted
    // folder and stored, and the old folder is put back before the results are compared.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const QString found = ambroLightProgramPath(QStringLiteral("/opt/app/bin"), QString());
    const QString relative = ambroLightProgramPath(QStringLiteral("/opt/app/bin"),
                                                   QStringLiteral("macos/model/AmbroLight"));
    QDir::setCurrent(oldCwd);
    // The program is looked for in lib/mirelo next to the application's bin folder. The path is
    // returned although the test creates nothing there, so a missing program shows only when it is
    // started.
    EXPECT_EQ(found, QStringLiteral("/opt/app/lib/mirelo/AmbroLight"));
    EXPECT_EQ(relative, found) << "a relative override is not taken";
    // The planted file was never made executable, so the override asks for an absolute path to a
    // file, not for one that can run.
    EXPECT_EQ(ambroLightProgramPath(QStringLiteral("/opt/app/bin"), planted), planted);
    EXPECT_EQ(ambroLightProgramPath(QStringLiteral("/opt/app/bin"), work.path()), found)
        << "a folder is no program";
}

// --- runs of a fake program -------------------------------------------------------------

TEST(FakeRun, VerdictArgumentsAndCache) {
    FakeProgram fake(printing(foleyBlock));
    ClipClassifier classifier = fake.classifier();
    EXPECT_EQ(classifier.config().programPath, fake.path());

    const auto whole = verdict(awaitRun(classifier.classify(fake.clip())));
    EXPECT_EQ(whole.category, Category::sfx);
    EXPECT_EQ(whole.subId, QStringLiteral("fx-foley"));
    // A range adds its bounds and --samples to the command line. The open-ended call below leaves
    // out --start instead of passing a 0, and the whole clip gets no options at all.
    const auto ranged = verdict(awaitRun(classifier.classify(fake.clip(), 48000, 96000)));
    const auto openEnded = verdict(awaitRun(classifier.classify(fake.clip(), std::nullopt, 96000)));
    EXPECT_EQ(ranged, whole);
    // The three calls name the same clip but different ranges, so each needs a run of its own: the
    // range is part of what a stored result is found by.
    EXPECT_EQ(classifier.processStarts(), 3);
    EXPECT_EQ(fake.runs(),
              (QStringList{fake.clip(), fake.clip() + " --start 48000 --end 96000 --samples",
                           fake.clip() + " --end 96000 --samples"}));

    // The same path and ranges again: stored results, no process.
    EXPECT_EQ(verdict(awaitRun(classifier.classify(fake.clip()))), whole);
    EXPECT_EQ(verdict(awaitRun(classifier.classify(fake.clip(), 48000, 96000))), whole);
    EXPECT_EQ(classifier.processStarts(), 3);

    // The file replaced under the same name (other size), and touched (same size, new
    // time): each is classified again.
    writeFile(fake.clip(), "other audio, other size");
    // The clip grew from 16 to 23 bytes, so the change is noticed even if the file system's clock
    // is too coarse to give the second write a new time.
    verdict(awaitRun(classifier.classify(fake.clip())));
    EXPECT_EQ(classifier.processStarts(), 4);
    // Access and modification time, in seconds. A fixed time far from now makes the change certain
    // without waiting for the clock, while the size stays at 23 bytes.
    struct utimbuf times {
        1000000000, 1000000000
    };
    ASSERT_EQ(::utime(QFile::encodeName(fake.clip()).constData(), &times), 0);
    verdict(awaitRun(classifier.classify(fake.clip())));
    EXPECT_EQ(classifier.processStarts(), 5);
    // The result of the touched file was stored in its turn, so the count stays at 5.
    verdict(awaitRun(classifier.classify(fake.clip())));
    EXPECT_EQ(classifier.processStarts(), 5);
}

// The ranges run from 0-50 to 700-750 and none repeats, so the cache can answer none of them. A
// QCoro task starts when it is created, so all eight calls are under way before the first is
// awaited.
TEST(FakeRun, OverlappingCallsEachRunTheirOwnProcess) {
    FakeProgram fake(printing(foleyBlock));
    ClipClassifier classifier = fake.classifier();
    std::vector<QCoro::Task<ClipClassification>> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(classifier.classify(fake.clip(), i * 100, i * 100 + 50));
    for (auto& task : tasks)
        EXPECT_EQ(verdict(awaitRun(std::move(task))).subId, QStringLiteral("fx-foley"));
    EXPECT_EQ(classifier.processStarts(), 8);
}

struct FailureCase {
    const char* name;
    // Held as a QByteArray because some bodies are put together by printing() when the table is
    // built.
    QByteArray body;
    // A part of the expected message; the wrapping around it is the same for each case and is
    // checked in the test.
    const char* error;
};

class FakeFailure : public ::testing::TestWithParam<FailureCase> {};

// The second attempt is the point of the loop: had the first failure been stored, the count of
// process starts would stay at 1.
TEST_P(FakeFailure, FailsWrappedAndCachesNothing) {
    const FailureCase& c = GetParam();
    FakeProgram fake(c.body);
    ClipClassifier classifier = fake.classifier(2s);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto outcome = awaitRun(classifier.classify(fake.clip()));
        ASSERT_FALSE(outcome.ok());
        {
            const std::string text = outcome.error().toStdString();
            // The wrapped message starts with a line break, names the clip and then gives the
            // cause. It also ends in a line break, checked below.
            EXPECT_THAT(text, StartsWith("\nCritical error in clipClassification:\nClip: \"" +
                                         fake.clip().toStdString() + "\"\nError: "));
            EXPECT_THAT(text, HasSubstr(c.error));
            EXPECT_EQ(text.back(), '\n');
        }
        EXPECT_EQ(classifier.processStarts(), attempt) << "a failure is not cached";
    }
}

// Three cases print a good block first, so they show that a bad exit code or malformed bytes on
// either stream outrank a readable verdict. The garbage is base64 text, whose alphabet has no
// underscore, so it can never spell the label by chance. The endless output has to reach the size
// limit within the 2 seconds given, or the error would be the time-out's.
INSTANTIATE_TEST_SUITE_P(
    Failures, FakeFailure,
    ::testing::Values(
        FailureCase{"exit_code", printing(foleyBlock) + "exit 3\n",
                    "AmbroLight exited with code 3."},
        FailureCase{"error_line", "echo 'Error: cannot read clip.wav'\nexit 1\n",
                    "AmbroLight exited with code 1."},
        FailureCase{"killed_by_signal", "kill -9 $$\n", "AmbroLight exited with code -1."},
        FailureCase{"garbage", "head -c 3000 /dev/urandom | base64\n",
                    "No MAIN_INSTRUMENT label in AmbroLight output: \""},
        FailureCase{"empty", "", "No MAIN_INSTRUMENT label in AmbroLight output: \"\""},
        FailureCase{"malformed_utf8_out",
                    printing(foleyBlock) + "printf 'Key: NOTE, Value:\\377\\376\\n'\n",
                    "malformed UTF-8 on standard output"},
        FailureCase{"malformed_utf8_err", printing(foleyBlock) + "printf '\\300\\200' >&2\n",
                    "malformed UTF-8 on standard error"},
        FailureCase{"endless_output", "exec yes 'Key: MAIN_INSTRUMENT, Value:foley'\n",
                    "AmbroLight wrote more than"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FakeRun, KilledAtTheTimeLimit) {
    // exec: the program itself sleeps, so the kill reaches it.
    FakeProgram fake("exec sleep 60\n");
    // The limit is far below the 60 seconds of sleep, so only the kill can end the run this early.
    ClipClassifier classifier = fake.classifier(1s);
    const auto outcome = awaitRun(classifier.classify(fake.clip()));
    ASSERT_FALSE(outcome.ok());
    EXPECT_THAT(outcome.error().toStdString(), HasSubstr("AmbroLight timed out"));
    // Comparing the whole list shows that the kill is reported once; the "1s" in it is the limit
    // set above.
    EXPECT_EQ(
        fake.printed,
        QStringList{QStringLiteral("TIMEOUT: AmbroLight killed after 1s on clip: ") + fake.clip()});
}

// Three ways a start can fail: no file, a file without the execute permission, and a folder. The
// clip passed is a file that exists, so the clip cannot be the cause.
TEST(FakeRun, MissingOrUnrunnableProgram) {
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath(QStringLiteral("AmbroLight"));
    writeFile(notExecutable, "#!/bin/sh\necho hi\n");
    for (const QString& program :
         {dir.filePath(QStringLiteral("absent")), notExecutable, dir.path()}) {
        // The path is set directly, since the lookup through the override would replace a folder
        // by the default path.
        ClipClassifierConfig config;
        config.programPath = program;
        ClipClassifier classifier(config);
        const auto outcome = awaitRun(classifier.classify(notExecutable));
        ASSERT_FALSE(outcome.ok()) << program.toStdString();
        EXPECT_THAT(outcome.error().toStdString(), HasSubstr("cannot start AmbroLight"))
            << program.toStdString();
    }
}

// --- the real program -------------------------------------------------------------------

// The AmbroLight of the build, found beside the tests the way the application finds it.
QString realProgram() {
    // The override is blanked during the lookup, so that a developer's own setting does not stand
    // in for the program of the build.
    ScopedEnv env(ambroLightOverrideVariable, QByteArray());
    const QString path = defaultClipClassifierConfig().programPath;
    return QFileInfo(path).isExecutable() ? path : QString();
}

// False as well when the tool is not installed, since waiting for a process that never started
// fails. The limit is 60 seconds.
bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

class RealProgram : public ::testing::Test {
protected:
    // The audio is made once for the suite and shared by its tests, which only read it. A tool
    // that fails does not fail anything here; it leaves ready_ false, and SetUp then skips each
    // test.
    static void SetUpTestSuite() {
        audio_ = new QTemporaryDir;
        const QString speech = audio_->filePath(QStringLiteral("speech.wav"));
        const QString tone = audio_->filePath(QStringLiteral("tone.wav"));
        const QString silence = audio_->filePath(QStringLiteral("silence.wav"));
        // The chain stops at the first tool that fails. The tone is a 4-second sine at 440 Hz and
        // the silence is 4 seconds of sox's null input, both at 48000 samples a second.
        ready_ =
            runTool(QStringLiteral("espeak-ng"),
                    {QStringLiteral("-w"), speech,
                     QStringLiteral("The boat left the harbour before dawn, and nobody on "
                                    "the pier said a word about the storm.")}) &&
            runTool(QStringLiteral("sox"),
                    {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), tone,
                     QStringLiteral("synth"), QStringLiteral("4"), QStringLiteral("sine"),
                     QStringLiteral("440")}) &&
            runTool(QStringLiteral("sox"),
                    {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), silence,
                     QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("4")});
    }
    static void TearDownTestSuite() {
        // Deleting the object removes the folder and its audio, so no path from clip() may be used
        // after this.
        delete audio_;
        audio_ = nullptr;
    }

    // A skip in SetUp keeps the test body from running, so the bodies can rely on both the program
    // and the audio.
    void SetUp() override {
        program_ = realProgram();
        if (program_.isEmpty())
            GTEST_SKIP() << "AmbroLight is not built beside the tests";
        if (!ready_)
            GTEST_SKIP() << "espeak-ng or sox could not make the test audio";
    }

    // Valid only between the suite's set-up and tear-down, while audio_ points to a folder.
    static QString clip(const char* name) { return audio_->filePath(QLatin1String(name)); }

    // Speech, a tone and silence each give a verdict; silence is "others".
    void classifiesGeneratedAudio() {
        // The calling test sets the environment first, and the child processes inherit it; that
        // alone decides between running in process and through the daemon.
        ClipClassifierConfig config = defaultClipClassifierConfig();
        ClipClassifier classifier(config);
        for (const char* name : {"speech.wav", "tone.wav", "silence.wav"}) {
            const ClassifierResult result = verdict(awaitRun(classifier.classify(clip(name))));
            EXPECT_NE(result.category, Category::unknown) << name;
            // An ASSERT in a helper leaves only the helper, so the calling test goes on after it.
            ASSERT_TRUE(result.confidence) << name;
            EXPECT_GE(*result.confidence, 0.0) << name;
            EXPECT_LE(*result.confidence, 1.0) << name;
            if (result.subId) {
                // The entry is optional, but when there is one it must exist in the catalogue and
                // agree with the verdict's category.
                const SubCategory* entry = subcategoryById(*result.subId);
                ASSERT_NE(entry, nullptr) << name;
                EXPECT_EQ(entry->macro, result.category) << name;
            }
        }
        EXPECT_EQ(verdict(awaitRun(classifier.classify(clip("silence.wav")))).category,
                  Category::others);
        // A range of samples of the speech.
        EXPECT_NE(verdict(awaitRun(classifier.classify(clip("speech.wav"), 0, 16000))).category,
                  Category::unknown);
        // Three clips and one range make four runs. The second question about silence.wav is
        // answered from the cache and adds none.
        EXPECT_EQ(classifier.processStarts(), 4);
    }

    static inline QTemporaryDir* audio_ = nullptr;
    static inline bool ready_ = false;
    QString program_;
};

TEST_F(RealProgram, InProcess) {
    // Must be set before the first run and last until the end of the test, as each child process
    // reads its own copy of the environment.
    ScopedEnv noDaemon("AMBRO_NO_DAEMON", "1");
    classifiesGeneratedAudio();
}

TEST_F(RealProgram, ThroughItsDaemon) {
    // A private socket, and a daemon that ends soon after the test.
    QTemporaryDir sockets;
    ScopedEnv socket("AMBRO_SOCKET",
                     QFile::encodeName(sockets.filePath(QStringLiteral("ambro.sock"))));
    ScopedEnv idle("AMBRO_IDLE_SECONDS", "5");
    // A value set outside the test would keep the runs in process, and the socket expected below
    // would never appear.
    qunsetenv("AMBRO_NO_DAEMON");
    classifiesGeneratedAudio();
    EXPECT_TRUE(QFileInfo::exists(sockets.filePath(QStringLiteral("ambro.sock"))))
        << "the runs went through a daemon on the private socket";
}

// Starts the program directly instead of through ClipClassifier, because the readers need the raw
// output, which the classifier does not hand out.
TEST_F(RealProgram, ReadersTakeEveryLineOfARealBlock) {
    ScopedEnv noDaemon("AMBRO_NO_DAEMON", "1");
    QProcess process;
    process.start(program_, {clip("tone.wav")});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_EQ(process.exitCode(), 0) << output.toStdString();
    const auto label = parseAmbroLabel(output);
    ASSERT_TRUE(label) << output.toStdString();
    EXPECT_FALSE(label->isEmpty());
    EXPECT_FALSE(label->contains(QLatin1Char('\n')));
    // The checks below expect a stem, a confidence and masses, which a silence verdict need not
    // come with.
    if (*label == QLatin1String("silence"))
        GTEST_SKIP() << "the tone was read as silence: no masses to read";
    const auto stem = parseAmbroStem(output);
    ASSERT_TRUE(stem);
    EXPECT_TRUE(stemCategory(*stem)) << stem->toStdString();
    const auto confidence = parseAmbroConfidence(output);
    ASSERT_TRUE(confidence);
    // Anchored at both ends of a line, so the LABEL_CONFIDENCE line cannot match. Both sides read
    // the same digits, so the doubles can be compared exactly.
    static const QRegularExpression ownLine(QStringLiteral(R"(^Key: CONFIDENCE, Value:(\S+)$)"),
                                            QRegularExpression::MultilineOption);
    EXPECT_EQ(*confidence, ownLine.match(output).captured(1).toDouble())
        << "the verdict's confidence, not the label's";
    const auto masses = parseAmbroStemMasses(output);
    ASSERT_TRUE(masses);
    // The four stem words map to four different categories. A piece that was dropped, or two that
    // fell on one category, would leave fewer entries in the map.
    EXPECT_EQ(masses->size(), 4u);
    for (const auto& [category, mass] : *masses) {
        EXPECT_GE(mass, 0.0);
        EXPECT_LE(mass, 1.0);
    }
}

} // namespace
} // namespace mirelo
