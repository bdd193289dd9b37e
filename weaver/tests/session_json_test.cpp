// The session description: timecode texts, names made unique, session end, essence
// matching and WAV metadata.
#include "json/session_json.hpp"

#include "audio/metadata.hpp"
#include "common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace weaver {
namespace {

namespace fs = std::filesystem;
using aaf::AafParser;
using aaf::ParsedClip;
using aaf::ParsedTrack;
using nlohmann::json;

// A scratch folder that also makes files of a given size.
struct TempDir : common::TempDir {
    TempDir() : common::TempDir("weaver-json") {}
    // Writes size bytes of 'x' and returns the full path. The stream is a temporary, so it is
    // flushed and closed at the end of its statement and the file has its full size before a test
    // measures it.
    std::string file(const std::string& name, std::size_t size) const {
        const fs::path p = path() / name;
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p.string();
    }
};

// Builds a clip whose media path equals its name and whose source range ends at its duration. A
// test of a clip without media has to clear media_path itself.
ParsedClip clip(std::string name, std::int64_t start, std::int64_t duration) {
    ParsedClip c;
    c.name = std::move(name);
    c.media_path = c.name;
    c.timeline_start = start;
    c.duration = duration;
    c.source_out = duration;
    return c;
}

ParsedTrack track(std::string name, std::vector<ParsedClip> clips, bool video = false) {
    ParsedTrack t;
    t.name = std::move(name);
    t.clips = std::move(clips);
    t.is_video = video;
    return t;
}

// Builds a parse result without reading an AAF. The file name has two dots on purpose: only the
// last extension may go, so the session is called "Reel 1.v2". Without a timing argument the
// description falls back to its defaults.
AafParser parser_with(std::vector<ParsedTrack> tracks,
                      std::optional<aaf::SessionTiming> timing = std::nullopt) {
    AafParser p;
    p.path = "/nowhere/Reel 1.v2.aaf";
    p.tracks = std::move(tracks);
    p.timing = std::move(timing);
    return p;
}

// Checks the conversion from a sample position to timecode text: position / rate * fps, cut down
// to a whole frame, then split into fields. A rate or frame rate of zero gives all zeros instead
// of a division by zero.
TEST(SamplesToTimecode, Table) {
    struct Case {
        std::int64_t position;
        std::uint32_t rate;
        Rational fps;
        bool drop;
        const char* text;
    };
    const Rational ntsc{30000, 1001};
    // 107892 frames show both countings. Without drop-frame, 107892 / 30 is 3596 s and 12 frames,
    // so 00:59:56:12. Drop-frame skips two numbers in 54 minutes of each hour, 108 in all, and
    // 107892 + 108 = 108000 reads 01:00:00:00. One frame lasts 1601.6 samples there, so 172799828
    // is the first whole sample inside that frame. A negative position keeps its sign in the frame
    // field, hours run on past 24, and the largest position must not overflow when multiplied by
    // the frame rate.
    const Case cases[] = {
        {95952, 48000, {25, 1}, false, "00:00:01:24"}, // 1.999 s: frames are never rounded up
        {172800000, 48000, {25, 1}, false, "01:00:00:00"},
        {480480, 48000, ntsc, false, "00:00:10:00"}, // 300 frames of 29.97
        {480479, 48000, ntsc, false, "00:00:09:29"},
        {480480, 48000, ntsc, true, "00:00:10:00"},
        {480480, 48000, {24000, 1001}, false, "00:00:10:00"}, // 240 frames of 23.976
        {172799828, 48000, ntsc, true, "01:00:00:00"},        // 107892 frames
        {172799828, 48000, ntsc, false, "00:59:56:12"},
        {48000, 0, {25, 1}, false, "00:00:00:00"},
        {48000, 48000, {0, 1}, false, "00:00:00:00"},
        {-9600, 48000, {25, 1}, false, "00:00:00:-5"},
        {96000LL * 3600 * 100, 96000, {24, 1}, false, "100:00:00:00"},
        {std::numeric_limits<std::int64_t>::max(), 48000, ntsc, true, "53376048959:41:57:11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(samples_to_timecode(c.position, c.rate, c.fps, c.drop), c.text) << c.position;
}

TEST(SessionJson, DefaultsWithoutTiming) {
    const json doc = build_session_json(parser_with({}));
    EXPECT_EQ(doc["session_info"]["sample_rate"], 48000);
    EXPECT_EQ(doc["session_info"]["timeline_fps"], 24.0);
    EXPECT_EQ(doc["session_info"]["timecode_start"], "00:00:00:00");
    EXPECT_EQ(doc["session_info"]["bit_depth"], 24);
    EXPECT_EQ(doc["session_info"]["name"], "Reel 1.v2");
    EXPECT_EQ(doc["session_info"]["duration_seconds"], 0.0);
    EXPECT_EQ(doc["summary"]["output_directory"], "");
    // The JSON object keeps its keys sorted, so the text must open with aaf_metadata, written as
    // an empty object and not as null when the parse has none.
    EXPECT_EQ(doc.dump().rfind("{\"aaf_metadata\":{},\"session_info\"", 0), 0u);
}

// The session start shifts the timecode at which a clip is shown, but not its sample positions or
// its duration, which stay relative to the start of the timeline.
TEST(SessionJson, StartOffsetEntersOnlyClipStartTimecodes) {
    aaf::SessionTiming t;
    t.timecode_fps = 25;
    t.timecode_rate = {25, 1};
    // 90000 frames at 25 fps are 3600 s, the same hour that the start text below gives.
    t.timecode_start_frames = 90000;
    t.timeline_fps = 25;
    t.timeline_rate = {25, 1};
    t.timecode_start = "01:00:00:00";
    const json doc = build_session_json(parser_with({track("A", {clip("x", 0, 48000)})}, t));
    const json& c = doc["tracks"][0]["clips"][0];
    EXPECT_EQ(c["timeline_start_timecode"], "01:00:00:00");
    EXPECT_EQ(c["timeline_start_samples"], 0);
    EXPECT_EQ(c["pro_tools_import"]["place_at_samples"], 0);
    EXPECT_EQ(c["duration_timecode"], "00:00:01:00");

    // With no timecode rate the start is taken from its text, read at the timeline rate. The frame
    // count is still 90000, which at 24 fps would read 01:02:30:00, so the expected text proves
    // that the count is ignored here.
    t.timecode_fps = 0;
    t.timecode_rate = {0, 1};
    t.timecode_start = "01:00:00:12";
    t.timeline_fps = 24;
    t.timeline_rate = {24, 1};
    EXPECT_EQ(
        build_session_json(parser_with({track("A", {clip("x", 0, 1)})},
                                       t))["tracks"][0]["clips"][0]["timeline_start_timecode"],
        "01:00:00:12");
    // A start text with three fields instead of four can't be read as timecode, and the offset
    // becomes zero.
    t.timecode_start = "01:00:00";
    EXPECT_EQ(
        build_session_json(parser_with({track("A", {clip("x", 0, 1)})},
                                       t))["tracks"][0]["clips"][0]["timeline_start_timecode"],
        "00:00:00:00");
}

// The session start and the clip start are formatted by different routes: the first is ready-made
// text, the second is calculated from a frame count and a rate of 30000/1001. They must agree
// under drop-frame too, or a clip at position 0 would seem to start elsewhere than its session.
TEST(SessionJson, AClipAtTheSessionStartReadsLikeTheSessionStart) {
    aaf::SessionTiming t;
    t.timecode_fps = 30000.0 / 1001.0;
    t.timecode_rate = {30000, 1001};
    t.timecode_start_frames = 107892;
    t.timeline_fps = 30000.0 / 1001.0;
    t.timeline_rate = {30000, 1001};
    t.drop_frame = true;
    t.timecode_start = aaf::timecode_text(107892, 30, true);
    const json doc = build_session_json(parser_with({track("A", {clip("x", 0, 100)})}, t));
    EXPECT_EQ(doc["session_info"]["timecode_start"], "01:00:00:00");
    EXPECT_EQ(doc["tracks"][0]["clips"][0]["timeline_start_timecode"], "01:00:00:00");
}

// The ends are 800, 500 and 600 samples. The latest one belongs to the first clip, so taking the
// end of the last clip, or of the last one on a track, would fail.
TEST(SessionJson, SessionEndIsTheLatestClipEnd) {
    const json doc =
        build_session_json(parser_with({track("A", {clip("a", 0, 800), clip("b", 100, 400)}),
                                        track("V", {clip("v", 0, 600)}, true)}));
    EXPECT_EQ(doc["session_info"]["duration_seconds"], 800.0 / 48000.0);
}

// A repeated track name gets the first free suffix. The third track wants "Dialog", finds
// "Dialog.1" taken and becomes "Dialog.2"; an empty name follows the same rule and becomes ".1".
// Audio and video keep separate sets of names and separate indexes, so the video track stays
// "Dialog" with index 0 although it comes seventh in the parse.
TEST(SessionJson, TrackNamesAreUniquePerKind) {
    const json doc = build_session_json(parser_with(
        {track("Dialog", {}), track("Dialog.1", {}), track("Dialog", {}), track("Dialog", {}),
         track("", {}), track("", {}), track("Dialog", {}, true)}));
    std::vector<std::string> names;
    for (const auto& t : doc["tracks"])
        names.push_back(t["track_name"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Dialog", "Dialog.1", "Dialog.2", "Dialog.3", "", ".1"}));
    EXPECT_EQ(doc["video_tracks"][0]["track_name"], "Dialog");
    EXPECT_EQ(doc["video_tracks"][0]["track_index"], 0);
    EXPECT_EQ(doc["tracks"][5]["track_index"], 5);
    // A name that an earlier track was given is taken too.
    const json later =
        build_session_json(parser_with({track("D", {}), track("D", {}), track("D.1", {})}));
    EXPECT_EQ(later["tracks"][2]["track_name"], "D.1.1");
}

// Clip names are counted over all the audio tracks together, and a name used once stays as it is.
// Unlike track names, a name that appears later is respected too: "A-01" belongs to the last clip,
// so the two clips called "A" become "A-02" and "A-03". The video clip "A" takes no part in the
// count.
TEST(SessionJson, ClipNamesAreNumberedWhenShared) {
    const json doc = build_session_json(
        parser_with({track("1", {clip("A", 0, 1), clip("", 1, 1)}),
                     track("2", {clip("A", 0, 1), clip("", 1, 1), clip("A-01", 2, 1)}),
                     track("V", {clip("A", 0, 1)}, true)}));
    std::vector<std::string> names, originals;
    for (const auto& t : doc["tracks"])
        for (const auto& c : t["clips"]) {
            names.push_back(c["clip_name"]);
            originals.push_back(c["original_clip_name"]);
        }
    EXPECT_EQ(names,
              (std::vector<std::string>{"A-02", "Unnamed-01", "A-03", "Unnamed-02", "A-01"}));
    EXPECT_EQ(originals, (std::vector<std::string>{"A", "Unnamed", "A", "Unnamed", "A-01"}));
    EXPECT_EQ(doc["video_tracks"][0]["clips"][0]["clip_name"], "A");

    // A hundred clips of one name need three digits, and the first number is padded to match:
    // "Take-001", not "Take-01".
    std::vector<ParsedClip> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(clip("Take", i, 1));
    const json hundred = build_session_json(parser_with({track("T", many)}));
    EXPECT_EQ(hundred["tracks"][0]["clips"][0]["clip_name"], "Take-001");
    EXPECT_EQ(hundred["tracks"][0]["clips"][99]["clip_name"], "Take-100");
}

// Separates three ways of showing an absent value: mob_id is present but null,
// original_media_paths is an empty array, and metadata and merged_mob_ids are left out. Readers of
// the JSON may depend on which one is used. A video clip without a media path gets its name plus
// ".mp4" as source file.
TEST(SessionJson, ClipKeysOnCondition) {
    ParsedClip c = clip("x", 0, 10);
    c.media_path = "";
    ParsedTrack t = track("A", {c});
    t.channel = "left";
    ParsedClip v = clip("Cut 1", 0, 10);
    v.media_path = "";
    const json doc = build_session_json(parser_with({t, track("V", {v}, true)}));
    const json& a = doc["tracks"][0];
    EXPECT_EQ(a["channel"], "left");
    EXPECT_TRUE(a["clips"][0]["mob_id"].is_null());
    EXPECT_EQ(a["clips"][0]["original_media_paths"], json::array());
    EXPECT_FALSE(a["clips"][0].contains("metadata"));
    EXPECT_FALSE(a["clips"][0].contains("merged_mob_ids"));
    EXPECT_EQ(doc["video_tracks"][0]["clips"][0]["source_file"], "Cut 1.mp4");
    EXPECT_FALSE(doc["video_tracks"][0]["clips"][0].contains("pro_tools_import"));
    EXPECT_EQ(a["clips"][0].dump().rfind("{\"channel_count\":1,\"clip_index\":0,\"clip_name\"", 0),
              0u);
}

// The streamed text must be the document's dump to the byte, whatever the shape of the tracks.
TEST(SessionJson, StreamedTextIsTheDocumentsDump) {
    // The one value that differs between two descriptions of the same parse.
    auto undated = [](std::string text) {
        const std::string key = "\"extraction_date\": \"";
        const auto at = text.find(key);
        if (at != std::string::npos)
            text.erase(at + key.size(), text.find('"', at + key.size()) - at - key.size());
        return text;
    };
    // Neither string is valid UTF-8: \xff can't occur in it, and \xc3 is the first half of a
    // two-byte character. They check that the streamed text makes the same replacements as the
    // dump.
    ParsedClip broken = clip("Take \xff\xfe", 5, 10);
    broken.metadata = std::make_shared<const aaf::ClipMetadata>(
        aaf::ClipMetadata{{"Comment", "ok"}, {"Z", "\xc3"}});
    ParsedTrack left = track("L", {clip("A", 0, 1), broken});
    left.channel = "left";
    AafParser with_metadata = parser_with({left, track("V", {clip("Cut", 0, 3)}, true)});
    with_metadata.aaf_metadata =
        json{{"a", {{"b", json::array({1, 2.5, "x"})}}}, {"e", json::object()}};
    // Each case is a shape where brackets, commas or indentation could differ, such as an empty
    // array beside a filled one.
    std::vector<std::pair<const char*, AafParser>> cases;
    cases.emplace_back("nothing", parser_with({}));
    cases.emplace_back("tracks without clips", parser_with({track("A", {}), track("V", {}, true)}));
    cases.emplace_back("audio only", parser_with({track("A", {clip("A", 0, 1), clip("A", 1, 1)})}));
    cases.emplace_back("video only", parser_with({track("V", {clip("Cut", 0, 3)}, true)}));
    cases.emplace_back("channel, metadata and broken text", std::move(with_metadata));
    for (const auto& [name, parser] : cases) {
        std::string streamed;
        write_session_json(parser, [&](std::string_view text) { streamed += text; });
        // The replace handler is needed because the default one throws on invalid UTF-8, which
        // would end the last case before the comparison.
        const std::string dumped =
            build_session_json(parser).dump(2, ' ', false, json::error_handler_t::replace);
        EXPECT_EQ(undated(streamed), undated(dumped)) << name;
    }
}

// The duration is not compared with the file size directly: 500 already passes over the file of
// 1000 bytes. When nothing is large enough, the largest file is taken.
TEST(EssenceCandidates, SmallestLargeEnoughElseLargest) {
    TempDir tmp;
    const std::vector<std::string> files{tmp.file("a", 1000), tmp.file("b", 2000)};
    EXPECT_EQ(choose_essence_candidate(files, 300, 0), files[0]);
    EXPECT_EQ(choose_essence_candidate(files, 500, 0), files[1]);
    EXPECT_EQ(choose_essence_candidate(files, 1000, 0), files[1]);
    // With several candidates, sizes are needed to choose, so files that can't be measured give no
    // answer. A single candidate is returned without such a check.
    EXPECT_EQ(choose_essence_candidate({"/no/1", "/no/2"}, 10, 0), std::nullopt);
    EXPECT_EQ(choose_essence_candidate({"/no/1"}, 10, 0), "/no/1");
}

// Takes away one route after another, so that each later check can only succeed by the next: the
// clip's own mob, its essence mob, its mob group, then a shared prefix. The order of the steps
// matters.
TEST(EssenceMatching, ByMobEssenceMobGroupAndPrefix) {
    TempDir tmp;
    AafParser p = parser_with({});
    const std::string id(64, 'a');
    const aaf::MobId mob = *aaf::MobId::parse(id);
    const aaf::MobId essence_mob = *aaf::MobId::parse(std::string(64, 'e'));
    ParsedClip c = clip("x", 0, 10);
    c.mob_id = mob;
    const std::string own = tmp.file("own.wav", 100);
    const std::string essence = tmp.file("essence.wav", 100);
    ExtractionResults results{{id, own}, {std::string(64, 'e'), essence}};
    p.essence_mob_of[mob] = essence_mob;
    // Both files could match here, and the clip's own mob wins over its essence mob.
    EXPECT_EQ(matched_essence(c, p, &results), own);
    results.erase(id);
    EXPECT_EQ(matched_essence(c, p, &results), essence);

    p.essence_mob_of.clear();
    p.essence_groups[essence_mob] = {mob, essence_mob};
    EXPECT_EQ(matched_essence(c, p, &results), essence);

    p.essence_groups.clear();
    // Shares the first 40 digits with the clip's id and differs in the remaining 24, so an exact
    // lookup misses it.
    std::string similar = id.substr(0, 40) + std::string(24, 'f');
    ExtractionResults by_prefix{{similar, own}};
    EXPECT_EQ(matched_essence(c, p, &by_prefix), own);
    c.mob_id = aaf::MobId::parse(id.substr(0, 38)); // shorter than the 40 digits compared
    EXPECT_EQ(matched_essence(c, p, &by_prefix), std::nullopt);

    ParsedClip carried = clip("y", 0, 10);
    // An empty path counts as no essence, and a null results pointer is accepted.
    carried.extracted_essence_path = "";
    EXPECT_EQ(matched_essence(carried, p, nullptr), std::nullopt);
}

// An extraction result is only believed if its file exists. Otherwise the clip stays an external
// reference and the extracted total is 0, while the embedded essence total is still 1.
TEST(EssenceMatching, MissingFileIsNotExtractedEssence) {
    AafParser p = parser_with({track("A", {clip("x", 0, 10)})});
    p.tracks[0].clips[0].mob_id = aaf::MobId::parse("6d");
    const ExtractionResults results{{"6d", "/no/such/essence.wav"}};
    const json doc = build_session_json(p, &results);
    const json& c = doc["tracks"][0]["clips"][0];
    EXPECT_EQ(c["media_reference_type"], "ExternalReference");
    EXPECT_FALSE(c.contains("extracted_essence_path"));
    EXPECT_EQ(doc["summary"]["total_extracted_files"], 0);
    EXPECT_EQ(doc["summary"]["total_embedded_essence_files"], 1);
}

// Builds one RIFF chunk: a four-letter id, the size with its lowest byte first, the data, and a
// pad byte after odd data. The pad is not part of the size: "abc" is stored with size 3 but takes
// 12 bytes with its header.
std::string chunk(const std::string& id, const std::string& data) {
    std::string out = id;
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(n >> (8 * i));
    out += data;
    if (n % 2)
        out += '\0';
    return out;
}

// Wraps chunks in a RIFF header after a format chunk of zeros. The chunks are appended exactly as
// given, so a test can pass damaged ones.
std::string wav(const std::string& chunks) {
    std::string body = "WAVE" + chunk("fmt ", std::string(16, '\0')) + chunks;
    std::string out = "RIFF";
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(n >> (8 * i));
    return out + body;
}

// Where iXML and bext both name a value, bext wins: SCENE is 12A, not 9, while TAPE survives
// because only iXML has it. Tag names are case-sensitive, the leading "s" of a bext key is
// removed, and a line without "=" gives no key but stays in the description.
TEST(WavMetadata, IxmlAndBext) {
    TempDir tmp;
    std::string description = "sSCENE=12A\nsTAKE=3\nNote: wild track";
    // The description and originator fields of bext have fixed lengths of 256 and 32 bytes. One is
    // filled with zeros and the other with spaces, and both fillings must be trimmed from the
    // result.
    description.resize(256, '\0');
    std::string originator = "Recorder";
    originator.resize(32, ' ');
    const std::string bext = description + originator + std::string(300, '\0');
    const fs::path file = tmp.path() / "take1.wav";
    std::ofstream(file, std::ios::binary)
        << wav(chunk("iXML", "<BWFXML><SCENE> 9 </SCENE><TAPE>T1</TAPE><scene>x</scene></BWFXML>") +
               chunk("data", "abc") + chunk("bext", bext));
    auto meta = audio::read_audio_metadata(file.string());
    ASSERT_TRUE(meta.ok());
    EXPECT_EQ(*meta, (std::map<std::string, std::string>{
                         {"SCENE", "12A"},
                         {"TAKE", "3"},
                         {"TAPE", "T1"},
                         {"bext_description", "sSCENE=12A\nsTAKE=3\nNote: wild track"},
                         {"originator", "Recorder"}}));
    std::ofstream(tmp.path() / "rf64.wav", std::ios::binary) << "RF64" << std::string(100, '\0');
    // A file of another kind reads successfully with no metadata; only a file that can't be opened
    // is an error.
    EXPECT_TRUE(audio::read_audio_metadata((tmp.path() / "rf64.wav").string())->empty());
    EXPECT_FALSE(audio::read_audio_metadata((tmp.path() / "missing.wav").string()).ok());

    // Beside the AAF: a clip whose media is take1 gets the file's metadata but no essence.
    AafParser p = parser_with({track("A", {clip("take1", 0, 10)})});
    p.path = (tmp.path() / "cut.aaf").string();
    // On a shared key the file's value replaces the clip's, so SCENE becomes 12A, and keys known
    // only to the clip are kept.
    p.tracks[0].clips[0].metadata = std::make_shared<const aaf::ClipMetadata>(
        aaf::ClipMetadata{{"SCENE", "old"}, {"own", "1"}});
    // Copied by value, since a reference into the temporary document would dangle after this
    // statement.
    const json c = build_session_json(p)["tracks"][0]["clips"][0];
    EXPECT_EQ(c["metadata"]["SCENE"], "12A");
    EXPECT_EQ(c["metadata"]["own"], "1");
    EXPECT_EQ(c["media_reference_type"], "ExternalReference");
}

// The walk reads the metadata chunks without decoding the audio, so files that an audio library
// refuses (an unknown or empty format chunk, no data chunk, a cut-off tail) still give theirs.
TEST(WavMetadata, WalkToleratesDamagedAndUnusualFiles) {
    using Meta = std::map<std::string, std::string>;
    // The text is 34 bytes long. The case that keeps only 20 bytes of the chunk therefore has 12
    // of them after the header, and such a partial text must give nothing.
    const std::string scene = chunk("iXML", "<BWFXML><SCENE>4B</SCENE></BWFXML>");
    std::string short_bext = "zTAKE=2";
    // At 200 bytes the chunk can't hold the 256-byte description, so even the readable TAKE at its
    // start is not used.
    short_bext.resize(200, '\0');
    const struct {
        const char* name;
        std::string bytes;
        Meta expected;
    } cases[] = {
        {"no data chunk", wav(scene), {{"SCENE", "4B"}}},
        {"after an odd data chunk and its pad byte",
         wav(chunk("data", "abc") + scene),
         {{"SCENE", "4B"}}},
        {"a chunk running past the end",
         wav(scene + "data\xff\xff\xff\x7f" + "abc"),
         {{"SCENE", "4B"}}},
        {"cut inside the iXML chunk", wav(scene.substr(0, 20)), {}},
        {"iXML that is not UTF-8", wav(chunk("iXML", "<SCENE>\xff</SCENE>")), {}},
        {"bext shorter than its description", wav(chunk("bext", short_bext)), {}},
        {"iXML claiming more than the bound", wav("iXML\x00\x00\x00\x7f<SCENE>1</SCENE>"), {}},
        {"not RIFF", "RIFX" + wav(scene).substr(4), {}},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        const fs::path file = tmp.path() / "take.wav";
        // The cases share one file name, so the old content has to be cut off, or a shorter case
        // would keep the tail of the one before.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto meta = audio::read_audio_metadata(file.string());
        ASSERT_TRUE(meta.ok()) << c.name;
        EXPECT_EQ(*meta, c.expected) << c.name;
    }
}

// The description names the media file that a clip's locator gives, and the bit depth that
// the media has; essence inside the AAF asks for no outside file.
TEST(SessionJson, MediaPathsNotesAndBitDepth) {
    ParsedClip located = clip("Take 1", 0, 10);
    located.media_path = "/Volumes/Media/take1_A01.wav";
    ParsedClip stored = clip("Take 2", 10, 10);
    stored.embedded_essence = true;
    aaf::SessionTiming t;
    t.bit_depth = 16;
    const json doc = build_session_json(parser_with({track("A", {located, stored})}, t));
    const json& c = doc["tracks"][0]["clips"];
    EXPECT_EQ(c[0]["original_media_paths"], json::array({"/Volumes/Media/take1_A01.wav"}));
    EXPECT_EQ(c[0]["pro_tools_import"]["notes"],
              "External media file required: /Volumes/Media/take1_A01.wav, place at 00:00:00:00");
    EXPECT_EQ(
        c[1]["pro_tools_import"]["notes"].get<std::string>().find("External media file required"),
        std::string::npos);
    // The default is 24, so 16 shows that the value comes from the timing.
    EXPECT_EQ(doc["session_info"]["bit_depth"], 16);
}

} // namespace
} // namespace weaver
