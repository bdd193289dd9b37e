// The session-description parser: small descriptions that show each decision, and the
// descriptions the real weaver writes for real AAF files.
#include "common/build_paths.hpp"
#include "io/session_description_parser.h"
#include "project_invariants.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Parsed {
    Result<Project> result;
    QStringList lines;
};

// Runs the parser on JSON text. Json::parse throws on malformed text, so a slip in a test's own
// JSON shows up as an exception and not as a parse error. The callback refers to the local lines
// and may only be used during the call.
Parsed parseText(const std::string& text) {
    QStringList lines;
    auto result = parseExtractedAAFData(Json::parse(text),
                                        [&lines](const QString& line) { lines.append(line); });
    return {std::move(result), lines};
}

// A description with the session values every parse needs and the given tracks.
std::string session(const std::string& tracks, const std::string& extra = "") {
    // At 48000 samples a second the 10 seconds are 480000 samples, and at 25 fps one frame is
    // 1920. extra goes right after the tracks value, so it must start with a comma.
    return R"({"session_info": {"sample_rate": 48000, "duration_seconds": 10, "timeline_fps": 25},
              "tracks": )" +
           tracks + extra + "}";
}

// An audio clip with a path, placed at the start, 1000 samples long.
std::string clip(long long start, long long length = 1000, const std::string& name = "c") {
    return R"({"clip_name": ")" + name + R"(", "original_media_paths": ["/m/)" + name +
           R"(.wav"], "duration_samples": )" + std::to_string(length) +
           R"(, "timeline_start_samples": )" + std::to_string(start) + "}";
}

std::string track(const std::string& name, const std::string& clips = "",
                  const std::string& extra = "") {
    return R"({"track_name": ")" + name + R"(", "track_type": "audio", "clips": [)" + clips + "]" +
           extra + "}";
}

QStringList texts(const std::vector<const char*>& list) {
    QStringList out;
    for (const char* text : list)
        out.append(QString::fromUtf8(text));
    return out;
}

QStringList names(const Project& project) {
    QStringList list;
    for (const Track& t : project.tracks())
        list.append(t.name());
    return list;
}

QStringList proToolsNames(const Project& project) {
    QStringList list;
    for (const Track& t : project.tracks())
        list.append(t.proToolsName());
    return list;
}

TEST(SessionParser, SessionValuesAndTheirDefaults) {
    // The fraction of the rate is cut off before the duration is counted: 10.5 s at 48000 gives
    // 504000, while 48000.9 would have given 504009. The frame rate, timecode start and name are
    // left out so that their defaults show.
    auto parsed = parseText(R"({"session_info": {"sample_rate": 48000.9, "duration_seconds": 10.5},
        "aaf_metadata": {"tier_2": {"markers": [{"position": 50, "comment": "hit"},
                                                {"position": "x", "type": "Other"}, 7]}}})");
    ASSERT_TRUE(parsed.result) << parsed.result.error().toStdString();
    const Project& p = *parsed.result;
    EXPECT_EQ(p.sampleRate(), 48000);
    EXPECT_EQ(p.durationSamples(), 504000);
    EXPECT_EQ(p.fps(), 25.0);
    EXPECT_EQ(p.timecodeStart(), "00:00:00:00");
    EXPECT_EQ(p.name(), "Untitled Project");
    EXPECT_FALSE(p.metadata());
    ASSERT_EQ(p.markers().size(), 2);
    // Positions are given in frames: 50 frames at the default 25 fps are 2 s, or 96000 samples.
    EXPECT_EQ(p.markers()[0].positionSamples, 96000);
    EXPECT_EQ(p.markers()[0].comment, "hit");
    EXPECT_EQ(p.markers()[0].type, "CommentMarker");
    EXPECT_EQ(p.markers()[1].positionSamples, 0);
    EXPECT_EQ(p.markers()[1].type, "Other");

    // A rate of 0 would leave no frame length to count with, so the marker goes to 0 instead of
    // failing the parse.
    auto zeroFps = parseText(R"({"session_info": {"sample_rate": 48000, "duration_seconds": 1,
        "timeline_fps": 0}, "aaf_metadata": {"tier_2": {"markers": [{"position": 50}]}}})");
    ASSERT_TRUE(zeroFps.result);
    EXPECT_EQ(zeroFps.result->markers()[0].positionSamples, 0);

    // Markers of another shape are no markers, not a failure.
    auto oddMarkers = parseText(
        R"({"session_info": {"sample_rate": 48000, "duration_seconds": 1}, "aaf_metadata": [1]})");
    ASSERT_TRUE(oddMarkers.result);
    EXPECT_TRUE(oddMarkers.result->markers().isEmpty());
}

TEST(SessionParser, FailuresNameTheirCause) {
    // Each text is compared whole. Decoding names the place by its path, as in
    // tracks[0].clips[0].clip_name, while other wrong types are reported as a Type error with the
    // key alone. A duration of 1e300 s is a valid number, but its sample count fits no 64-bit
    // integer, so it is refused as out of range.
    const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({})", "session_info is null in JSON response"},
        {R"({"session_info": null})", "session_info is null in JSON response"},
        // The shape is checked as the description is decoded, naming the place.
        {R"({"session_info": [1]})", "session_info: expected a map, found array"},
        {R"({"session_info": {"duration_seconds": 1}})", "sample_rate is null in session_info"},
        {R"({"session_info": {"sample_rate": 48000}})", "duration_seconds is null in session_info"},
        {R"({"session_info": {"sample_rate": "48000", "duration_seconds": 1}})",
         "session_info.sample_rate: expected a number, found string"},
        // No position of the project could be counted at a rate of 0.
        {R"({"session_info": {"sample_rate": 0, "duration_seconds": 1}})",
         "sample_rate is not a positive number in session_info: 0"},
        {R"({"session_info": {"sample_rate": 48000, "duration_seconds": 1e300}})",
         "duration_seconds is out of range in session_info"},
        {R"({"session_info": {"sample_rate": 48000, "duration_seconds": 1, "name": 5}})",
         "Type error: name is a number, not a text"},
        {R"({"session_info": {"sample_rate": 48000, "duration_seconds": 1}, "tracks": {}})",
         "tracks: expected a list, found object"},
        {R"({"session_info": {"sample_rate": 48000, "duration_seconds": 1}, "tracks": [
            {"clips": [{"clip_name": 3, "file_path": "/a.wav", "duration_samples": 1,
                        "timeline_start_samples": 0}]}]})",
         "tracks[0].clips[0].clip_name: expected text, found number"},
        {R"({"session_info": {"sample_rate": 48000, "duration_seconds": 1}, "tracks": [
            {"clips": [{"original_media_paths": "/a.wav"}]}]})",
         "Type error: original_media_paths is a string, not a list"},
    };
    for (const auto& c : cases) {
        auto parsed = parseText(c.json);
        ASSERT_FALSE(parsed.result) << c.json;
        EXPECT_EQ(parsed.result.error(), c.error) << c.json;
    }
}

TEST(SessionParser, TrackNamesLoseTheirChannelWordAndKeepItsCount) {
    // The rows fix an order of precedence: track_channels or channel_count wins over the word in
    // the name, and the word wins over the default of 1. With both words present both are removed
    // and Stereo gives the count. The word must match in case, so (stereo) stays in the name. A
    // count of 6.9 is cut to 6. The j in the raw strings is needed because a closing bracket
    // followed by a quote would end a plain raw string.
    const struct {
        const char* trackJson;
        const char* name;
        int channels;
    } cases[] = {
        {R"j({"track_name": "Dialog (Stereo)"})j", "Dialog", 2},
        {R"j({"track_name": "Dialog (Mono)"})j", "Dialog", 1},
        {R"j({"track_name": "Dialog (Stereo)", "track_channels": 1})j", "Dialog", 1},
        {R"j({"track_name": "Dialog (Stereo)", "channel_count": 6.9})j", "Dialog", 6},
        {R"j({"track_name": "Dialog (Mono) (Stereo)"})j", "Dialog", 2},
        {R"j({"track_name": "Dialog (stereo)"})j", "Dialog (stereo)", 1},
        {R"({"track_name": "Dialog", "display_name": "DX 1", "track_channels": 2})", "DX 1", 2},
        {R"({"clips": [{"file_path": "/a.wav", "duration_samples": 1,
                        "timeline_start_samples": 0}]})",
         "Unnamed Track", 1},
    };
    for (const auto& c : cases) {
        auto parsed = parseText(session(std::string("[") + c.trackJson + "]"));
        ASSERT_TRUE(parsed.result) << c.trackJson;
        ASSERT_EQ(parsed.result->tracks().size(), 1) << c.trackJson;
        const Track& t = parsed.result->tracks()[0];
        EXPECT_EQ(t.name(), c.name) << c.trackJson;
        EXPECT_EQ(t.channelCount(), c.channels) << c.trackJson;
    }
    // Without clips and without a name there is nothing to show.
    auto nameless = parseText(session(R"([{"track_type": "audio"}])"));
    ASSERT_TRUE(nameless.result);
    EXPECT_TRUE(nameless.result->tracks().isEmpty());
}

TEST(SessionParser, ClassifiedKeysReachTheModel) {
    // Metadata texts are trimmed: " 12 " becomes "12", and a take of blanks counts as none, as
    // does an originator that is a number. The track has no display_name, so its shown name comes
    // from track_name while Pro Tools gets pt_track_name.
    auto parsed = parseText(
        session(R"([{"track_name": "Dialog", "track_type": "audio", "pt_track_name": "DX_Dialog",
        "classification": "Dialogue", "channel": "left", "stereo_pair_id": "p1",
        "clips": [{"clip_name": "line", "file_path": "/a.wav", "duration_samples": 10,
                   "timeline_start_samples": 5, "channel_count": 2, "subId": "dx.adr",
                   "metadata": {"SCENE": " 12 ", "TAKE": "  ", "originator": 4}}]}])"));
    ASSERT_TRUE(parsed.result);
    const Track& t = parsed.result->tracks()[0];
    EXPECT_EQ(t.name(), "Dialog");
    EXPECT_EQ(t.proToolsName(), "DX_Dialog");
    EXPECT_EQ(t.category(), Category::speech);
    EXPECT_EQ(t.channel(), "left");
    EXPECT_EQ(t.stereoPairId(), "p1");
    const auto c = parsed.result->getClip(t.clips()[0].clipId);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->channelCount(), 2);
    EXPECT_EQ(c->subcategory(), "dx.adr");
    EXPECT_EQ(c->scene(), "12");
    EXPECT_FALSE(c->take());
    EXPECT_FALSE(c->originator());
    EXPECT_EQ(c->customWaveform().size(), Clip::defaultWaveformPoints);
    EXPECT_THAT(parsed.lines,
                ElementsAre("[Parser] track=\"Dialog\" type=audio channel=left channelCount=null"));
}

TEST(SessionParser, ClipPathsAndSourceRange) {
    // Eight clips, of which five have a path, a length and a start. orig takes the first of its
    // original paths; an extraction wins over the original path unless it is empty;
    // audio_file_path, pro_tools_import and file_path serve the rest.
    auto parsed = parseText(session(R"([{"track_name": "A", "clips": [
        {"clip_name": "orig", "original_media_paths": ["/m/orig.wav", "/m/other.wav"],
         "source_in_point": 100, "source_out_point": 1100.7, "duration_samples": 1000,
         "timeline_start_samples": 0},
        {"clip_name": "extracted", "extracted_essence_path": "/x/extracted.wav",
         "original_media_paths": ["/m/orig.wav"], "source_in_point": 100,
         "source_out_point": 1100, "duration_samples": 1000, "timeline_start_samples": 2000},
        {"clip_name": "emptyExtraction", "extracted_essence_path": "",
         "audio_file_path": "/m/fallback.wav", "duration_samples": 1000,
         "timeline_start_samples": 4000},
        {"clip_name": "ptImport", "pro_tools_import": {"file_path": "/pt/file.wav"},
         "duration_samples": 1000, "timeline_start_samples": 6000},
        {"clip_name": "lost", "duration_samples": 1000, "timeline_start_samples": 8000},
        {"file_path": "/m/noname.wav", "duration_samples": 10, "timeline_start_samples": 9000},
        {"clip_name": "noLength", "file_path": "/m/a.wav", "timeline_start_samples": 1},
        {"clip_name": "noStart", "file_path": "/m/a.wav", "duration_samples": 1}]}])"));
    ASSERT_TRUE(parsed.result);
    const Project& p = *parsed.result;
    ASSERT_EQ(p.tracks().size(), 1);
    QStringList paths;
    for (const PlacedClip& placed : p.tracks()[0].clips())
        paths.append(p.getClip(placed.clipId)->path());
    EXPECT_THAT(paths, ElementsAre("/m/orig.wav", "/x/extracted.wav", "/m/fallback.wav",
                                   "/pt/file.wav", "/m/noname.wav"));
    // orig plays the original media, so its source range is kept, with 1100.7 cut to 1100.
    const auto orig = p.getClip(p.tracks()[0].clips()[0].clipId);
    EXPECT_EQ(orig->sourceInSamples(), 100);
    EXPECT_EQ(orig->sourceOutSamples(), 1100);
    // The same range of 100 to 1100 is given here, but it is dropped because the clip plays the
    // extracted file instead of the original.
    const auto extracted = p.getClip(p.tracks()[0].clips()[1].clipId);
    EXPECT_FALSE(extracted->sourceInSamples());
    EXPECT_FALSE(extracted->sourceOutSamples());
    EXPECT_EQ(p.getClip(p.tracks()[0].clips()[4].clipId)->clipName(), "Unnamed Clip");
    EXPECT_EQ(p.clips().size(), 5);
    // The numbers in the warnings are positions in the input, counted from 0, skipped clips
    // included. A missing name is only reported and the clip is kept, while a missing path, length
    // or start leaves it out. The track's own line follows after its clips. ElementsAre wants
    // exactly these lines in this order, so a new message breaks the test.
    EXPECT_THAT(parsed.lines,
                ElementsAre("        WARNING: no path found for clip 4 \"lost\"",
                            "        Available fields: [clip_name, duration_samples, "
                            "timeline_start_samples]",
                            "        WARNING: clip_name is null for clip 5",
                            "        WARNING: duration_samples is null for clip 6, skipping",
                            "        WARNING: timeline_start_samples is null for clip 7, skipping",
                            "[Parser] track=\"A\" type=null channel=null channelCount=null"));
}

TEST(SessionParser, VideoTracksComeFirst) {
    // Video tracks come from two places: entries of tracks with the type video, and the separate
    // video_tracks list. The project takes them in that order and puts the audio after them,
    // although A1 is first in the input.
    auto parsed = parseText(session(
        R"([{"track_name": "A1", "clips": [{"clip_name": "a", "file_path": "/a.wav",
             "duration_samples": 5, "timeline_start_samples": 0}]},
            {"track_name": "V1", "track_type": "video", "clips": [{"duration_samples": 5,
             "timeline_start_samples": 0}]},
            {"track_name": "V1", "track_type": "video"}])",
        R"j(, "video_tracks": [{"track_name": "Picture (Mono)", "clips": [
             {"clip_name": "shot", "duration_samples": 5, "timeline_start_samples": 9},
             {"duration_samples": 5}]}, {}])j"));
    ASSERT_TRUE(parsed.result);
    const Project& p = *parsed.result;
    // Repeated video names stay as they are, the channel word is removed here too, and the empty
    // entry of video_tracks still makes a track, with the name Video Track.
    EXPECT_THAT(names(p), ElementsAre("V1", "V1", "Picture", "Video Track", "A1"));
    EXPECT_EQ(p.tracks()[0].category(), Category::others);
    EXPECT_EQ(p.tracks()[0].mediaType(), MediaType::video);
    EXPECT_EQ(p.tracks()[2].category(), Category::video);
    // Unlike an audio clip, a video clip without a path is kept, with an empty path and a default
    // name.
    const auto pathless = p.getClip(p.tracks()[0].clips()[0].clipId);
    EXPECT_EQ(pathless->path(), "");
    EXPECT_EQ(pathless->clipName(), "Video Clip");
    EXPECT_EQ(pathless->mediaType(), MediaType::video);
    ASSERT_EQ(p.tracks()[2].clips().size(), 1);
    EXPECT_EQ(p.tracks()[2].clips()[0].timelineStartSamples, 9);
    EXPECT_TRUE(parsed.lines.contains("[Parser] video track=\"Picture\" clips=1"));
    EXPECT_TRUE(parsed.lines.contains("[Parser] video track=\"Video Track\" clips=0"));
    EXPECT_TRUE(testing_support::checkProjectInvariants(p).isEmpty());
}

TEST(SessionParser, RepeatedProToolsNamesBecomeUnique) {
    // The first track with a name keeps it; a later one tries .1, .2 and so on until no other
    // track has that name. In the second case FX.1 comes after the repeated FX, so the names of
    // later tracks count too, and the result is FX.2. The suffix goes on the full name, so a
    // repeated FX.1 becomes FX.1.1. The shown name follows the change unless the track has a
    // display_name, and video tracks are not renamed.
    const struct {
        std::string tracks;
        std::vector<const char*> proTools;
        std::vector<const char*> shown;
    } cases[] = {
        {"[" + track("FX") + "," + track("FX") + "," + track("FX") + "]",
         {"FX", "FX.1", "FX.2"},
         {"FX", "FX.1", "FX.2"}},
        // A suffix that another track already carries is skipped.
        {"[" + track("FX") + "," + track("FX") + "," + track("FX.1") + "]",
         {"FX", "FX.2", "FX.1"},
         {"FX", "FX.2", "FX.1"}},
        {"[" + track("FX.1") + "," + track("FX") + "," + track("FX") + "," + track("FX.1") + "]",
         {"FX.1", "FX", "FX.2", "FX.1.1"},
         {"FX.1", "FX", "FX.2", "FX.1.1"}},
        // A shown name of its own stays; only the Pro Tools name changes.
        {"[" + track("FX") + "," + track("FX", "", R"(, "display_name": "Boom")") + "]",
         {"FX", "FX.1"},
         {"FX", "Boom"}},
        {R"([{"track_name": "V1", "track_type": "video"}, {"track_name": "V1",
             "track_type": "video"}])",
         {"V1", "V1"},
         {"V1", "V1"}},
    };
    for (const auto& c : cases) {
        auto parsed = parseText(session(c.tracks));
        ASSERT_TRUE(parsed.result) << c.tracks;
        EXPECT_EQ(proToolsNames(*parsed.result), texts(c.proTools)) << c.tracks;
        EXPECT_EQ(names(*parsed.result), texts(c.shown)) << c.tracks;
    }
    auto parsed = parseText(session("[" + track("FX") + "," + track("FX") + "]"));
    EXPECT_TRUE(
        parsed.lines.contains(QStringLiteral("[Parser] Dedup track \"FX\" \u2192 \"FX.1\"")));
}

TEST(SessionParser, PlainTrackBesideAnLeftRightPair) {
    // The left side has clips at 0 and 5000, the right only at 0, so the clip at 5000 in the first
    // case shows that a match on one side is enough.
    const std::string pair =
        track("Amb_L", clip(0, 1000, "Amb.L") + "," + clip(5000, 1000, "Amb.L")) + "," +
        track("Amb_R", clip(0, 1000, "Amb.R"));
    // The plain track goes only when each of its clips has a partner on the pair with the same
    // start, length and name. In comparing names the side ending and the case are ignored: Amb and
    // amb both match Amb.L. A track without clips has nothing of its own and goes as well. If one
    // clip has no partner the track stays, and the channel word for its count is added to its
    // name.
    const struct {
        const char* what;
        std::string base;
        std::vector<const char*> names; // what is left, in order
    } cases[] = {
        {"all clips on the pair",
         track("Amb", clip(0, 1000, "Amb") + "," + clip(5000, 1000, "amb")),
         {"Amb_L", "Amb_R"}},
        {"no clips", track("Amb"), {"Amb_L", "Amb_R"}},
        {"one clip elsewhere",
         track("Amb", clip(0, 1000, "Amb") + "," + clip(7000, 1000, "Amb")),
         {"Amb_L", "Amb_R", "Amb (Mono)"}},
        {"one clip elsewhere, stereo",
         track("Amb", clip(7000), R"(, "track_channels": 2)"),
         {"Amb_L", "Amb_R", "Amb (Stereo)"}},
        // Same start is not the same audio: the length and the name must match as well.
        {"same start, other length",
         track("Amb", clip(0, 400, "Amb")),
         {"Amb_L", "Amb_R", "Amb (Mono)"}},
        {"same start and length, other name",
         track("Amb", clip(0, 1000, "Rain")),
         {"Amb_L", "Amb_R", "Amb (Mono)"}},
    };
    for (const auto& c : cases) {
        auto parsed = parseText(session("[" + pair + "," + c.base + "]"));
        ASSERT_TRUE(parsed.result) << c.what;
        EXPECT_EQ(names(*parsed.result), texts(c.names)) << c.what;
        EXPECT_TRUE(testing_support::checkProjectInvariants(*parsed.result).isEmpty()) << c.what;
        // A dropped track's clips stay in the project, placed nowhere.
        const qsizetype baseClips = c.base.find("clip_name") == std::string::npos ? 0 : 1;
        // The pair brings three clips. baseClips adds 1 if the plain track has clips at all, so
        // this is a lower bound; the first case has two such clips.
        EXPECT_GE(parsed.result->clips().size(), 3 + baseClips) << c.what;
    }
    auto dropped = parseText(session("[" + pair + "," + track("Amb", clip(0, 1000, "x")) + "]"));
    EXPECT_TRUE(dropped.lines.contains(QStringLiteral(
        "[Parser] Renamed \"Amb\" \u2192 \"Amb (Mono)\" (has unique clips, L/R pair exists)")));
    auto kept = parseText(session("[" + pair + "," + track("AMB") + "]"));
    EXPECT_TRUE(kept.lines.contains(QStringLiteral(
        "[Parser] Dropping duplicate base-name track \"AMB\" (clips already on L/R pair)")));
}

// Any value in any place: the parse either fails with a text or gives a project that keeps
// the model's rules; it never crashes.
TEST(SessionParser, ValuesOfEveryKindInEveryPlace) {
    // The starting description holds a pair with a plain track, a repeated name, a channel count,
    // a video track and a marker, so that random edits reach the parser's handling of each.
    const Json base = Json::parse(
        session("[" + track("Amb_L", clip(0)) + "," + track("Amb_R", clip(0)) + "," +
                    track("Amb", clip(0) + "," + clip(9)) + "," + track("FX", clip(5)) + "," +
                    track("FX", clip(5, 10, "x"), R"(, "track_channels": 2)") + "]",
                R"(, "video_tracks": [{"track_name": "V", "clips": [{"duration_samples": 1,
             "timeline_start_samples": 2}]}],
             "aaf_metadata": {"tier_2": {"markers": [{"position": 3, "comment": "m"}]}})"));
    // Values at the edges: 1e300 and the largest unsigned integer do not fit a signed 64-bit
    // count, and the smallest signed one has no positive counterpart. (Stereo) is a name that is
    // empty once its channel word is removed, and _l is a side ending with no base name before it.
    const Json kinds[] = {nullptr,
                          0,
                          -1,
                          1.5,
                          1e300,
                          -1e300,
                          std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::uint64_t>::max(),
                          "",
                          "(Stereo)",
                          "_l",
                          Json::array(),
                          Json::array({1}),
                          Json::object(),
                          true};
    // The seed is fixed and the standard defines what mt19937 yields, so the same descriptions
    // come up on each run and a failure can be repeated.
    std::mt19937 random(7);
    int parsedCount = 0;
    for (int round = 0; round < 5000; ++round) {
        Json description = base;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // Walk to a random place and put a random value there.
            Json* place = &description;
            // Each level goes deeper with a chance of 3 in 4, so about a quarter of the walks stop
            // at the root and replace the whole description. The empty check must come before the
            // size is used, because a remainder by 0 is undefined.
            while (place->is_structured() && !place->empty() && random() % 4 != 0) {
                const auto index = random() % place->size();
                auto it = place->begin();
                std::advance(it, index);
                place = &*it;
            }
            *place = kinds[random() % std::size(kinds)];
        }
        auto parsed = parseExtractedAAFData(description, [](const QString&) {});
        if (parsed) {
            ++parsedCount;
            EXPECT_TRUE(testing_support::checkProjectInvariants(*parsed).isEmpty())
                << description.dump();
            // Video tracks are left out because their names may repeat; among audio tracks each
            // name must be unique, so the set must be as large as the list.
            QStringList proToolsNames;
            for (const Track& t : parsed->tracks()) {
                if (t.mediaType() == MediaType::audio)
                    proToolsNames.append(t.proToolsName());
            }
            EXPECT_EQ(QSet<QString>(proToolsNames.begin(), proToolsNames.end()).size(),
                      proToolsNames.size())
                << description.dump();
        } else {
            EXPECT_FALSE(parsed.error().isEmpty()) << description.dump();
        }
    }
    // The edits must leave most descriptions readable, or the rules above go untested.
    EXPECT_GT(parsedCount, 400);
}

// Descriptions that the real weaver writes for real AAF files.
#if defined(WEAVER_EXE)
std::optional<Json> weaverParse(const QString& aaf) {
    // Runs the weaver's parse command on one file and gives it a minute. A program that cannot
    // start, takes longer or exits with a code other than 0 yields no description.
    QProcess process;
    process.start(QString::fromUtf8(WEAVER_EXE), {QStringLiteral("parse"), aaf});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    const QByteArray out = process.readAllStandardOutput();
    // Other output may come before the JSON, so reading starts at the first line that begins with
    // a brace; the 1 skips the newline. Without such a line the whole output is parsed, as when
    // the JSON comes first.
    const qsizetype start = out.indexOf("\n{");
    return parseJson(start < 0 ? out : out.mid(start + 1));
}

TEST(SessionParserOnWeaverOutput, RealFixtures) {
    const QString root = QString::fromUtf8(AAF_FIXTURES_DIR);
    if (!QFileInfo(root).isDir())
        GTEST_SKIP() << "AAF fixtures not found at " << AAF_FIXTURES_DIR;
    // duration and markers are in samples at the file's own rate. DR_Markers has markers at
    // 2880000 and 4320000, which are 60 and 90 s at 48000, although its duration is 0: markers are
    // not limited to the duration. The positions of MC_Markers, 16016, 46446 and 0, show that they
    // are not sorted either.
    const struct {
        const char* file;
        const char* name;
        int sampleRate;
        Samples duration;
        std::vector<const char*> tracks;
        std::vector<int> clipsPerTrack;
        std::vector<Samples> markers;
    } cases[] = {
        {"LibAAF/test/aaf/PT_WAV_External_same_directory.aaf",
         "PT_WAV_External_same_directory",
         32000, // the rate of its audio: its slots give only the video rate
         3602 * 32000,
         {"Audio 1"},
         {1},
         {}},
        {"LibAAF/test/aaf/MC_Markers.aaf",
         "MC_Markers",
         48000,
         48048,
         {"V1", "A1", "A2"},
         {0, 1, 1},
         {16016, 46446, 0}},
        {"LibAAF/test/aaf/DR_Markers.aaf", "DR_Markers", 48000, 0, {"V1"}, {0}, {2880000, 4320000}},
        {"LibAAF/test/aaf/PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel.aaf",
         "PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel",
         44100,
         153 * 44100,
         {"Audio 1", "Audio 2", "Audio 2.1"},
         {6, 6, 6},
         {}},
        {"otio-aaf-adapter/tests/sample_data/30fps.aaf",
         "30fps",
         48000,
         252800,
         {"V1", "A1", "A2"},
         {2, 2, 2},
         {}},
    };
    for (const auto& c : cases) {
        const QString path = QDir(root).filePath(QString::fromUtf8(c.file));
        if (!QFileInfo::exists(path)) {
            ADD_FAILURE() << "fixture missing: " << c.file;
            continue;
        }
        const auto description = weaverParse(path);
        ASSERT_TRUE(description) << c.file;
        auto parsed = parseExtractedAAFData(*description, [](const QString&) {});
        ASSERT_TRUE(parsed) << c.file << ": " << parsed.error().toStdString();
        const Project& p = *parsed;
        EXPECT_EQ(p.name(), c.name);
        EXPECT_EQ(p.sampleRate(), c.sampleRate) << c.file;
        EXPECT_EQ(p.durationSamples(), c.duration) << c.file;
        EXPECT_EQ(names(p), texts(c.tracks)) << c.file;
        std::vector<int> clips;
        for (const Track& t : p.tracks())
            clips.push_back(int(t.clips().size()));
        EXPECT_EQ(clips, c.clipsPerTrack) << c.file;
        std::vector<Samples> markers;
        for (const Marker& m : p.markers())
            markers.push_back(m.positionSamples);
        EXPECT_EQ(markers, c.markers) << c.file;
        EXPECT_TRUE(testing_support::checkProjectInvariants(p).isEmpty()) << c.file;

        // Every audio clip plays the AAF's own media path and keeps its source range.
        const Json& tracks = (*description)["tracks"];
        // Each clip listed here must have an original path and both source points: the description
        // is const, so a missing key is not added, and get throws on a null.
        for (const Json& t : tracks)
            for (const Json& c2 : t["clips"]) {
                const QString media =
                    QString::fromStdString(c2["original_media_paths"][0].get<std::string>());
                bool found = false;
                // The clip is searched for in the whole project, so neither track order nor place
                // matters; path, in point and out point must agree on the same clip.
                for (const auto& made : p.clips())
                    if (made->path() == media &&
                        made->sourceInSamples() == c2["source_in_point"].get<Samples>() &&
                        made->sourceOutSamples() == c2["source_out_point"].get<Samples>())
                        found = true;
                EXPECT_TRUE(found) << c.file << ": " << media.toStdString();
            }
    }
}
#endif

} // namespace
} // namespace mirelo
