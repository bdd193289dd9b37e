// Classification of whole session descriptions: fake classifier programs with chosen verdicts
// for the driver's own rules and for the golden descriptions, and the real service, AmbroLight
// and plug-in of the build on real AAF fixtures, through the driver and the development program.
#include "classification/process_audio_json.h"
#include "scoped_env.h"
#include "services/aaf_server_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <tuple>

namespace mirelo {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ScopedEnv;

// A failed assertion leaves this helper but not the test that called it, so the test goes on and
// its later checks may fail too.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes. Harness::runs relies on this when the fake
// program was not started and so wrote no log.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fake AmbroLight: logs its arguments, one run a line, and answers by the audio file's name:
// "speech", "music" and "sfx" give a verdict with stem masses, "fail" a failed run, anything
// else the block of a file it could not classify.
const QByteArray fakeAmbroLight = R"SH(#!/bin/sh
echo "$*" >> "$(dirname "$0")/runs.log"
case "$(basename "$1")" in
*fail*) echo "no model" ; exit 3 ;;
*speech*) cat <<'BLOCK'
{
Key: MAIN_INSTRUMENT, Value:sync_dialogue
Key: CONFIDENCE, Value:0.9000
Key: STEM, Value:dialogue
Key: STEM_MASSES, Value:dialogue=0.9000;music=0.0500;effects=0.0500;silence=0.0000
}
BLOCK
;;
*music*) cat <<'BLOCK'
{
Key: MAIN_INSTRUMENT, Value:instrumental_music
Key: CONFIDENCE, Value:0.8500
Key: STEM, Value:music
Key: STEM_MASSES, Value:dialogue=0.0200;music=0.9000;effects=0.0800;silence=0.0000
}
BLOCK
;;
*sfx*) cat <<'BLOCK'
{
Key: MAIN_INSTRUMENT, Value:foley
Key: CONFIDENCE, Value:0.8125
Key: STEM, Value:effects
}
BLOCK
;;
*) echo "Key: MAIN_INSTRUMENT, Value:others (not found)" ;;
esac
)SH";

// A classifier on the fake program, a name engine that is not there (so names fall back to the
// keyword lists), and a recorder of everything printed.
class Harness {
public:
    Harness() {
        program_ = dir_.filePath(QStringLiteral("AmbroLight"));
        // The file is created without the right to execute, so the mode has to be changed after
        // writing and before the classifier starts it.
        writeFile(program_, fakeAmbroLight);
        ::chmod(QFile::encodeName(program_).constData(), 0755);
        ClipClassifierConfig config;
        config.programPath = program_;
        config.print = recorder();
        classifier_ = std::make_unique<ClipClassifier>(config);
        naming::NameRecognitionConfig names;
        // Opening the channel fails by exception, which is how these tests present an engine that
        // cannot be reached.
        names.openChannel = []() -> std::unique_ptr<naming::MethodChannel> {
            throw naming::ChannelError("no plug-in in these tests");
        };
        names.loadKnowledgeBase = [] { return QStringLiteral("{}"); };
        names.print = recorder();
        names_ = std::make_unique<naming::NameRecognitionService>(names);
    }

    // The returned function holds `this`, so a Harness must outlive the copies of it and must not
    // be moved.
    PrintFn recorder() {
        return [this](const QString& line) { printed.append(line); };
    }

    ClassificationServices services() {
        ClassificationServices s;
        s.names = names_.get();
        s.classifier = classifier_.get();
        // A fixed count keeps the log the same on each machine: the tests and goldens compare
        // lines such as the one naming the workers and CPU cores.
        s.processorCount = 2;
        s.print = recorder();
        return s;
    }

    ClassifiedDescription run(const QString& json, bool renameAll = false) {
        // The lambda captures nothing and takes the task by value, so the coroutine frame owns all
        // it needs after the lambda is gone. It passes the outcome on inside an optional, which is
        // filled whenever the awaited task returns; the star in the return statement unwraps it.
        auto held = [](QCoro::Task<ClassifiedDescription> t)
            -> QCoro::Task<std::optional<ClassifiedDescription>> {
            co_return co_await std::move(t);
        };
        auto progressFn = [this](int done, int total, const QString& label) {
            progress.push_back({done, total, label});
        };
        return *QCoro::waitFor(held(processAudioJson(json, CategorySettings::defaults(), progressFn,
                                                     renameAll, services())));
    }

    // Runs a description that is expected to work. On an error it records a test failure and
    // returns a null value, so a caller that goes on to index the result should check is_null
    // first.
    Json runJson(const Json& description) {
        const auto result = run(QString::fromStdString(description.dump()));
        if (!result) {
            ADD_FAILURE() << result.error().message.toStdString();
            return Json();
        }
        return Json::parse(result.value().toStdString());
    }

    // Each line of the log is one start of the fake program with its arguments. The list therefore
    // shows which requests were really run, in the order in which the runs began.
    QStringList runs() const {
        return QString::fromUtf8(readFile(dir_.filePath(QStringLiteral("runs.log"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Declared before the services, so it is destroyed after them and their print function has a
    // valid list to write to until the end.
    QStringList printed;
    std::vector<std::tuple<int, int, QString>> progress;

private:
    // Comes before the classifier and the name service, so the folder with the program is removed
    // only after both are gone.
    QTemporaryDir dir_;
    QString program_;
    std::unique_ptr<ClipClassifier> classifier_;
    std::unique_ptr<naming::NameRecognitionService> names_;
};

// Builds a clip at position 0 whose length in samples assumes 48000 a second: 5 seconds give
// 240000. An empty path still writes the key, which makes a clip without audio.
Json audioClip(const char* name, const char* path, double seconds = 5) {
    return Json{{"clip_name", name},
                {"timeline_start_samples", 0},
                {"duration_samples", std::int64_t(seconds * 48000)},
                {"duration_seconds", seconds},
                {"extracted_essence_path", path}};
}

// Keys that classification writes; every other key must come through as it went in.
const std::set<std::string> writtenKeys{
    "classification", "subId",      "decided_by",    "_margin",        "pinned",
    "confidence",     "track_name", "pt_track_name", "stereo_pair_id", "channel"};

// The keys of `before` that classification does not name, in order, with their values, are
// the same in `after`; descends into tracks and clips by position.
void expectUnnamedKeysKept(const Json& before, const Json& after, const std::string& where) {
    // Json is the ordered kind and iterates in insertion order, so two lists of keys are enough to
    // compare the order as well as the values.
    std::vector<std::string> orderBefore;
    std::vector<std::string> orderAfter;
    for (const auto& [key, value] : before.items()) {
        if (writtenKeys.contains(key) || key == "tracks" || key == "clips")
            continue;
        orderBefore.push_back(key);
        ASSERT_TRUE(after.contains(key)) << where << '.' << key;
        EXPECT_EQ(after[key], value) << where << '.' << key;
    }
    // Keys that are new in `after` are passed over here, so they do not disturb the comparison of
    // the order.
    for (const auto& [key, value] : after.items())
        if (before.contains(key) && !writtenKeys.contains(key) && key != "tracks" && key != "clips")
            orderAfter.push_back(key);
    EXPECT_EQ(orderBefore, orderAfter) << where;
    for (const char* list : {"tracks", "clips"}) {
        if (!before.contains(list))
            continue;
        // The sizes must agree before the loop indexes both lists with the same number. The
        // assertion leaves this level of the recursion on a mismatch.
        ASSERT_EQ(before[list].size(), after[list].size()) << where << '.' << list;
        // The path grows with the descent, for example to "root.tracks[0].clips[2]", so a failure
        // names the element it was found in.
        for (std::size_t i = 0; i < before[list].size(); ++i)
            expectUnnamedKeysKept(before[list][i], after[list][i],
                                  where + '.' + list + '[' + std::to_string(i) + ']');
    }
}

// Walks objects and arrays to any depth and fails on a key that starts with "_ml". Plain values
// end the recursion.
void expectNoTemporaryKeys(const Json& value) {
    if (value.is_object())
        for (const auto& [key, element] : value.items()) {
            EXPECT_FALSE(key.starts_with("_ml")) << key;
            expectNoTemporaryKeys(element);
        }
    else if (value.is_array())
        for (const Json& element : value)
            expectNoTemporaryKeys(element);
}

TEST(ProcessAudioJson, ClassifiesInBatchesAndKeepsWhatItDoesNotName) {
    Harness h;
    // Fields such as muted, gain_db, fades and markers are there for the check of kept keys at the
    // end. "Take 4" has a file path and source points instead of an extracted file, so it must be
    // requested as a range. Its start of 96000.7 reaches the program as 96000.
    const Json description = {
        {"aaf_path", "/projects/reel1.aaf"},
        {"session_info",
         {{"sample_rate", 48000}, {"frame_rate", 25.0}, {"start_tc", "01:00:00:00"}}},
        {"tracks",
         {{{"track_number", 1},
           {"track_name", "Audio 1"},
           {"track_type", "audio"},
           {"muted", false},
           {"clips",
            {audioClip("Head 2 Pop", "/x/speech_pop.wav"), audioClip("Take 1", "/x/speech_1.wav"),
             audioClip("Take 2", "/x/music_2.wav"), audioClip("Take 3", "/x/sfx_3.wav"),
             Json{{"clip_name", "Take 4"},
                  {"gain_db", -3.5},
                  {"fades", {{"in", 480}}},
                  {"duration_seconds", 5},
                  {"file_path", "/x/speech_4.wav"},
                  {"source_in_point", 96000.7},
                  {"source_out_point", 192000}},
             audioClip("Take 5", "/x/fail_5.wav"), audioClip("Take 6", "")}}},
          {{"track_name", "Picture"},
           {"track_type", "video"},
           {"clips", {audioClip("Pic", "/x/speech_pic.wav")}}}}},
        {"markers", Json::array({{{"name", "M1"}, {"position", 12}}})}};
    const Json out = h.runJson(description);
    ASSERT_FALSE(out.is_null());

    // The sync reference and the picture never reach the program; the warm-up clip's second
    // request is answered from the cache; a file path is classified over the clip's range.
    // The warm-up runs alone and first; a batch's runs go at once, in any order.
    const QStringList runs = h.runs();
    // Six tasks give five runs, because "Take 6" has an empty path and nothing to start the
    // program on. The check is an assertion since the lines below index the list.
    ASSERT_EQ(runs.size(), 5) << runs.join('\n').toStdString();
    EXPECT_EQ(runs[0], "/x/speech_1.wav");
    EXPECT_THAT(runs.mid(1, 3), ::testing::UnorderedElementsAre(
                                    "/x/music_2.wav", "/x/sfx_3.wav",
                                    "/x/speech_4.wav --start 96000 --end 192000 --samples"));
    // "Take 5" belongs to the second batch, which starts after the first is done, so its place in
    // the log is fixed although the runs of the first batch may swap.
    EXPECT_EQ(runs[4], "/x/fail_5.wav");
    // Six tasks (the pinned clip has none) in batches of four.
    EXPECT_THAT(h.progress, ElementsAre(std::tuple(4, 6, QStringLiteral("4 clips")),
                                        std::tuple(6, 6, QStringLiteral("2 clips"))));
    EXPECT_TRUE(h.printed.contains(QStringLiteral("Using 4 parallel workers (CPU cores: 2)")));
    EXPECT_TRUE(h.printed.contains(QStringLiteral(
        "[Classify] evidence mode ON — 0 name(s) recognized by the engine as priors, 1 clip(s) "
        "pinned")));

    const Json& clips = out["tracks"][0]["clips"];
    // The path of this clip contains "speech", so the fake program would have called it speech.
    // The reason shows that the name settled it first.
    EXPECT_EQ(clips[0]["decided_by"], "pinned:sync-reference");
    EXPECT_EQ(clips[1]["classification"], "speech");
    EXPECT_EQ(clips[1]["subId"], "dx-sync-dialogue");
    EXPECT_EQ(clips[1]["decided_by"], "ml:speech:0.90");
    EXPECT_EQ(clips[1]["confidence"], 0.9);
    EXPECT_EQ(clips[2]["classification"], "music");
    EXPECT_EQ(clips[3]["classification"], "sfx");
    // The answer for "sfx" carries no STEM_MASSES, and its reason then has no category in it: a
    // confidence of 0.8125 appears as "ml:0.81", where the speech clip gives "ml:speech:0.90".
    EXPECT_EQ(clips[3]["decided_by"], "ml:0.81");
    EXPECT_EQ(clips[4]["classification"], "speech");
    // A failed run and a clip without audio are decided without audio evidence.
    for (int i : {5, 6}) {
        EXPECT_EQ(clips[i]["decided_by"], "no-evidence");
        EXPECT_FALSE(clips[i].contains("confidence"));
    }
    // The clip on the video track has an audio path that would give a verdict, yet it must come
    // out without a classification.
    EXPECT_FALSE(out["tracks"][1]["clips"][0].contains("classification"));
    expectNoTemporaryKeys(out);
    expectUnnamedKeysKept(description, out, "root");
}

// Both clips are settled by their names, so no task is left, no program starts and no progress is
// reported. The second track has no clip list and must not gain one.
TEST(ProcessAudioJson, WithoutTasksThereIsNoProgress) {
    Harness h;
    const Json description = {
        {"tracks",
         {{{"track_name", "Sync"},
           {"track_type", "audio"},
           {"clips",
            {audioClip("2 pop", "/x/speech.wav"), audioClip("Bars and Tone", "/x/m.wav")}}},
          {{"track_name", "Empty"}, {"track_type", "audio"}}}}};
    const Json out = h.runJson(description);
    EXPECT_TRUE(h.progress.empty());
    EXPECT_TRUE(h.runs().isEmpty());
    EXPECT_EQ(out["tracks"][0]["clips"][1]["classification"], "others");
    EXPECT_FALSE(out["tracks"][1].contains("clips"));
}

TEST(ProcessAudioJson, ADescriptionItCannotReadFailsTheWholeCall) {
    // Each case pairs an input with the start of its message, which gives the path to the bad
    // value. The cases with a video track and with no track type show that fields are checked
    // there too. The value 1e300 is a number, but far too large for a 64-bit sample position.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"tracks\": [", "the session description is not JSON: "},
        {"[]", "the session description must be a map, found array"},
        {R"({"tracks": {"a": 1}})", "tracks: expected a list, found object"},
        {R"({"tracks": [{"track_type": "audio", "clips": [{"clip_name": 7}]}]})",
         "tracks[0].clips[0].clip_name: expected text, found number"},
        {R"({"tracks": [{"track_type": "video", "clips": [{"timeline_start_samples": "0"}]}]})",
         "tracks[0].clips[0].timeline_start_samples: expected a number, found string"},
        {R"({"tracks": [{"clips": [{"duration_samples": 1e300}]}]})",
         "tracks[0].clips[0].duration_samples: expected a sample position, found number"},
        {R"({"tracks": [{"track_type": "audio", "clips": [{"duration_seconds": "5"}]}]})",
         "tracks[0].clips[0].duration_seconds: expected a number, found string"},
        {R"({"tracks": [{"track_type": "audio", "clips": [{"extracted_essence_path": 1}]}]})",
         "tracks[0].clips[0].extracted_essence_path: expected text, found number"},
    };
    for (const auto& [text, message] : cases) {
        // A new harness for each case starts with an empty run log, so the last check speaks for
        // this input alone.
        Harness h;
        const auto result = h.run(QString::fromUtf8(text));
        ASSERT_FALSE(result) << text;
        // Compares the beginning only, because the text after "not JSON: " comes from the parser.
        EXPECT_TRUE(result.error().message.startsWith(QString::fromUtf8(message)))
            << text << " gave " << result.error().message.toStdString();
        // The input is rejected as a whole before any clip is sent to the program.
        EXPECT_TRUE(h.runs().isEmpty()) << text;
    }
}

// Small hand-written descriptions, each aimed at one step, with their classified form and the
// log; MIRELO_UPDATE_GOLDENS=1 writes the current results as the new goldens.
TEST(ProcessAudioJson, GoldenDescriptions) {
    const QDir goldens(QStringLiteral(CLASSIFY_GOLDENS_DIR));
    const QStringList inputs =
        goldens.entryList({QStringLiteral("*.in.json")}, QDir::Files, QDir::Name);
    // With no input files the loop would check nothing and the test would pass, so an empty or
    // wrong folder has to fail here.
    ASSERT_FALSE(inputs.isEmpty()) << CLASSIFY_GOLDENS_DIR;
    // Tests whether the variable is present, not what it holds, so a value of 0 also switches to
    // writing.
    const bool update = qEnvironmentVariableIsSet("MIRELO_UPDATE_GOLDENS");
    for (const QString& input : inputs) {
        // Cuts the 8 characters of the ending: "reel.in.json" becomes "reel", from which the names
        // of the output and log files are made.
        const QString stem = input.chopped(int(qstrlen(".in.json")));
        SCOPED_TRACE(stem.toStdString());
        Harness h;
        const auto result = h.run(QString::fromUtf8(readFile(goldens.filePath(input))));
        ASSERT_TRUE(result) << result.error().message.toStdString();
        const Json out = Json::parse(result.value().toStdString());
        const QString outPath = goldens.filePath(stem + QStringLiteral(".out.json"));
        const QString logPath = goldens.filePath(stem + QStringLiteral(".log"));
        const QString log = h.printed.join(QLatin1Char('\n')) + QLatin1Char('\n');
        // Writes both files and goes on to the next input, so an update run compares nothing with
        // the old goldens.
        if (update) {
            writeFile(outPath, QByteArray::fromStdString(out.dump(2) + "\n"));
            writeFile(logPath, log.toUtf8());
            continue;
        }
        // Exceptions are turned off for this parse. A golden that is absent or broken gives a
        // discarded value, and the next line then names the file.
        const Json expected = Json::parse(readFile(outPath).toStdString(), nullptr, false);
        ASSERT_FALSE(expected.is_discarded()) << outPath.toStdString();
        EXPECT_EQ(out, expected) << out.dump(2);
        EXPECT_EQ(log.toStdString(), QString::fromUtf8(readFile(logPath)).toStdString());
        expectNoTemporaryKeys(out);
    }
}

#if defined(WEAVER_EXE)
// Every audio clip of a real session gets a category and a reason from the vocabulary.
void expectEveryAudioClipDecided(const Json& out, const std::string& what) {
    // Reasons beginning with "ml:" are not listed because they carry a figure; they are accepted
    // by their prefix below.
    static const std::set<std::string> categories{"speech", "music", "sfx", "others", "unknown"};
    static const std::set<std::string> reasons{"pinned:sync-reference",
                                               "metadata:ztrk",
                                               "prior:production-metadata",
                                               "prior:engine-name",
                                               "prior:engine-name:sfx-context",
                                               "prior:clip-name",
                                               "prior:clip-name:weak",
                                               "prior:engine-track",
                                               "prior:track-name",
                                               "combined",
                                               "no-evidence",
                                               "low-evidence",
                                               "low-margin"};
    // Counts the clips looked at, so that a session without audio clips fails at the end instead
    // of passing unchecked.
    int audioClips = 0;
    for (const Json& track : out.at("tracks")) {
        // A track without a type takes the empty default and is skipped like any other track that
        // is not audio.
        if (track.value("track_type", "") != "audio" || !track.contains("clips"))
            continue;
        for (const Json& clip : track["clips"]) {
            ++audioClips;
            ASSERT_TRUE(clip.contains("classification")) << what << ": " << clip.dump();
            EXPECT_TRUE(categories.contains(clip["classification"].get<std::string>())) << what;
            const std::string reason = clip.at("decided_by").get<std::string>();
            EXPECT_TRUE(reasons.contains(reason) || reason.starts_with("ml:"))
                << what << ": " << reason;
        }
    }
    EXPECT_GT(audioClips, 0) << what;
    expectNoTemporaryKeys(out);
}

// The real AAF service extracts fixtures; the real AmbroLight (through a private daemon) and the
// plug-in with its knowledge base classify them.
class RealSessions : public ::testing::Test {
protected:
    // Each skip returns from SetUp at once, and GoogleTest then leaves out the test body but still
    // calls TearDown. The cheap checks come first, before the environment is changed or a process
    // is started.
    void SetUp() override {
        const QString bin = QCoreApplication::applicationDirPath();
        if (!QFileInfo(fixtures).isDir())
            GTEST_SKIP() << "AAF fixtures not found at " << AAF_FIXTURES_DIR;
        if (!QFileInfo(ambroLightProgramPath(bin, {})).isExecutable())
            GTEST_SKIP() << "AmbroLight is not built beside the tests";
        if (!qEnvironmentVariableIsEmpty(aafServiceOverrideVariable))
            GTEST_SKIP() << "the service program is overridden";
        // The variables are set before the service starts, so the processes started from here on
        // inherit them. The guards are kept in `env` for as long as the fixture lives.
        env.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", state.path().toUtf8()));
        env.push_back(std::make_unique<ScopedEnv>("TMPDIR", scratch.path().toUtf8()));
        // A socket inside the temporary folder keeps this test's daemon apart from one that the
        // user may already be running.
        env.push_back(std::make_unique<ScopedEnv>(
            "AMBRO_SOCKET", QFile::encodeName(scratch.filePath(QStringLiteral("ambro.sock")))));
        env.push_back(std::make_unique<ScopedEnv>("AMBRO_IDLE_SECONDS", "5"));
        QTcpServer probe;
        // Port 0 lets the system pick a free one. The number must be read before close, and the
        // probe must be closed before the service can listen on that port.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        AafServiceConfig config;
        config.port = port;
        // Takes nothing but the program path from the default configuration. The port is set here
        // twice, in the configuration and in the arguments, and the two must agree for the service
        // to be reached.
        config.programPath = defaultAafServiceConfig([](const QString&) {}).programPath;
        config.programArguments = {QStringLiteral("--port"), QString::number(port)};
        config.healthTimeout = std::chrono::milliseconds(2000);
        config.infoTimeout = config.extractTimeout = std::chrono::milliseconds(120000);
        config.print = [this](const QString& line) { lines.append(line); };
        service = std::make_unique<AafServerService>(std::move(config));
        // Waits until the service is up. A failure here shows what the service printed and keeps
        // the test body from running.
        ASSERT_TRUE(QCoro::waitFor(service->start())) << lines.join('\n').toStdString();
    }
    void TearDown() override {
        // The service is null when SetUp skipped before creating it, and TearDown runs in that
        // case too.
        if (service)
            service->stop();
    }

    // The extracted description of the fixture, or none (the test is then skipped or failed).
    std::optional<QString> extract(const char* name) {
        const QString aaf = QDir(fixtures).filePath(QLatin1String(name));
        // An absent file gives none without a failure, while an extraction that goes wrong gives
        // none and records one. Callers can skip on none in both cases, and the second still turns
        // the test red.
        if (!QFileInfo(aaf).isFile())
            return std::nullopt;
        auto text = QCoro::waitFor(service->fetchAafExtract(aaf));
        if (!text)
            ADD_FAILURE() << name << ": " << lines.join('\n').toStdString();
        return text;
    }

    const QString fixtures = QStringLiteral(AAF_FIXTURES_DIR);
    // The order of these members matters, as they are destroyed from last to first: the service
    // goes before the lines it prints to, then the environment is released, and the folders it
    // points to are removed last.
    QTemporaryDir state;
    QTemporaryDir scratch;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    QStringList lines;
    std::unique_ptr<AafServerService> service;
};

// Linked and embedded audio that extraction writes out, and a session of 22 clips whose media
// are absent (decided from names alone).
const char* const realFixtures[] = {
    "LibAAF/test/aaf/PT_WAV_External_same_directory.aaf",
    "LibAAF/test/aaf/PR_WAV_Internal.aaf",
    "LibAAF/test/aaf/PT_PCM_Internal.aaf",
    "LibAAF/test/aaf/PT_Fades.aaf",
};

TEST_F(RealSessions, EveryAudioClipIsDecided) {
    ClipClassifier classifier(defaultClipClassifierConfig());
    naming::NameRecognitionService names(naming::defaultNameRecognitionConfig());
    QStringList printed;
    ClassificationServices services;
    // The services are handed over as plain pointers to locals of this test, which live until the
    // waiting calls below have returned.
    services.names = &names;
    services.classifier = &classifier;
    services.processorCount = 4;
    services.print = [&](const QString& line) { printed.append(line); };
    int classified = 0;
    for (const char* name : realFixtures) {
        const auto text = extract(name);
        if (!text)
            continue;
        auto held = [](QCoro::Task<ClassifiedDescription> t)
            -> QCoro::Task<std::optional<ClassifiedDescription>> {
            co_return co_await std::move(t);
        };
        const auto result = *QCoro::waitFor(
            held(processAudioJson(*text, CategorySettings::defaults(), {}, true, services)));
        ASSERT_TRUE(result) << name << ": " << result.error().message.toStdString();
        expectEveryAudioClipDecided(Json::parse(result.value().toStdString()), name);
        ++classified;
    }
    // Absent fixtures are passed over one by one; the test counts as skipped only if that leaves
    // no session at all.
    if (classified == 0)
        GTEST_SKIP() << "none of the fixtures is present";
    // Names alone could decide all the clips, so this makes sure that the classifier program was
    // started at least once.
    EXPECT_GT(classifier.processStarts(), 0) << printed.join('\n').toStdString();
}

// The development program on a real extracted description, with and without settings; bad
// input leaves no output file behind.
TEST_F(RealSessions, TheDevelopmentProgram) {
    const auto text = extract(realFixtures[0]);
    if (!text)
        GTEST_SKIP() << "fixture absent: " << realFixtures[0];
    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("in.json"));
    const QString out = work.filePath(QStringLiteral("out.json"));
    const QString settings = work.filePath(QStringLiteral("importSettings.json"));
    writeFile(in, text->toUtf8());
    writeFile(settings, R"({"trackRenameOption": "keepOriginalname"})");
    // Returns the exit code, or -1 if the program did not finish within 300 seconds or ended by a
    // crash. The channels are merged, so error messages arrive in `output` along with the log.
    const auto run = [](const QStringList& arguments, QString* output) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(MIRELO_CLASSIFY_EXE), arguments);
        const bool finished = process.waitForFinished(300000);
        *output = QString::fromUtf8(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QString output;
    for (const QStringList& arguments : {QStringList{in, out}, QStringList{in, out, settings}}) {
        // Removes the result of the round before, so the second round cannot pass by reading the
        // file of the first.
        QFile::remove(out);
        ASSERT_EQ(run(arguments, &output), 0) << output.toStdString();
        const Json classified = Json::parse(readFile(out).toStdString(), nullptr, false);
        ASSERT_FALSE(classified.is_discarded());
        expectEveryAudioClipDecided(classified, "mirelo-classify");
        EXPECT_THAT(output.toStdString(), HasSubstr("[Classify] evidence mode ON"));
    }

    // The file left by the good runs must go first, or the check that bad input writes no output
    // would find it.
    QFile::remove(out);
    writeFile(in, R"({"tracks": 3})");
    EXPECT_EQ(run({in, out}, &output), 1);
    EXPECT_THAT(output.toStdString(), HasSubstr("Error: tracks: expected a list, found number"));
    EXPECT_FALSE(QFileInfo::exists(out));
    // A missing argument gives 2, whereas input or settings that cannot be used give 1.
    EXPECT_EQ(run({in}, &output), 2);
    // The input still holds the bad track list, yet the message is about the settings, so an
    // unreadable settings file is reported ahead of it.
    EXPECT_EQ(run({in, out, work.filePath(QStringLiteral("missing.json"))}, &output), 1);
    EXPECT_THAT(output.toStdString(), HasSubstr("Error: cannot read"));
}
#endif

} // namespace
} // namespace mirelo
