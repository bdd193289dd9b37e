// The parser over real AAF files: chosen composition, tracks and clip positions checked by
// hand against the files, and golden session descriptions reviewed once.
#include "aaf/parser.hpp"
#include "common/build_paths.hpp"
#include "json/session_json.hpp"

#include "aaf/class_code.hpp"
#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"
#include "cfb_builder.hpp"
#include "fixture_files.hpp"

#include "vellum/compound_file.hpp"
#include "vellum/names.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace weaver::aaf {
namespace {

using vellum::testkit::fixture;
using vellum::testkit::fixture_files;
using vellum::testkit::fixtures_dir;

#define SKIP_WITHOUT_FIXTURES()                                                                    \
    if (fixture_files().empty())                                                                   \
    GTEST_SKIP() << "no AAF fixtures in " << fixtures_dir()

AafParser parsed(const std::string& relative) {
    auto p = AafParser::create(fixture(relative).string());
    EXPECT_TRUE(p.ok());
    if (!p)
        return {};
    auto r = p->parse();
    EXPECT_TRUE(r.ok()) << r.error().chain();
    return std::move(p).value();
}

std::vector<const ParsedTrack*> audio_tracks(const AafParser& p) {
    std::vector<const ParsedTrack*> out;
    for (const auto& t : p.tracks)
        if (!t.is_video)
            out.push_back(&t);
    return out;
}

struct ClipFact {
    std::int64_t start;
    std::int64_t duration;
};

struct FileFact {
    const char* file;
    const char* composition; // storage path, "" for none
    std::size_t audio_tracks;
    std::size_t track; // an audio track to look into
    std::vector<ClipFact> clips;
    const char* timecode_start;
    double timeline_fps;
    std::uint32_t sample_rate;
    std::uint32_t channels;
};

// Positions checked with an independent reader (olefile and a few lines of Python summing
// component lengths), and against clip names that state their own sample positions.
const FileFact facts[] = {
    // 512-byte sectors, Pro Tools, fades rendered as clips, a channel combiner. Pro Tools
    // writes its slots at 30 fps: the rate is its media's, 44.1 kHz (a fade of one frame is
    // 1470 samples, its media file 1471).
    {"LibAAF/test/aaf/PT_Fades.aaf",
     "/Header-2/Content-3b03/Mobs-1901{63}",
     2,
     0,
     {{1295070, 1470}, {1296540, 19110}, {1315650, 1470}, {1317120, 58800}},
     "00:00:00:00",
     30.0,
     44100,
     1},
    // Pro Tools multi-mono 5.1 at 32 kHz: six channels in one track.
    {"LibAAF/test/aaf/PT_Multichannel_5.1_multi_source.aaf",
     "/Header-2/Content-3b03/Mobs-1901{24}",
     1,
     0,
     {{9600000, 222933}, {9822933, 1066}},
     "00:00:00:00",
     30.0,
     32000,
     6},
    // Resolve: one multichannel source; clip names carry their positions.
    {"LibAAF/test/aaf/DR_Multichannel_5.1_single_source.aaf",
     "/Header-2/Content-3b03/Mobs-1901{0}",
     1,
     0,
     {{14384522, 333918}},
     "00:00:00:00",
     24.0,
     48000,
     6},
    {"LibAAF/test/aaf/DR_Stereo_Clip_Positioning.aaf",
     "/Header-2/Content-3b03/Mobs-1901{0}",
     1,
     0,
     {{0, 93860}, {200000, 93860}, {432000, 93860}, {659321, 93860}},
     "01:00:00:00",
     24.0,
     48000,
     2},
    // Premiere: nested scopes, fades as transitions, 29.97 drop-frame; slots at the video
    // rate and media at 44.1 kHz (26 frames are 38258.3 samples, 150 frames 220720.5).
    {"LibAAF/test/aaf/PR_Fades.aaf",
     "/Header-2/Content-3b03/Mobs-1901{6}",
     2,
     0,
     {{0, 38258}, {220720, 38258}, {441441, 38258}, {662161, 153032}},
     "00:00:00:00",
     30000.0 / 1001.0,
     44100,
     1},
    // Media Composer at 29.97, drop-frame and not, and 23.976.
    {"LibAAF/test/aaf/MC_TC_29.97_DF.aaf",
     "/Header-2/Content-3b03/Mobs-1901{2}",
     2,
     0,
     {{480480, 144144}},
     "01:00:00:00",
     30000.0 / 1001.0,
     48000,
     1},
    {"LibAAF/test/aaf/MC_TC_29.97_NDF.aaf",
     "/Header-2/Content-3b03/Mobs-1901{2}",
     2,
     0,
     {{480480, 144144}},
     "01:00:00:00",
     30000.0 / 1001.0,
     48000,
     1},
    {"LibAAF/test/aaf/MC_TC_23.976.aaf",
     "/Header-2/Content-3b03/Mobs-1901{3}",
     2,
     0,
     {{480480, 144144}},
     "01:00:00:00",
     24000.0 / 1001.0,
     48000,
     1},
    {"LibAAF/test/aaf/MC_Fades.aaf",
     "/Header-2/Content-3b03/Mobs-1901{7}",
     3,
     2,
     {{0, 94494}, {96096, 94494}, {193793, 216215}},
     "01:00:00:00",
     30000.0 / 1001.0,
     48000,
     2},
    // 4096-byte sectors, written by another toolkit.
    {"pyaaf2/tests/test_files/sector_size_512.aaf",
     "/Header-2/Content-3b03/Mobs-1901{c}",
     2,
     1,
     {{307200, 28672}, {380928, 36864}},
     "01:00:00:00",
     24.0,
     48000,
     1},
    {"otio-aaf-adapter/tests/sample_data/composite.aaf",
     "/Header-2/Content-3b03/Mobs-1901{7}",
     1,
     0,
     {{0, 350000}},
     "01:00:00:00",
     24.0,
     48000,
     1},
    // No top-level composition.
    {"AAF-SDK/examples/com-api/ExportPCM/ExportPCM_NoCodecDef.aaf",
     "",
     0,
     0,
     {},
     "00:00:00:00",
     25.0,
     48000,
     1},
    {"pyaaf2/tests/test_files/empty.aaf", "", 0, 0, {}, "00:00:00:00", 25.0, 48000, 1},
};

TEST(RealFiles, TracksAndClipsMatchWhatWasCheckedByHand) {
    SKIP_WITHOUT_FIXTURES();
    for (const auto& f : facts) {
        SCOPED_TRACE(f.file);
        const AafParser p = parsed(f.file);
        ASSERT_TRUE(p.timing.has_value());
        EXPECT_EQ(p.composition_path, f.composition);
        const auto audio = audio_tracks(p);
        ASSERT_EQ(audio.size(), f.audio_tracks);
        EXPECT_EQ(p.timing->timecode_start, f.timecode_start);
        EXPECT_DOUBLE_EQ(p.timing->timeline_fps, f.timeline_fps);
        EXPECT_EQ(p.timing->sample_rate, f.sample_rate);
        if (f.clips.empty())
            continue;
        const ParsedTrack& t = *audio.at(f.track);
        EXPECT_EQ(t.track_channels, f.channels);
        ASSERT_GE(t.clips.size(), f.clips.size());
        for (std::size_t i = 0; i < f.clips.size(); ++i) {
            EXPECT_EQ(t.clips[i].timeline_start, f.clips[i].start) << "clip " << i;
            EXPECT_EQ(t.clips[i].duration, f.clips[i].duration) << "clip " << i;
            EXPECT_EQ(t.clips[i].channel_count, f.channels) << "clip " << i;
        }
    }
}

// The fixtures' notes list the sound tracks that independent readers find in each file.
std::map<std::string, std::size_t> sound_tracks_from_notes() {
    std::ifstream in(fixtures_dir() / "README.md");
    std::map<std::string, std::size_t> out;
    const std::regex row(R"(^\| `([^`]+)` \| [^|]+ \| [^|]+ \| [^|]+ \| (\d+) \|)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, row))
            out[m[1]] = static_cast<std::size_t>(std::stoul(m[2]));
    return out;
}

TEST(RealFiles, EveryFileParsesWithTheSoundTracksOthersFind) {
    SKIP_WITHOUT_FIXTURES();
    const auto notes = sound_tracks_from_notes();
    std::size_t compared = 0;
    for (const auto& path : fixture_files()) {
        SCOPED_TRACE(path.string());
        auto p = AafParser::create(path.string());
        ASSERT_TRUE(p.ok());
        auto r = p->parse();
        ASSERT_TRUE(r.ok()) << r.error().chain();
        const std::string relative = std::filesystem::relative(path, fixtures_dir()).string();
        if (const auto it = notes.find(relative); it != notes.end()) {
            EXPECT_EQ(audio_tracks(*p).size(), it->second);
            ++compared;
        }
        // The description writes without failing for every file.
        const auto doc = build_session_json(*p);
        EXPECT_EQ(doc["summary"]["total_audio_tracks"], audio_tracks(*p).size());
    }
    EXPECT_GT(compared, 0u);
}

TEST(RealFiles, StartTimecodesAtEveryRate) {
    SKIP_WITHOUT_FIXTURES();
    const std::pair<const char*, const char*> cases[] = {
        {"MC_TC_23.976", "24 non-drop"},      {"MC_TC_24", "24 non-drop"},
        {"MC_TC_25", "25 non-drop"},          {"MC_TC_29.97_DF", "30 drop-frame"},
        {"MC_TC_29.97_NDF", "30 non-drop"},   {"MC_TC_30_DF", "30 drop-frame"},
        {"MC_TC_30_NDF", "30 non-drop"},      {"MC_TC_50", "50 non-drop"},
        {"MC_TC_59.94_DF", "60 drop-frame"},  {"MC_TC_60_DF", "60 drop-frame"},
        {"MC_TC_60_NDF", "60 non-drop"},      {"MC_TC_100", "100 non-drop"},
        {"MC_TC_119.88_NDF", "120 non-drop"}, {"MC_TC_120_DF", "120 drop-frame"},
        {"MC_TC_120_NDF", "120 non-drop"},
    };
    for (const auto& [name, label] : cases) {
        SCOPED_TRACE(name);
        const AafParser p = parsed(std::string("LibAAF/test/aaf/") + name + ".aaf");
        // Every one of these files starts at one hour, whatever its rate and counting.
        EXPECT_EQ(p.timing->timecode_start, "01:00:00:00");
        EXPECT_EQ(p.aaf_metadata["tier_1"]["aaf_start"], "01:00:00:00");
        EXPECT_EQ(p.aaf_metadata["tier_1"]["timecode_rate"]["label"], label);
        const auto doc = build_session_json(p);
        EXPECT_EQ(doc["session_info"]["timecode_start"], "01:00:00:00");
    }
}

// Markers whose comments state where the editor put them.
TEST(RealFiles, MarkersWithColoursAndComments) {
    SKIP_WITHOUT_FIXTURES();
    struct Marker {
        std::int64_t position;
        const char* timecode;
        const char* colour;
        nlohmann::json described_slots; // null when the marker names none
    };
    using nlohmann::json;
    const std::pair<const char*, std::vector<Marker>> cases[] = {
        // The comments name the tracks: A1 and A2 are slots 3 and 4, the timecode track none.
        {"LibAAF/test/aaf/MC_Markers.aaf",
         {{10, "01:00:00:10", "{'red': 41471, 'green': 12134, 'blue': 6564}", json::array({3})},
          {29, "01:00:00:29", "{'red': 13107, 'green': 52428, 'blue': 52428}", json::array({4})},
          {0, "01:00:00:00", "{'red': 58981, 'green': 58981, 'blue': 6553}", nullptr}}},
        {"LibAAF/test/aaf/DR_Markers.aaf",
         {{1440, "01:01:00:00", "{'red': 57600, 'green': 9216, 'blue': 256}", nullptr},
          {2160, "01:01:30:00", "{'red': 36864, 'green': 4864, 'blue': 65024}", nullptr}}},
    };
    for (const auto& [file, expected] : cases) {
        SCOPED_TRACE(file);
        const AafParser p = parsed(file);
        const auto& markers = p.aaf_metadata["tier_2"]["markers"];
        ASSERT_EQ(markers.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(markers[i]["position"], expected[i].position);
            EXPECT_EQ(markers[i]["timecode"], expected[i].timecode);
            EXPECT_EQ(markers[i]["CommentMarkerColor"], expected[i].colour);
            EXPECT_EQ(markers[i]["type"], "DescriptiveMarker");
            EXPECT_EQ(markers[i].value("DescribedSlots", json()), expected[i].described_slots);
            EXPECT_NE(markers[i]["comment"].get<std::string>().find(expected[i].timecode),
                      std::string::npos);
        }
    }
}

// Effects and selectors around clips: gain, pan and a muted clip keep their clips in place.
TEST(RealFiles, GainPanAndMutedClips) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        std::size_t track;
        std::vector<ClipFact> clips;
    };
    const Case cases[] = {
        {"LibAAF/test/aaf/MC_Audio_Levels.aaf", 0, {{0, 48048}, {48048, 48048}}},
        {"LibAAF/test/aaf/MC_Audio_Levels.aaf", 3, {{0, 144144}}},
        {"LibAAF/test/aaf/MC_Audio_Pan.aaf", 0, {{0, 48048}, {48048, 48048}}},
        {"LibAAF/test/aaf/MC_Clip_Mute.aaf", 0, {{0, 48048}}},
        {"LibAAF/test/aaf/MC_Clip_Mute.aaf", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " track " + std::to_string(c.track));
        const AafParser p = parsed(c.file);
        const ParsedTrack& t = *audio_tracks(p).at(c.track);
        ASSERT_EQ(t.clips.size(), c.clips.size());
        for (std::size_t i = 0; i < c.clips.size(); ++i) {
            EXPECT_EQ(t.clips[i].timeline_start, c.clips[i].start);
            EXPECT_EQ(t.clips[i].duration, c.clips[i].duration);
        }
    }
}

std::string masked_description(const std::string& relative) {
    const AafParser p = parsed(relative);
    nlohmann::json doc = build_session_json(p);
    doc["session_info"]["extraction_date"] = "<date>";
    doc["session_info"]["source_aaf"] = "<fixtures>/" + relative;
    return doc.dump(2) + "\n";
}

// Whole documents for a few files, reviewed by hand once; a change shows as a diff. Set
// WEAVER_UPDATE_GOLDEN=1 to rewrite them after a reviewed change.
TEST(RealFiles, GoldenSessionDescriptions) {
    SKIP_WITHOUT_FIXTURES();
    const std::pair<const char*, const char*> goldens[] = {
        {"LibAAF/test/aaf/MC_TC_29.97_DF.aaf", "mc_tc_2997_df.json"},
        {"LibAAF/test/aaf/DR_Stereo_Clip_Positioning.aaf", "dr_stereo_clip_positioning.json"},
        {"LibAAF/test/aaf/PR_Fades.aaf", "pr_fades.json"},
        {"pyaaf2/tests/test_files/sector_size_512.aaf", "sector_size_512.json"},
    };
    const bool update = std::getenv("WEAVER_UPDATE_GOLDEN") != nullptr;
    for (const auto& [relative, name] : goldens) {
        SCOPED_TRACE(relative);
        const std::string actual = masked_description(relative);
        const std::string golden = std::string(WEAVER_GOLDEN_DIR) + "/" + name;
        if (update) {
            std::ofstream(golden) << actual;
            continue;
        }
        std::ifstream in(golden);
        ASSERT_TRUE(in) << "missing golden file " << golden;
        std::stringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(actual, expected.str());
    }
}

// A copy of a real file, made at test time and rebuilt whole, with edits: each storage's
// children can be changed before the storage is built, and each stream's bytes.
class EditedCopy {
public:
    using Node = vellum::testkit::Node;
    struct Edits {
        std::function<void(const std::string& path, std::vector<Node>& children)> children;
        std::function<void(const std::string& path, std::vector<std::uint8_t>& bytes)> stream;
    };

    EditedCopy(const std::filesystem::path& source, const Edits& edits) {
        char templ[] = "/tmp/weaver-copy-XXXXXX";
        dir_ = ::mkdtemp(templ);
        path_ = dir_ / source.filename();
        auto cfb = vellum::CompoundFile::open_path(source);
        EXPECT_TRUE(cfb.ok());
        if (!cfb)
            return;
        std::map<std::string, std::vector<std::string>> children;
        std::map<std::string, vellum::EntryInfo> entries;
        auto walk = cfb->walk();
        while (auto e = walk.next()) {
            const auto slash = e->path.rfind('/');
            const std::string parent = slash == 0 ? "/" : e->path.substr(0, slash);
            if (e->path != "/")
                children[parent].push_back(e->path);
            entries[e->path] = *e;
        }
        std::function<Node(const std::string&)> node = [&](const std::string& path) {
            const auto& e = entries.at(path);
            if (e.type == vellum::ObjectType::stream) {
                auto bytes = std::move(*cfb->open_stream(path)->read_to_end());
                if (edits.stream)
                    edits.stream(path, bytes);
                return Node::stream(*vellum::to_utf16(e.name), std::move(bytes));
            }
            std::vector<Node> inner;
            for (const auto& child : children[path])
                inner.push_back(node(child));
            if (edits.children)
                edits.children(path, inner);
            return Node::dir(*vellum::to_utf16(e.name), std::move(inner), e.clsid);
        };
        std::vector<Node> top;
        for (const auto& child : children["/"])
            top.push_back(node(child));
        if (edits.children)
            edits.children("/", top);
        vellum::testkit::BuildOptions options;
        options.sector_size = cfb->sector_size();
        const auto bytes = vellum::testkit::build_cfb(top, options).bytes;
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~EditedCopy() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

// One mob of the copy gets `extra` more slots (empty ones, like its first slot).
EditedCopy::Edits extra_slots(const std::string& mob, int extra) {
    EditedCopy::Edits edits;
    edits.children = [mob, extra](const std::string& path, std::vector<EditedCopy::Node>& inner) {
        if (path != mob)
            return;
        const auto first = std::find_if(inner.begin(), inner.end(),
                                        [](const auto& n) { return n.name == u"Slots-4403{0}"; });
        ASSERT_NE(first, inner.end());
        const EditedCopy::Node model = *first;
        for (int i = 0; i < extra; ++i) {
            auto slot = model;
            std::ostringstream name;
            name << "Slots-4403{" << std::hex << 100 + i << "}";
            slot.name = *vellum::to_utf16(name.str());
            std::erase_if(slot.children, [](const auto& c) { return c.storage; }); // no segment
            inner.push_back(std::move(slot));
        }
    };
    return edits;
}

// Overwrites the value of property `pid` in a property table, which keeps its size.
void overwrite_property(std::vector<std::uint8_t>& table, std::uint16_t pid,
                        const std::vector<std::uint8_t>& value) {
    const std::size_t n = table[2] | table[3] << 8;
    std::size_t at = 4 + 6 * n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = &table[4 + 6 * i];
        const std::size_t size = e[4] | e[5] << 8;
        if ((e[0] | e[1] << 8) == pid) {
            ASSERT_EQ(size, value.size());
            std::copy(value.begin(), value.end(), table.begin() + std::ptrdiff_t(at));
            return;
        }
        at += size;
    }
    FAIL() << "no property " << pid;
}

std::vector<std::uint8_t> le64_bytes(std::int64_t v) {
    std::vector<std::uint8_t> out(8);
    for (int i = 0; i < 8; ++i)
        out[std::size_t(i)] = std::uint8_t(std::uint64_t(v) >> (8 * i));
    return out;
}

std::string parse_error_of(const std::filesystem::path& path) {
    auto p = AafParser::create(path.string());
    EXPECT_TRUE(p.ok());
    if (!p)
        return {};
    const auto r = p->parse();
    if (r.ok())
        return "parsed";
    EXPECT_EQ(r.error().kind(), ErrorKind::bad_input);
    return r.error().chain();
}

// Copies of a real file whose directory lost the Header object or its Content: damaged files,
// not sessions without anything in them.
TEST(DamagedFiles, WithoutAHeaderOrItsContent) {
    SKIP_WITHOUT_FIXTURES();
    const auto source = fixture("LibAAF/test/aaf/MC_TC_25.aaf");
    struct Case {
        const char* name;
        std::function<void(const std::string&, std::vector<EditedCopy::Node>&)> drop;
        const char* error;
    };
    auto dropping = [](std::string parent, std::u16string child) {
        return [parent, child](const std::string& path, std::vector<EditedCopy::Node>& inner) {
            if (path == parent)
                std::erase_if(inner, [&](const auto& n) { return n.name == child; });
        };
    };
    const Case cases[] = {
        {"the Header's properties", dropping("/Header-2", u"properties"),
         "Damaged file: no Header object"},
        {"the Header storage", dropping("/", u"Header-2"), "Damaged file: no Header object"},
        {"the Content storage", dropping("/Header-2", u"Content-3b03"),
         "Damaged file: the Header object has no Content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditedCopy::Edits edits;
        edits.children = c.drop;
        const EditedCopy copy(source, edits);
        const std::string chain = parse_error_of(copy.path());
        EXPECT_EQ(chain.rfind("Failed to open AAF: " + copy.path().string(), 0), 0u) << chain;
        EXPECT_NE(chain.find(c.error), std::string::npos) << chain;
    }
}

// Values no real session has, written into the composition of a real file: a negative length
// or start of its clip, and start timecodes before midnight or after a whole day. Each is
// refused with the object that holds it named.
TEST(DamagedFiles, ValuesNoSessionHas) {
    SKIP_WITHOUT_FIXTURES();
    const auto source = fixture("LibAAF/test/aaf/MC_TC_25.aaf");
    auto original = AafFile::open_path(source);
    ASSERT_TRUE(original.ok());
    const AafObject* composition = find_composition_mob(*original);
    ASSERT_NE(composition, nullptr);
    std::string clip;     // the audio clip of the composition
    std::string timecode; // its timecode segment
    for (const AafObject& object : original->objects()) {
        const std::string path(object.path);
        if (path.rfind(std::string(composition->path) + "/", 0) != 0)
            continue;
        if (object.class_code() == class_code::source_clip && object.has(pid::component_length) &&
            object.data_kind() == DataKind::Sound)
            clip = path;
        // The start timecode at 25 fps (the file has others at 24).
        if (object.has(pid::timecode_start) &&
            object.property(pid::timecode_start)->data.size() == 8 &&
            object.uint(pid::timecode_fps) == 25u)
            timecode = path;
    }
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(timecode.empty());
    const std::int64_t day_at_25 = 25 * 86400;
    struct Case {
        std::string object;
        std::uint16_t pid;
        std::int64_t value;
        std::string error; // empty: parses
    };
    const Case cases[] = {
        {clip, pid::component_length, -5, "Damaged file: negative length -5 in " + clip},
        {clip, pid::component_length, INT64_MIN,
         "Damaged file: negative length -9223372036854775808 in " + clip},
        {clip, pid::source_clip_start_time, -1, "Damaged file: negative start -1 in " + clip},
        {timecode, pid::timecode_start, -1,
         "Damaged file: start timecode of -1 frames at 25 fps in " + timecode},
        {timecode, pid::timecode_start, day_at_25 + 1,
         "Damaged file: start timecode of 2160001 frames at 25 fps in " + timecode},
        {timecode, pid::timecode_start, day_at_25, ""}, // 24:00:00:00 still reads
        {clip, pid::component_length, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object + " " + std::to_string(c.value));
        EditedCopy::Edits edits;
        edits.stream = [&](const std::string& path, std::vector<std::uint8_t>& bytes) {
            if (path == c.object + "/properties")
                overwrite_property(bytes, c.pid, le64_bytes(c.value));
        };
        const EditedCopy copy(source, edits);
        const std::string chain = parse_error_of(copy.path());
        if (c.error.empty()) {
            EXPECT_EQ(chain, "parsed");
        } else {
            EXPECT_NE(chain.find(c.error), std::string::npos) << chain;
        }
    }
}

// The top-level composition is chosen by its usage code, even when a sub-clip composition of
// the same file has more slots.
TEST(RealFiles, TopLevelCompositionOverASubClipWithMoreSlots) {
    SKIP_WITHOUT_FIXTURES();
    const auto source = fixture("LibAAF/test/aaf/MC_Metadata.aaf");
    auto original = AafFile::open_path(source);
    ASSERT_TRUE(original.ok());
    std::string sub_clip;
    for (const AafObject* mob : original->mobs()) {
        const AafProperty* usage = mob->property(pid::mob_usage_code);
        if (mob->class_code() == class_code::composition_mob && usage &&
            !std::equal(usage_top_level.begin(), usage_top_level.end(), usage->data.begin()))
            sub_clip = mob->path;
    }
    ASSERT_FALSE(sub_clip.empty());
    const EditedCopy copy(source, extra_slots(sub_clip, 7));

    auto p = AafParser::create(copy.path().string());
    ASSERT_TRUE(p.ok());
    auto r = p->parse();
    ASSERT_TRUE(r.ok()) << r.error().chain();
    ASSERT_NE(p->composition_path, sub_clip);
    EXPECT_EQ(p->file->children(sub_clip, "Slots").size(), 8u); // more than the top level's
    const auto audio = audio_tracks(*p);
    EXPECT_EQ(audio.size(), 3u);
    std::size_t clips = 0;
    for (const auto* t : audio)
        clips += t->clips.size();
    EXPECT_EQ(clips, 3u);
    EXPECT_EQ(p->timing->timecode_start, "01:00:00:00");
    EXPECT_EQ(p->aaf_metadata["tier_1"]["aaf_start"], "01:00:00:00");
    EXPECT_EQ(p->aaf_metadata["tier_3"]["session_name"], p->timing->composition_name);
}

// Fades as the editors wrote them: a fade-out overlaps the end of its clip, which plays
// through it; the fade is recorded beside the clip's full length.
TEST(RealFiles, FadeOutsKeepTheirClipsWhole) {
    SKIP_WITHOUT_FIXTURES();
    struct Fade {
        const char* file;
        std::size_t track;
        std::size_t clip;
        std::int64_t duration;
        std::int64_t fade_out;
    };
    const Fade cases[] = {
        {"LibAAF/test/aaf/MC_Fades.aaf", 0, 0, 48048, 8008},
        {"LibAAF/test/aaf/MC_Fades.aaf", 2, 0, 94494, 8008},
        {"LibAAF/test/aaf/MC_Fades.aaf", 2, 2, 216215, 0},
        {"LibAAF/test/aaf/PR_Fades.aaf", 0, 0, 38258, 4414}, // at 44.1 kHz
        {"LibAAF/test/aaf/PR_Fades.aaf", 1, 0, 85345, 14714},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " track " + std::to_string(c.track) + " clip " +
                     std::to_string(c.clip));
        const AafParser p = parsed(c.file);
        const ParsedClip& clip = audio_tracks(p).at(c.track)->clips.at(c.clip);
        EXPECT_EQ(clip.duration, c.duration);
        EXPECT_EQ(clip.fade_out_length, c.fade_out);
        if (!clip.merged_clip_ranges) { // a merged clip ends in its last member's source
            EXPECT_EQ(clip.source_out - clip.source_in, clip.duration);
        }
    }
}

// 240 frames at 24000/1001 are exactly 480480 samples, and the clip there is labelled with
// its frame.
TEST(RealFiles, ExactSampleArithmetic) {
    SKIP_WITHOUT_FIXTURES();
    const AafParser p = parsed("LibAAF/test/aaf/MC_TC_23.976.aaf");
    const ParsedClip& clip = audio_tracks(p).at(0)->clips.at(0);
    EXPECT_EQ(clip.timeline_start, 480480);
    EXPECT_EQ(p.aaf_metadata["tier_1"]["aaf_first_clip"], "01:00:10:00");
    const auto doc = build_session_json(p);
    EXPECT_EQ(doc["tracks"][0]["clips"][0]["timeline_start_timecode"], "01:00:10:00");
    // A clip a fraction of a sample before its frame's real start, at 29.97.
    const AafParser internal = parsed("LibAAF/test/aaf/PR_WAV_Internal.aaf");
    EXPECT_EQ(internal.aaf_metadata["tier_1"]["aaf_first_clip"], "01:00:00:00");
}

// Bit depth from the media's descriptors, and media paths from the clips' file source mobs.
TEST(RealFiles, BitDepthAndMediaPaths) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        std::uint32_t bit_depth;
        std::size_t track;
        std::size_t clip;
        const char* clip_name;
        const char* media_path; // "" when the essence is inside the file
    };
    const Case cases[] = {
        {"LibAAF/test/aaf/PT_WAV_External.aaf", 16, 0, 0, "1000hz-18dbs16b44.1k-01",
         "/c:/Users/user/Desktop/LibAAFTestFiles/res/1000hz-18dbs16b44.1k.wav"},
        {"LibAAF/test/aaf/PT_Fades.aaf", 16, 0, 1, "Fade ",
         "/c:/Users/user/localshare/aaf/PT_FadesdfsgFBHJgwrbJCBB.wav"},
        {"LibAAF/test/aaf/PT_AIFF_External.aaf", 16, 0, 0, nullptr, nullptr},
        {"LibAAF/test/aaf/PT_PCM_Internal.aaf", 16, 0, 0, "1000hz-18dbs16b44.1k-01", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const AafParser p = parsed(c.file);
        const auto doc = build_session_json(p);
        EXPECT_EQ(doc["session_info"]["bit_depth"], c.bit_depth);
        if (!c.clip_name)
            continue;
        const auto& clip = doc["tracks"][c.track]["clips"][c.clip];
        EXPECT_EQ(clip["original_clip_name"], c.clip_name);
        const std::string notes = clip["pro_tools_import"]["notes"];
        if (*c.media_path) {
            EXPECT_EQ(clip["original_media_paths"], nlohmann::json::array({c.media_path}));
            EXPECT_EQ(notes.rfind(std::string("External media file required: ") + c.media_path +
                                      ", place at ",
                                  0),
                      0u);
        } else {
            EXPECT_EQ(notes.find("External media file required"), std::string::npos);
        }
    }
}

// Slot 9 (a tab), 10 and 13 read as text would be control characters: the slot numbers are
// written, in every marker of every file.
TEST(RealFiles, DescribedSlotsAreSlotNumbers) {
    SKIP_WITHOUT_FIXTURES();
    const AafParser p = parsed("otio-aaf-adapter/tests/sample_data/multiple_markers.aaf");
    const auto& markers = p.aaf_metadata["tier_2"]["markers"];
    ASSERT_EQ(markers.size(), 10u);
    EXPECT_EQ(markers[0]["DescribedSlots"], nlohmann::json::array({1}));
    EXPECT_EQ(markers[1]["DescribedSlots"], nlohmann::json::array({9}));
    for (const auto& path : fixture_files()) {
        SCOPED_TRACE(path.string());
        auto q = AafParser::create(path.string());
        ASSERT_TRUE(q.ok());
        ASSERT_TRUE(q->parse().ok());
        const auto& all = q->aaf_metadata["tier_2"]["markers"];
        if (!all.is_array())
            continue;
        for (const auto& marker : all)
            if (marker.contains("DescribedSlots")) {
                ASSERT_TRUE(marker["DescribedSlots"].is_array()) << marker.dump();
                for (const auto& id : marker["DescribedSlots"])
                    EXPECT_TRUE(id.is_number_unsigned()) << marker.dump();
            }
    }
}

const ParsedClip* clip_named(const AafParser& p, std::string_view track, std::string_view clip) {
    for (const auto& t : p.tracks)
        if (!t.is_video && t.name == track)
            for (const auto& c : t.clips)
                if (c.name == clip)
                    return &c;
    return nullptr;
}

// An Avid master clip has a picture slot and a slot per audio channel, each with its own file:
// a clip plays the file of the slot it references (checked by hand against the files' master
// mobs and the SourceMobSlotIDs of the clips).
TEST(RealFiles, EachClipPlaysTheFileOfItsOwnChannel) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        const char* track;
        const char* clip;
        const char* media_path;
    };
    const char* reverb = "//VSD/Tools_Media/Avid MediaFiles/MXF/reverb.1/";
    const Case cases[] = {
        // Not the V01 picture file; the share's host stays a UNC host.
        {"otio-aaf-adapter/tests/sample_data/one_clip.aaf", "A1", "ppjoshm_1 (SIM1)",
         "//VSD/Tools_Media/OMFI MediaFiles/reverb/ppjoshm_1.A01.D8C35C9E69C8A.wav"},
        // Master slot 1 and slot 2: two files of one master clip.
        {"otio-aaf-adapter/tests/sample_data/2997fps.aaf", "A1", "Frame Debugger 0h.mov",
         "Frame Debugger5B204F30A.1.mxf"},
        {"otio-aaf-adapter/tests/sample_data/2997fps.aaf", "A2", "Frame Debugger 0h.mov",
         "Frame Debugger 0h.5B204F30A.mxf"},
        // The A2 track plays the master clip's second channel, not its first.
        {"otio-aaf-adapter/tests/sample_data/multitrack.aaf", "A2", "KOLL-HD.mp4",
         "KOLL-HD.mp4.A259BAB2C8.mxf"},
        {"otio-aaf-adapter/tests/sample_data/multitrack.aaf", "A1", "KOLL-HD.mp4",
         "KOLL-HD.mp4.A159BAB2C8.mxf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.track);
        const AafParser p = parsed(c.file);
        const ParsedClip* clip = clip_named(p, c.track, c.clip);
        ASSERT_NE(clip, nullptr);
        const std::string expected = std::string(c.media_path).rfind("//", 0) == 0
                                         ? std::string(c.media_path)
                                         : reverb + std::string(c.media_path);
        EXPECT_EQ(clip->media_path, expected);
    }
}

// On every file: the mob whose file an audio clip plays carries sound.
TEST(RealFiles, NoAudioClipPlaysAPictureFile) {
    SKIP_WITHOUT_FIXTURES();
    std::size_t checked = 0;
    for (const auto& path : fixture_files()) {
        SCOPED_TRACE(path.string());
        auto p = AafParser::create(path.string());
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p->parse().ok());
        const AafFile& f = *p->file;
        std::set<MobId> sounding;
        for (const AafObject* mob : f.mobs())
            for (const AafObject* slot : f.children(mob->path, "Slots"))
                if (const AafObject* segment = f.child(slot->path, "Segment");
                    segment && segment->data_kind() == DataKind::Sound)
                    if (const auto id = mob_id_of(*mob))
                        sounding.insert(*id);
        for (const auto* t : audio_tracks(*p))
            for (const auto& clip : t->clips)
                if (clip.media_mob_id) {
                    EXPECT_TRUE(sounding.count(*clip.media_mob_id)) << clip.media_path;
                    ++checked;
                }
    }
    EXPECT_GT(checked, 100u);
}

// Pro Tools and Premiere write their slots at the video rate: the audio's rate is its media's.
TEST(RealFiles, TheSessionRateIsTheRateOfItsAudio) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        std::uint32_t rate;
        bool found;
    };
    const Case cases[] = {
        {"LibAAF/test/aaf/PT_WAV_External.aaf", 44100, true},
        {"LibAAF/test/aaf/PT_lang_en.aaf", 44100, true},
        {"LibAAF/test/aaf/PT_WAV_External_same_directory.aaf", 32000, true},
        {"LibAAF/test/aaf/PT_PCM_Internal.aaf", 16000, true},
        {"LibAAF/test/aaf/PR_Audio_Levels-noBTM.aaf", 44100, true}, // 44.1 and 22.05 kHz
        {"otio-aaf-adapter/tests/sample_data/one_clip.aaf", 44100, true},
        {"LibAAF/test/aaf/MC_TC_25.aaf", 48000, true},
        {"pyaaf2/tests/test_files/sector_size_512.aaf", 48000, true},          // a slot at 48 kHz
        {"otio-aaf-adapter/tests/sample_data/nesting_test.aaf", 48000, false}, // no audio
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const AafParser p = parsed(c.file);
        EXPECT_EQ(p.timing->sample_rate, c.rate);
        EXPECT_EQ(p.timing->sample_rate_found, c.found);
        for (const auto& t : p.tracks)
            for (const auto& clip : t.clips)
                EXPECT_EQ(clip.sample_rate, c.rate);
        EXPECT_EQ(build_session_json(p)["session_info"]["sample_rate"], c.rate);
    }
}

// A clip of a sub-clip starts in the media where the sub-clip does plus its own start.
TEST(RealFiles, SubClipOffsetsAddUpToTheMedia) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        const char* track;
        const char* clip;
        std::int64_t source_in; // samples at 48 kHz
    };
    const Case cases[] = {
        // Frame 1 of a sub-clip that starts at frame 1101 of its master, at 24 fps.
        {"otio-aaf-adapter/tests/sample_data/"
         "subclip_sourceclip_references_compositionmob_with_mastermob.aaf",
         "DX", "Subclip.BREATH", 1102 * 2000},
        // Frame 0 of a sub-clip that starts at frame 30 of its master, at 29.97 fps.
        {"LibAAF/test/aaf/MC_Metadata.aaf", "A3", "1000hz-18dbs16b44.1k.wav.Sub.01", 48048},
        {"LibAAF/test/aaf/MC_Audio_Levels.aaf", "A3", "1000hz-18dbs16b44.1k.wav.Sub.01", 48048},
        // A master clip at frame 30: unchanged.
        {"LibAAF/test/aaf/MC_Metadata.aaf", "A2", "1000hz-18dbs16b44.1k.wav", 48048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.track);
        const AafParser p = parsed(c.file);
        const ParsedClip* clip = clip_named(p, c.track, c.clip);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->source_in, c.source_in);
        EXPECT_EQ(clip->source_out, clip->source_in + clip->duration);
        EXPECT_TRUE(clip->media_mob_id.has_value());
        const auto doc = build_session_json(p);
        bool written = false;
        for (const auto& t : doc["tracks"])
            for (const auto& d : t["clips"])
                if (d["original_clip_name"] == c.clip && t["track_name"] == c.track) {
                    EXPECT_EQ(d["pro_tools_import"]["source_offset_samples"], c.source_in);
                    written = true;
                }
        EXPECT_TRUE(written);
    }
}

} // namespace
} // namespace weaver::aaf
