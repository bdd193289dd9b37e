// Classification of whole session descriptions: fake classifier programs with chosen verdicts
// for the driver's own rules and for the golden descriptions, and the real service, AmbroLight
// and plug-in of the build on real AAF fixtures, through the driver and the development program.
#include "common/build_paths.hpp"
#include "full_disk.h"
#include "real_sessions.h"
#include "scoped_env.h"
#include "services/classify/process_audio_json.h"
#include "services/weaver/aaf_server_service.h"
#include "test_support.h"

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

using testing_support::readFile;
using testing_support::writeFile;

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::RealSessions;
using testing_support::ScopedEnv;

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
    // `script`: the fake program's text; null leaves no program where the classifier looks.
    explicit Harness(const char* script = fakeAmbroLight) {
        // The fake script writes runs.log beside itself, so the log lands in this temporary folder
        // and runs() can read it there. Each Harness has a folder of its own, which keeps the runs
        // of one test out of another's count.
        program_ = dir_.filePath(QStringLiteral("AmbroLight"));
        if (script) {
            writeFile(program_, script);
            ::chmod(QFile::encodeName(program_).constData(), 0755);
        }
        // The classifier is built here and not in an initialiser list because its settings need
        // the program's path, which exists only once the temporary folder does.
        ClipClassifierConfig config;
        config.programPath = program_;
        config.print = recorder();
        classifier_ = std::make_unique<ClipClassifier>(config);
        naming::NameRecognitionConfig names;
        // Opening the channel throws, so no test depends on a plug-in being installed. The
        // knowledge base is an empty JSON object for the same reason: names are judged by the
        // keyword lists alone.
        names.openChannel = []() -> std::unique_ptr<naming::MethodChannel> {
            throw naming::ChannelError("no plug-in in these tests");
        };
        names.loadKnowledgeBase = [] { return QStringLiteral("{}"); };
        names.print = recorder();
        names_ = std::make_unique<naming::NameRecognitionService>(names);
    }

    // The returned function keeps a pointer to this Harness, and both services hold such a
    // function for as long as they live. A Harness must therefore stay at one address and not be
    // moved after construction.
    PrintFn recorder() {
        return [this](const QString& line) { printed.append(line); };
    }

    // The pointers are lent: the Harness keeps ownership and must outlive the call that uses them.
    // The processor count is fixed so that the worker line in the log is the same on every
    // machine.
    ClassificationServices services() {
        ClassificationServices s;
        s.names = names_.get();
        s.classifier = classifier_.get();
        s.processorCount = 2;
        s.print = recorder();
        return s;
    }

    // Runs one description to its end and returns the value or error of the driver. The inner
    // coroutine wraps the outcome in an optional, which the star at the end takes off again. It
    // captures nothing and takes the task by value, so its frame holds all it needs after the
    // lambda's own scope.
    ClassifiedDescription run(const QString& json, bool renameAll = false) {
        auto held = [](QCoro::Task<ClassifiedDescription> t)
            -> QCoro::Task<std::optional<ClassifiedDescription>> {
            co_return co_await std::move(t);
        };
        // Each call is stored as (done, total, label), so a test can check the number and order of
        // the calls as well as their values.
        auto progressFn = [this](int done, int total, const QString& label) {
            progress.push_back({done, total, label});
        };
        // The wait blocks until the coroutine has finished. This is what makes it correct to
        // capture this in the progress function and to pass the local lambdas on.
        return *QCoro::waitFor(held(processAudioJson(json, CategorySettings::defaults(), progressFn,
                                                     renameAll, services())));
    }

    // A helper that returns a value cannot use the ASSERT macros, so a failed run is recorded here
    // and a null value comes back. A caller that goes on to index the result should check for null
    // first.
    Json runJson(const Json& description) {
        const auto result = run(QString::fromStdString(description.dump()));
        if (!result) {
            ADD_FAILURE() << result.error().message.toStdString();
            return Json();
        }
        return Json::parse(result.value().toStdString());
    }

    // One entry for each start of the program, in the order the script wrote its lines. The last
    // newline leaves no empty entry. The script itself creates the log, so tests that expect no
    // starts rely on a log that was never written reading as an empty list.
    QStringList runs() const {
        return QString::fromUtf8(readFile(dir_.filePath(QStringLiteral("runs.log"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The classifier, the name service and the driver all append here, so the list holds their
    // lines in the one order in which they were printed. The golden logs are made from it.
    QStringList printed;
    std::vector<std::tuple<int, int, QString>> progress;

private:
    // Members are destroyed in reverse order, so both services go before the folder with the
    // program, and before the public lists that their recorders write to. Keep the services last.
    QTemporaryDir dir_;
    QString program_;
    std::unique_ptr<ClipClassifier> classifier_;
    std::unique_ptr<naming::NameRecognitionService> names_;
};

// Start and length are in samples at a fixed 48 kHz: the default 5 seconds become 240000 samples.
// The start is already in samples, so callers write 10 * 48000 for ten seconds. An empty path
// makes a clip that has no audio to classify.
Json audioClip(const char* name, const char* path, double seconds = 5, std::int64_t start = 0) {
    return Json{{"clip_name", name},
                {"timeline_start_samples", start},
                {"duration_samples", std::int64_t(seconds * 48000)},
                {"duration_seconds", seconds},
                {"extracted_essence_path", path}};
}

// Keys that classification writes; every other key must come through as it went in.
const std::set<std::string> writtenKeys{
    "classification", "subId",         "decided_by",     "_margin", "pinned",      "confidence",
    "track_name",     "pt_track_name", "stereo_pair_id", "channel", "display_name"};

// The keys of `before` that classification does not name, in order, with their values, are
// the same in `after`. Tracks are matched by position (classification appends the tracks it
// makes); clips by name, wherever the timeline stages moved them.
void expectUnnamedKeysKept(const Json& before, const Json& after, const std::string& where,
                           const Json* root = nullptr) {
    // The outermost call passes no root, so its own result becomes the root. The recursion hands
    // it down unchanged, because a clip may have to be looked up on a different track from the one
    // it started on.
    if (!root)
        root = &after;
    std::vector<std::string> orderBefore;
    std::vector<std::string> orderAfter;
    for (const auto& [key, value] : before.items()) {
        // Tracks and clips are left out of the plain comparison since their contents are allowed
        // to change. They are walked separately below.
        if (writtenKeys.contains(key) || key == "tracks" || key == "clips")
            continue;
        orderBefore.push_back(key);
        // The check has to stop here on a missing key, because reading an absent key of a constant
        // JSON object is undefined. It leaves only this level of the recursion; the callers carry
        // on.
        ASSERT_TRUE(after.contains(key)) << where << '.' << key;
        EXPECT_EQ(after[key], value) << where << '.' << key;
    }
    // Only keys that were there before are collected, so added keys do not count as a change of
    // order. The JSON type keeps insertion order, so a key that was removed and written again at
    // the end would show up as a difference.
    for (const auto& [key, value] : after.items())
        if (before.contains(key) && !writtenKeys.contains(key) && key != "tracks" && key != "clips")
            orderAfter.push_back(key);
    EXPECT_EQ(orderBefore, orderAfter) << where;
    if (before.contains("tracks")) {
        // The result may have more tracks but not fewer. This must hold before the loop, which
        // uses the same index on both sides.
        ASSERT_LE(before["tracks"].size(), after["tracks"].size()) << where;
        for (std::size_t i = 0; i < before["tracks"].size(); ++i)
            expectUnnamedKeysKept(before["tracks"][i], after["tracks"][i],
                                  where + ".tracks[" + std::to_string(i) + ']', root);
    }
    if (before.contains("clips")) {
        for (const Json& clip : before["clips"]) {
            // The search goes through every track and keeps the last match, so the check needs
            // clip names that are unique within the description.
            const Json* found = nullptr;
            for (const Json& track : (*root)["tracks"]) {
                const auto clips = track.find("clips");
                if (clips == track.end())
                    continue;
                for (const Json& candidate : *clips)
                    if (candidate.value("clip_name", "") == clip.value("clip_name", ""))
                        found = &candidate;
            }
            ASSERT_NE(found, nullptr) << where << ": " << clip.value("clip_name", "");
            expectUnnamedKeysKept(clip, *found,
                                  where + ".clips[" + clip.value("clip_name", "") + ']', root);
        }
    }
}

// The clip of that name on any track of the classified description.
const Json& clipNamed(const Json& description, const std::string& name) {
    for (const Json& track : description["tracks"]) {
        // A track may have no clip list at all, and indexing it on a constant value would not be
        // valid, so the list is looked up first.
        const auto clips = track.find("clips");
        if (clips == track.end())
            continue;
        for (const Json& clip : *clips)
            if (clip.value("clip_name", "") == name)
                return clip;
    }
    // The function returns a reference, so the not-found case needs an object that outlives the
    // call. The null value serves for that, and the recorded failure tells which name was missing.
    static const Json none;
    ADD_FAILURE() << "no clip named " << name;
    return none;
}

// Walks objects and lists to any depth; plain values end the recursion. Only the prefix _ml is
// refused, so the key _margin, which classification may leave in its result, passes.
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

// Seven audio clips go in. One is pinned, which leaves six tasks, and Lima has no path, which
// leaves five program runs. The counts of tasks and of runs below differ for that reason.
TEST(ProcessAudioJson, ClassifiesInBatchesAndKeepsWhatItDoesNotName) {
    Harness h;
    // Delta has no extracted file, only a source path and a range, and its start of 96000.7 must
    // reach the program as 96000. Its gain and fades, and the markers, are there to be carried
    // through untouched.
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
            {audioClip("Head 2 Pop", "/x/speech_pop.wav"),
             audioClip("Alpha", "/x/speech_1.wav", 5, 10 * 48000),
             audioClip("Bravo", "/x/music_2.wav", 5, 20 * 48000),
             audioClip("Charlie", "/x/sfx_3.wav", 5, 30 * 48000),
             Json{{"clip_name", "Delta"},
                  {"timeline_start_samples", 40 * 48000},
                  {"gain_db", -3.5},
                  {"fades", {{"in", 480}}},
                  {"duration_seconds", 5},
                  {"file_path", "/x/speech_4.wav"},
                  {"source_in_point", 96000.7},
                  {"source_out_point", 192000}},
             audioClip("Kilo", "/x/fail_5.wav", 5, 50 * 48000),
             audioClip("Lima", "", 5, 60 * 48000)}}},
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
    // The size is asserted first because the lines below index the list up to entry 4.
    ASSERT_EQ(runs.size(), 5) << runs.join('\n').toStdString();
    EXPECT_EQ(runs[0], "/x/speech_1.wav");
    EXPECT_THAT(runs.mid(1, 3), ::testing::UnorderedElementsAre(
                                    "/x/music_2.wav", "/x/sfx_3.wav",
                                    "/x/speech_4.wav --start 96000 --end 192000 --samples"));
    // The second batch holds Kilo and Lima, and Lima starts no program, so Kilo's run is certain
    // to be the last one.
    EXPECT_EQ(runs[4], "/x/fail_5.wav");
    // Six tasks (the pinned clip has none) in batches of four.
    EXPECT_THAT(h.progress, ElementsAre(std::tuple(4, 6, QStringLiteral("4 clips")),
                                        std::tuple(6, 6, QStringLiteral("2 clips"))));
    EXPECT_TRUE(h.printed.contains(QStringLiteral("Using 4 parallel workers (CPU cores: 2)")));
    // No name counts as recognized since the engine cannot be reached. The one pinned clip is Head
    // 2 Pop.
    EXPECT_TRUE(h.printed.contains(QStringLiteral(
        "[Classify] evidence mode ON — 0 name(s) recognized by the engine as priors, 1 clip(s) "
        "pinned")));

    // Clips by name: the timeline stages move clips of other categories to tracks of their own.
    const auto clip = [&](const char* name) -> const Json& { return clipNamed(out, name); };
    EXPECT_EQ(clip("Head 2 Pop")["decided_by"], "pinned:sync-reference");
    EXPECT_EQ(clip("Alpha")["classification"], "speech");
    EXPECT_EQ(clip("Alpha")["subId"], "dx-sync-dialogue");
    // The reason carries the confidence with two decimals, so the program's 0.9000 appears as
    // 0.90, while the confidence field holds the number itself.
    EXPECT_EQ(clip("Alpha")["decided_by"], "ml:speech:0.90");
    EXPECT_EQ(clip("Alpha")["confidence"], 0.9);
    EXPECT_EQ(clip("Bravo")["classification"], "music");
    EXPECT_EQ(clip("Charlie")["classification"], "sfx");
    // The fake block for effects has no stem masses, and the reason here has the shorter form
    // without a category. The confidence 0.8125 is shown as 0.81.
    EXPECT_EQ(clip("Charlie")["decided_by"], "ml:0.81");
    EXPECT_EQ(clip("Delta")["classification"], "speech");
    // A failed run and a clip without audio find no evidence and take their track's category.
    for (const char* name : {"Kilo", "Lima"}) {
        EXPECT_EQ(clip(name)["decided_by"], "inherit:track");
        EXPECT_EQ(clip(name)["classification"], "speech");
        EXPECT_FALSE(clip(name).contains("confidence"));
    }
    // New tracks are appended, so the picture track is still at index 1. Its clip points to a file
    // the fake program would call speech, which makes a wrongly classified video clip visible.
    EXPECT_FALSE(out["tracks"][1]["clips"][0].contains("classification"));
    expectNoTemporaryKeys(out);
    expectUnnamedKeysKept(description, out, "root");
}

// Two tracks of one name, clip for clip alike, are two tracks and not the sides of one pair:
// renaming gives each a name of its own without a side, and the clips moved off them go to
// tracks that hold them (never to the right halves of pairs whose left stays empty).
TEST(ProcessAudioJson, TracksOfOneNameAreNoStereoPair) {
    // Both tracks get the same clip names, times and lengths, and differ only in the folder. The
    // fake program looks at the file name alone, so both also get the same verdicts and nothing
    // but the paths tells them apart.
    const auto dxTrack = [](const char* folder) {
        const std::string x = folder;
        return Json{{"track_name", "DX"},
                    {"track_type", "audio"},
                    {"clips",
                     {audioClip("Alpha", (x + "/speech_a.wav").c_str(), 10, 0),
                      audioClip("Bravo", (x + "/speech_b.wav").c_str(), 10, 10 * 48000),
                      audioClip("Cue 1", (x + "/music_1.wav").c_str(), 5, 30 * 48000),
                      audioClip("Cue 2", (x + "/music_2.wav").c_str(), 5, 40 * 48000)}}};
    };
    const Json description = {{"session_info", {{"sample_rate", 48000}}},
                              {"tracks", {dxTrack("/boom"), dxTrack("/lav")}}};
    // Each mode gets a new Harness, so the second pass cannot draw on verdicts cached by the
    // first.
    for (const bool renameAll : {false, true}) {
        SCOPED_TRACE(renameAll ? "rename all" : "keep names");
        Harness h;
        const auto result = h.run(QString::fromStdString(description.dump()), renameAll);
        ASSERT_TRUE(result) << result.error().message.toStdString();
        const Json out = Json::parse(result.value().toStdString());
        ASSERT_GE(out["tracks"].size(), 2u);
        for (std::size_t t = 0; t < 2; ++t) {
            const Json& track = out["tracks"][t];
            EXPECT_FALSE(track.contains("stereo_pair_id")) << t;
            const std::string name = track["track_name"];
            EXPECT_FALSE(name.ends_with("_L") || name.ends_with("_R")) << name;
        }
        // With names kept, both tracks may still be called DX, so different names are required
        // only when everything is renamed.
        if (renameAll) {
            EXPECT_NE(out["tracks"][0]["track_name"], out["tracks"][1]["track_name"]);
        }
        std::size_t musicClips = 0;
        // The input has two tracks, so those from index 2 on were made by classification. Each
        // must hold at least one clip.
        for (std::size_t t = 2; t < out["tracks"].size(); ++t) {
            const Json& track = out["tracks"][t];
            EXPECT_FALSE(track.value("clips", Json::array()).empty())
                << "empty new track " << track["track_name"];
            for (const Json& clip : track.value("clips", Json::array()))
                musicClips += clip["classification"] == "music";
        }
        // Two cues on each of two tracks make four. A lower count means that a music clip was lost
        // or stayed on its old track.
        EXPECT_EQ(musicClips, 4u);
    }
}

// Both clips are recognized by name as sync references. The first one's file would get a speech
// verdict if the program were asked, but with no tasks there must be neither a start nor a
// progress call with a total of zero.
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
    // A track that came without a clip list must not be given an empty one.
    EXPECT_FALSE(out["tracks"][1].contains("clips"));
}

TEST(ProcessAudioJson, ADescriptionItCannotReadFailsTheWholeCall) {
    // Each message gives the path to the bad value, with list indexes. The cases with a video
    // track and with no track type show that clips are checked even where they would not be
    // classified. The number 1e300 is valid JSON but does not fit a 64-bit sample position.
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
    // Nested far deeper than any description, which would exhaust the parser's stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The text opens 100000 lists against a limit of 256. It is kept as a string of its own and
    // joined to the literal cases below, so all go through the same checks.
    const std::pair<std::string, const char*> deepCase{
        deep, "the session description nests deeper than 256 levels"};
    std::vector<std::pair<std::string, const char*>> all(std::begin(cases), std::end(cases));
    all.push_back(deepCase);
    for (const auto& [text, message] : all) {
        Harness h;
        const auto result = h.run(QString::fromStdString(text));
        // The deep case is 200000 characters long, so only the start of the text goes into failure
        // messages.
        const std::string shown = text.substr(0, 80);
        ASSERT_FALSE(result) << shown;
        // Only the beginning is compared, because the parser's own wording may follow the fixed
        // part.
        EXPECT_TRUE(result.error().message.startsWith(QString::fromUtf8(message)))
            << shown << " gave " << result.error().message.toStdString();
        // A bad description has to be refused before any program is started, not halfway through
        // the work.
        EXPECT_TRUE(h.runs().isEmpty()) << shown;
    }
}

// A program that is not there fails the whole classification: every clip would otherwise be
// decided from its name alone without a word. A program that runs and fails on a clip costs
// that clip its audio evidence only.
TEST(ProcessAudioJson, AClassifierThatCannotStartFailsTheWholeCall) {
    // A null script leaves the program file out, so the start itself fails. The other script
    // starts and exits with 1, which is an ordinary failed run.
    const struct {
        const char* script;
        bool fails;
    } cases[] = {
        {nullptr, true},
        {"#!/bin/sh\necho \"Error: no model\" >&2\nexit 1\n", false},
    };
    const Json description = {
        {"tracks",
         {{{"track_name", "Dialogue"},
           {"track_type", "audio"},
           {"clips", {audioClip("a", "/x/speech.wav"), audioClip("b", "/x/speech2.wav")}}}}}};
    for (const auto& c : cases) {
        Harness h(c.script);
        const auto result = h.run(QString::fromStdString(description.dump()));
        // The result is true on success, so its negation is compared with the expected failure. In
        // the second case both clips must still be on the first track.
        EXPECT_EQ(!result, c.fails) << (c.script ? c.script : "no program");
        if (!result)
            EXPECT_TRUE(result.error().message.startsWith(
                QStringLiteral("the clip classifier cannot be started (")))
                << result.error().message.toStdString();
        else
            EXPECT_EQ(Json::parse(result.value().toStdString())["tracks"][0]["clips"].size(), 2U);
    }
}

// Small hand-written descriptions, each aimed at one step, with their classified form and the
// log; MIRELO_UPDATE_GOLDENS=1 writes the current results as the new goldens.
TEST(ProcessAudioJson, GoldenDescriptions) {
    const QDir goldens(QString::fromUtf8(CLASSIFY_GOLDENS_DIR));
    const QStringList inputs =
        goldens.entryList({QStringLiteral("*.in.json")}, QDir::Files, QDir::Name);
    // Without this check an empty or wrong folder would let the loop run zero times and the test
    // pass.
    ASSERT_FALSE(inputs.isEmpty()) << CLASSIFY_GOLDENS_DIR;
    const bool update = qEnvironmentVariableIsSet("MIRELO_UPDATE_GOLDENS");
    for (const QString& input : inputs) {
        // The suffix has eight characters, so take.in.json gives take, and the expected files are
        // then take.out.json and take.log.
        const QString stem = input.chopped(int(qstrlen(".in.json")));
        SCOPED_TRACE(stem.toStdString());
        Harness h;
        const auto result = h.run(QString::fromUtf8(readFile(goldens.filePath(input))));
        ASSERT_TRUE(result) << result.error().message.toStdString();
        const Json out = Json::parse(result.value().toStdString());
        const QString outPath = goldens.filePath(stem + QStringLiteral(".out.json"));
        const QString logPath = goldens.filePath(stem + QStringLiteral(".log"));
        const QString log = h.printed.join(QLatin1Char('\n')) + QLatin1Char('\n');
        // In update mode the files are written and nothing is compared, so the test says nothing
        // about correctness then. The differences have to be read before they are kept.
        if (update) {
            writeFile(outPath, QByteArray::fromStdString(out.dump(2) + "\n"));
            writeFile(logPath, log.toUtf8());
            continue;
        }
        // Parsing without exceptions gives a discarded value for a missing or broken file, which
        // the next line reports with its path.
        const Json expected = Json::parse(readFile(outPath).toStdString(), nullptr, false);
        ASSERT_FALSE(expected.is_discarded()) << outPath.toStdString();
        // The JSON type keeps its keys in order and compares them in order, so a golden also fixes
        // the order of the keys.
        EXPECT_EQ(out, expected) << out.dump(2);
        // The whole log is compared, line order included, so lines printed around parallel runs
        // must not depend on which run ends first.
        EXPECT_EQ(log.toStdString(), QString::fromUtf8(readFile(logPath)).toStdString());
        expectNoTemporaryKeys(out);
    }
}

#if defined(WEAVER_EXE)
// Every audio clip of a real session gets a category and a reason from the vocabulary.
void expectEveryAudioClipDecided(const Json& out, const std::string& what) {
    // Reasons from the program's verdict are not listed because they contain numbers, as in
    // ml:speech:0.90. They are accepted by their prefix further down.
    static const std::set<std::string> categories{"speech", "music", "sfx", "others", "unknown"};
    static const std::set<std::string> reasons{"pinned:sync-reference",
                                               "metadata:ztrk",
                                               "prior:production-metadata",
                                               "prior:engine-name",
                                               "prior:engine-name:sfx-context",
                                               "prior:clip-name",
                                               "prior:clip-name:weak",
                                               "prior:engine-track",
                                               "prior:test-tone-name",
                                               "prior:track-name",
                                               "merge:family",
                                               "merge:run",
                                               "merge:stereo-twin",
                                               "combined",
                                               "no-evidence",
                                               "low-evidence",
                                               "low-margin"};
    int audioClips = 0;
    for (const Json& track : out.at("tracks")) {
        // A track with no type is treated like one that is not audio and is skipped.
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
    // A session in which no audio clip was found would satisfy every check above, so at least one
    // is required.
    EXPECT_GT(audioClips, 0) << what;
    expectNoTemporaryKeys(out);
}

// The program test below uses the first entry, so changing the order changes its input as well.
const char* const realFixtures[] = {
    "LibAAF/test/aaf/PT_WAV_External_same_directory.aaf",
    "LibAAF/test/aaf/PR_WAV_Internal.aaf",
    "LibAAF/test/aaf/PT_PCM_Internal.aaf",
    "LibAAF/test/aaf/PT_Fades.aaf",
};

TEST_F(RealSessions, EveryAudioClipIsDecided) {
    // One classifier and one name service serve all the fixtures, so the start count at the end is
    // a total over the sessions.
    ClipClassifier classifier(defaultClipClassifierConfig());
    naming::NameRecognitionService names(naming::defaultNameRecognitionConfig());
    QStringList printed;
    ClassificationServices services;
    services.names = &names;
    services.classifier = &classifier;
    services.processorCount = 4;
    services.print = [&](const QString& line) { printed.append(line); };
    int classified = 0;
    for (const char* name : realFixtures) {
        const auto text = extract(name);
        // A missing fixture is passed over, and the test is skipped only if none could be used.
        if (!text)
            continue;
        auto held = [](QCoro::Task<ClassifiedDescription> t)
            -> QCoro::Task<std::optional<ClassifiedDescription>> {
            co_return co_await std::move(t);
        };
        // No progress function is given, and all tracks are renamed, so the naming stage runs on
        // real sessions too.
        const auto result = *QCoro::waitFor(
            held(processAudioJson(*text, CategorySettings::defaults(), {}, true, services)));
        ASSERT_TRUE(result) << name << ": " << result.error().message.toStdString();
        expectEveryAudioClipDecided(Json::parse(result.value().toStdString()), name);
        ++classified;
    }
    if (classified == 0)
        GTEST_SKIP() << "none of the fixtures is present";
    // Every clip could also be decided by name or metadata, so this makes sure that the real
    // program was started at least once.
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
    // Returns the exit code, or -1 for a crash or a run longer than five minutes, so neither can
    // be taken for an exit code the tests expect. Error output is merged in, so messages can be
    // checked whichever stream they went to.
    const auto run = [](const QStringList& arguments, QString* output) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromUtf8(MIRELO_CLASSIFY_EXE), arguments);
        const bool finished = process.waitForFinished(300000);
        *output = QString::fromUtf8(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QString output;
    for (const QStringList& arguments : {QStringList{in, out}, QStringList{in, out, settings}}) {
        // The old output is removed so that the second round cannot pass on the file left by the
        // first.
        QFile::remove(out);
        ASSERT_EQ(run(arguments, &output), 0) << output.toStdString();
        const Json classified = Json::parse(readFile(out).toStdString(), nullptr, false);
        ASSERT_FALSE(classified.is_discarded());
        expectEveryAudioClipDecided(classified, "mirelo-classify");
        EXPECT_THAT(output.toStdString(), HasSubstr("[Classify] evidence mode ON"));
    }

    // A disk that fills up during the write: the program fails, naming the output, and the
    // earlier output stays whole.
    {
        const QByteArray before = readFile(out);
        // The earlier output must be larger than the limit set below; otherwise the new one might
        // fit and the write would not fail.
        ASSERT_GT(before.size(), 1024);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The modifier runs in the child between fork and exec, so the 1024 byte limit applies to
        // the program and not to the test process. The helper above has no place for it, hence the
        // separate process object.
        process.setChildProcessModifier([] { testing_support::limitFileSize(1024); });
        process.start(QString::fromUtf8(MIRELO_CLASSIFY_EXE), {in, out});
        ASSERT_TRUE(process.waitForFinished(300000));
        output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
        EXPECT_THAT(output.toStdString(), HasSubstr("Error: cannot write " + out.toStdString()));
        EXPECT_EQ(readFile(out), before);
        // The three files are the input, the output and the settings. Hidden files are counted
        // too, so a partly written temporary file left behind would make it four.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // With the good output gone, a file found after the next run could only come from that run.
    QFile::remove(out);
    writeFile(in, R"({"tracks": 3})");
    EXPECT_EQ(run({in, out}, &output), 1);
    EXPECT_THAT(output.toStdString(), HasSubstr("Error: tracks: expected a list, found number"));
    EXPECT_FALSE(QFileInfo::exists(out));
    // A missing argument gives 2, while input or settings that cannot be used give 1.
    EXPECT_EQ(run({in}, &output), 2);
    EXPECT_EQ(run({in, out, work.filePath(QStringLiteral("missing.json"))}, &output), 1);
    EXPECT_THAT(output.toStdString(), HasSubstr("Error: cannot read"));
    // A folder or a FIFO as input is refused at once, never waited on.
    const QString fifo = work.filePath(QStringLiteral("fifo"));
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. A program that waited would run into the helper's time limit and give -1 instead
    // of 1.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& notAFile : {work.path(), fifo}) {
        EXPECT_EQ(run({notAFile, out}, &output), 1);
        EXPECT_THAT(output.toStdString(), HasSubstr("not a regular file"));
    }
}
#endif

} // namespace
} // namespace mirelo
