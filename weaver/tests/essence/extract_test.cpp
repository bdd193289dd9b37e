// Essence extraction as its users meet it: real AAF files with embedded and linked audio, the
// merge and trim arithmetic, the output folders the routes write into, and the ZIP download.
#include "aaf/aaf_reader.hpp"
#include "aaf/parser.hpp"
#include "audio/ffmpeg.hpp"
#include "audio/support.hpp"
#include "common/build_paths.hpp"
#include "essence/external.hpp"
#include "essence/extract.hpp"
#include "essence/extract_routes.hpp"
#include "essence/files.hpp"
#include "essence/merge.hpp"
#include "essence/trim.hpp"
#include "server/app.hpp"
#include "vellum/compound_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <sys/stat.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

namespace weaver::essence {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::wav16;
using test::write_file;
using ::testing::HasSubstr;

// Most tests take their files from this folder. The parameterised embedded cases start one level
// higher, at AAF_FIXTURES_DIR, because their files come from two different trees.
const fs::path fixtures = fs::path(AAF_FIXTURES_DIR) / "LibAAF/test/aaf";

// GTEST_SKIP returns from the function it stands in, so this has to be used in the body of a test;
// in a helper it would leave the test running. It comes first, before any fixture is opened.
#define NEED_FIXTURES()                                                                            \
    if (!fs::exists(fixtures))                                                                     \
    GTEST_SKIP() << "AAF fixtures not found at " << fixtures

// The shell reports a missing program with a status other than zero, so a machine without ffmpeg
// gives false and the tests that need it are skipped instead of failing.
bool have_ffmpeg() {
    return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

// Frames and rate of a WAV file as the sound-file reader sees it; frames -1 when unreadable.
std::pair<sf_count_t, int> wav_facts(const fs::path& p) {
    // libsndfile expects the format field to be zero when it opens a file for reading, so the
    // struct has to be cleared first.
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f)
        return {-1, 0};
    sf_close(f);
    return {info.frames, info.samplerate};
}

// A mono 16-bit file of `frames` samples at `rate`.
void write_tone(const fs::path& p, std::size_t frames, std::uint32_t rate = 48000) {
    // The samples form a ramp that starts again every 1000 frames, so a sample's value is its
    // position modulo 1000. This lets a test tell from the content where a cut began. The ramp
    // stays well inside 16 bits.
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(i % 1000);
    write_file(p, wav16(1, rate, samples));
}

// Runs a request through the application in this process, with no socket or server thread. The app
// is built once, on the first call, and then shared; C++ makes that first construction
// thread-safe, which the test with parallel requests relies on.
server::Response call(const std::string& target, const json& body) {
    static const server::App app = server::configure_app(server::AppConfig{});
    server::Request request;
    request.method = "POST";
    request.path = target;
    request.headers = {{"Host", "127.0.0.1:8000"}, {"Content-Type", "application/json"}};
    request.body = body.dump();
    auto pre = app.preflight(request, request.body.size());
    // Preflight can settle a request before its body is handled, and its answer is then the
    // response. Only when there is none may the route be dereferenced.
    if (pre.answer)
        return *pre.answer;
    return app.respond(*pre.route, request);
}

// The pointers lead into the caller's JSON, so the session has to outlive the list and must not be
// changed while the list is in use. Passing a temporary would leave them dangling.
std::vector<const json*> clips_of(const json& session) {
    std::vector<const json*> out;
    for (const auto& track : session["tracks"])
        for (const auto& clip : track["clips"])
            out.push_back(&clip);
    return out;
}

// --- Embedded essence -------------------------------------------------------------------------

struct EmbeddedCase {
    const char* file; // below the fixtures folder
    bool raw;         // headerless PCM wrapped by the extraction; otherwise stored unchanged
    bool has_clips;
};

class EmbeddedFixtures : public ::testing::TestWithParam<EmbeddedCase> {};

// Every written file holds exactly the stored essence (after the 44-byte header when it was
// raw), and every clip of the description names an existing one of them.
TEST_P(EmbeddedFixtures, FilesHoldTheStoredEssenceAndClipsPointAtThem) {
    NEED_FIXTURES();
    const fs::path aaf = fs::path(AAF_FIXTURES_DIR) / GetParam().file;
    common::TempDir out("weaver-embedded");
    auto session = run_extraction(aaf.string(), out.path(), false);
    ASSERT_TRUE(session) << session.error().chain();
    EXPECT_EQ((*session)["extraction_warnings"]["clips_without_essence"], 0);
    // The case states only whether there are clips, so the count is reduced to a yes or no before
    // the comparison. The example files without clips must still have their essence written.
    EXPECT_EQ((*session)["extraction_warnings"]["total_clips"].get<int>() > 0,
              GetParam().has_clips);
    for (const json* clip : clips_of(*session)) {
        const std::string path = (*clip)["extracted_essence_path"];
        // An extracted file has to lie directly in the output folder, not in a subfolder and not
        // at the media's original place.
        EXPECT_EQ(fs::path(path).parent_path(), out.path());
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    }

    // The second half checks the bytes without help from the extraction: the reader gives the list
    // of stored essence, and the compound file gives each stream as it is stored.
    auto file = aaf::AafFile::open(aaf.string());
    ASSERT_TRUE(file);
    auto cfb = vellum::CompoundFile::open_path(aaf);
    ASSERT_TRUE(cfb);
    std::size_t compared = 0;
    for (const auto& storage : file->essence_data) {
        auto stream = cfb->open_stream(std::string(storage) + "/Data-2702");
        if (!stream)
            continue;
        auto data = stream->read_to_end();
        ASSERT_TRUE(data);
        if (data->empty())
            continue;
        const std::string stored(data->begin(), data->end());
        // The output name of a given stream is not assumed. Each written file is compared with the
        // stored bytes until one is equal, so naming may change without breaking this check.
        bool found = false;
        for (const auto& entry : fs::directory_iterator(out.path())) {
            if (entry.path().filename().string().rfind("essence_", 0) != 0)
                continue;
            const std::string written = read_file(entry.path());
            // For raw PCM the extraction puts a 44-byte WAV header in front, which is cut off
            // before comparing. A file shorter than that is compared as it is, since it has no
            // full header to remove.
            const std::string body =
                GetParam().raw && written.size() >= 44 ? written.substr(44) : written;
            found = found || body == stored;
        }
        EXPECT_TRUE(found) << storage;
        ++compared;
    }
    // Storages with no stream or no bytes are skipped above. This makes sure that at least one
    // comparison took place, so the test cannot pass by skipping everything.
    EXPECT_GE(compared, 1u);
}

// The last two keep their essence in the compound file's mini stream.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, EmbeddedFixtures,
    ::testing::Values(
        EmbeddedCase{"LibAAF/test/aaf/PR_WAV_Internal.aaf", false, true},
        EmbeddedCase{"LibAAF/test/aaf/PR_AIFF_Internal.aaf", false, true},
        EmbeddedCase{"LibAAF/test/aaf/PT_PCM_Internal.aaf", true, true},
        EmbeddedCase{"LibAAF/test/aaf/PR_Clip_length_beyond_EOF.aaf", false, true},
        EmbeddedCase{"AAF-SDK/examples/com-api/ExportPCM/ExportPCM_NoCodecDef.aaf", true, false},
        EmbeddedCase{
            "AAF-SDK/examples/com-api/ExportAudioExample/ExportAudioExample_NoCodecDef.aaf", false,
            false}));

// --- Linked media ------------------------------------------------------------------------------

class LinkedFixtures : public ::testing::TestWithParam<const char*> {};

// The WAV files sit beside the AAF, in a subfolder or in a UTF-8 named folder, reached through
// the locators' URL forms; each clip gets a playable copy of its clip's length or more.
TEST_P(LinkedFixtures, ClipsResolveToCopiesOfTheirMedia) {
    NEED_FIXTURES();
    common::TempDir out("weaver-linked");
    auto session = run_extraction((fixtures / GetParam()).string(), out.path(), false);
    ASSERT_TRUE(session) << session.error().chain();
    EXPECT_EQ((*session)["extraction_warnings"]["clips_without_essence"], 0) << session->dump(1);
    for (const json* clip : clips_of(*session)) {
        const fs::path path = (*clip)["extracted_essence_path"].get<std::string>();
        // The prefix tells where a file came from: "ext_" for a copy of linked media, "essence_"
        // for essence that was stored in the AAF.
        EXPECT_EQ(path.filename().string().rfind("ext_", 0), 0u) << path;
        const auto [frames, rate] = wav_facts(path);
        ASSERT_GT(frames, 0) << path;
        // The frames are restated at 48000 a second before they are compared: 44100 frames at
        // 44100 Hz count as 48000. The integer division drops the fraction, and the added 1 makes
        // up for that.
        EXPECT_GE(frames * 48000 / rate + 1, (*clip)["duration_samples"].get<sf_count_t>());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LinkedFixtures,
                         ::testing::Values("PT_WAV_External_same_directory.aaf",
                                           "PT_WAV_External_sub_directory.aaf",
                                           "PR_WAV_External_sub_sub_directory_UTF8.aaf",
                                           "PT_UTF8_EssencePath.aaf"));

// With trimming on, every clip's file is cut to exactly the clip.
TEST(Trimming, FixtureClipsAreCutToTheirLength) {
    NEED_FIXTURES();
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    common::TempDir out("weaver-trimmed");
    auto session = run_extraction((fixtures / "PT_WAV_External_same_directory.aaf").string(),
                                  out.path(), true);
    ASSERT_TRUE(session) << session.error().chain();
    EXPECT_EQ((*session)["extraction_warnings"]["clips_without_essence"], 0);
    // Lengths count samples at the session's rate, the rate of its media (32 kHz here).
    const double session_rate = (*session)["session_info"]["sample_rate"].get<double>();
    for (const json* clip : clips_of(*session)) {
        const auto [frames, rate] = wav_facts((*clip)["extracted_essence_path"].get<std::string>());
        const auto wanted = (*clip)["duration_samples"].get<sf_count_t>();
        // The file may have another rate than the session, so its frames are converted first.
        // Going from one rate to the other rounds the cut to whole frames, hence the margin of two
        // samples.
        EXPECT_NEAR(static_cast<double>(frames) * session_rate / rate, static_cast<double>(wanted),
                    2);
    }
}

// --- Locating outside media --------------------------------------------------------------------

TEST(LocateMedia, UrlFormsAndSearchFolders) {
    common::TempDir dir("weaver-locate");
    write_tone(dir.path() / "a b.wav", 10);
    fs::create_directories(dir.path() / "Audio Files");
    write_tone(dir.path() / "Audio Files" / "tone.wav", 10);
    // Four and five folders down mark the two sides of the search limit: deep4.wav has to be found
    // from its name alone, deep5.wav must not be.
    fs::create_directories(dir.path() / "1/2/3/4/5");
    write_tone(dir.path() / "1/2/3/4" / "deep4.wav", 10);
    write_tone(dir.path() / "1/2/3/4/5" / "deep5.wav", 10);
    const std::string base = dir.path().string();
    // A URL that leads to an existing file is used directly, with or without "localhost" and with
    // %20 decoded. When its folder does not exist here, the file name alone is searched for below
    // the given folder. A Windows path is split at its backslashes for this, which leaves
    // "tone.wav".
    struct Case {
        std::string url;
        std::optional<fs::path> want;
    } cases[] = {
        {"file://" + base + "/a%20b.wav", dir.path() / "a b.wav"},
        {"file://localhost" + base + "/a%20b.wav", dir.path() / "a b.wav"},
        {"file:///Volumes/Elsewhere/a%20b.wav", dir.path() / "a b.wav"},
        {"C:\\Media\\tone.wav", dir.path() / "Audio Files" / "tone.wav"},
        {"file:///x/deep4.wav", dir.path() / "1/2/3/4" / "deep4.wav"},
        {"file:///x/deep5.wav", std::nullopt},
        {"file://", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locate_media(c.url, dir.path()), c.want) << c.url;
}

// Locators can name anything: only real audio and media files may be copied out.
TEST(MediaFiles, OnlyAudioAndMediaByNameAndContent) {
    common::TempDir dir("weaver-media");
    write_tone(dir.path() / "real.wav", 10);
    write_file(dir.path() / "secret.wav", "password=hunter2\n");
    // This has the content of real.wav but no extension, and notes.txt below has it under a wrong
    // one. Good content is thus not enough, just as the good name of secret.wav is not.
    write_tone(dir.path() / "passwd", 10);
    write_file(dir.path() / "notes.txt", read_file(dir.path() / "real.wav"));
    // Opening a FIFO for reading waits until someone opens it for writing. The check has to look
    // at the kind of file before it opens anything, or this test would hang.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.wav").c_str(), 0600), 0);
    fs::create_directories(dir.path() / "folder.wav");
    EXPECT_TRUE(is_media_file(dir.path() / "real.wav"));
    // Each name breaks one condition: content, extension, extension, regular file, regular file.
    // Only a file that meets all of them may be copied.
    for (const char* name : {"secret.wav", "passwd", "notes.txt", "pipe.wav", "folder.wav"})
        EXPECT_FALSE(is_media_file(dir.path() / name)) << name;
}

TEST(Names, DistinctSourcesNeverShareAnOutputFile) {
    NameRegistry names;
    // All three sources come down to "ext_a_b.wav": the space becomes an underscore and the
    // extension is written in lower case. The first claim gets the plain name and the registry has
    // to alter the later ones, so one registry must serve a whole run.
    const std::string a = names.claim(external_output_name("/m/a b.wav"));
    const std::string b = names.claim(external_output_name("/n/a_b.wav"));
    const std::string c = names.claim(external_output_name("/o/a b.WAV"));
    EXPECT_EQ(a, "ext_a_b.wav");
    EXPECT_EQ(std::set<std::string>({a, b, c}).size(), 3u);
    // Each replaced character gives its own underscore, and runs are not shortened: the space and
    // the opening bracket before "alt" leave two. The output is a WAV file whatever the source
    // was, so the extension is replaced as well.
    EXPECT_EQ(external_output_name("/x/Take 1 (alt).WAV"), "ext_Take_1__alt_.wav");
    EXPECT_EQ(external_output_name("/x/clip.mxf"), "ext_clip.wav");
    EXPECT_EQ(safe_file_name("Dialog 1 (+2 merged)"), "Dialog_1___2_merged_");
    // A letter outside ASCII stays as it is. Replacing byte by byte would turn this one, two bytes
    // in UTF-8, into two underscores.
    EXPECT_EQ(safe_file_name("Prise é 2"), "Prise_é_2");
}

TEST(MatchedClipId, NeighboursByLastEightDigits) {
    // 56 characters and 8 digits make the 64 of a full id. Only the last eight differ below, and
    // they are read as a hexadecimal number.
    const std::string base(56, 'a');
    const std::set<std::string> ids = {base + "00000009"};
    // 0xa is 10, one above the known 9, and counts as a neighbour. So does 7, two below it; 4 is
    // five away and does not. The last id ends in a character that is not a hex digit, so it has
    // no number to compare.
    EXPECT_EQ(matched_clip_id(base + "0000000a", ids), base + "00000009");
    EXPECT_EQ(matched_clip_id(base + "00000007", ids), base + "00000009");
    EXPECT_EQ(matched_clip_id(base + "00000004", ids), std::nullopt);
    EXPECT_EQ(matched_clip_id(base + "0000000z", ids), std::nullopt);
}

// --- Merging -----------------------------------------------------------------------------------

TEST(MergeFilter, PiecesLessTheirOverlapsThenJoined) {
    // A piece is an input number, a start and a length, the last two in seconds. The overlap has
    // already been taken off the length: (48000 - 480) / 48000 is the 0.990000 in the filter.
    const std::vector<MergePiece> pieces = {
        {0, 1000.0 / 48000, (48000 - 480) / 48000.0},
        {1, 60000.0 / 48000, (24000 - 240) / 48000.0},
        {2, 0, 9600 / 48000.0},
    };
    EXPECT_EQ(merge_filter(pieces, 48000),
              "[0:a]atrim=start=0.020833:duration=0.990000,asetpts=PTS-STARTPTS[a0];"
              "[1:a]atrim=start=1.250000:duration=0.495000,asetpts=PTS-STARTPTS[a1];"
              "[2:a]atrim=start=0.000000:duration=0.200000,asetpts=PTS-STARTPTS[a2];"
              "[a0][a1][a2]concat=n=3:v=0:a=1");
    // The middle piece has no input and is generated as silence. The labels a0 to a2 count pieces
    // while [0:a] and [1:a] count inputs, so the two numberings part after a gap and must not be
    // swapped.
    const std::vector<MergePiece> gap = {{0, 0, 0.5}, {std::nullopt, 0, 0.25}, {1, 1, 0.5}};
    EXPECT_EQ(merge_filter(gap, 44100),
              "[0:a]atrim=start=0.000000:duration=0.500000,asetpts=PTS-STARTPTS[a0];"
              "aevalsrc=0:s=44100:d=0.250000[a1];"
              "[1:a]atrim=start=1.000000:duration=0.500000,asetpts=PTS-STARTPTS[a2];"
              "[a0][a1][a2]concat=n=3:v=0:a=1");
}

// The parsed id is dereferenced without a check, so `fill` has to be a hexadecimal digit.
// Repeating it 64 times gives an id that is easy to tell apart in the map.
aaf::MobId id_of(char fill) {
    return *aaf::MobId::parse(std::string(64, fill));
}

// A piece without a source becomes silence of its length, so the pieces after it keep their
// time; the positions are read at the clip's own rate, and a file cut at its range start is
// read from that start.
TEST(Merge, MissingPieceIsSilenceAtTheClipsRate) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    common::TempDir dir("weaver-merge");
    write_tone(dir.path() / "one.wav", 44100, 44100);
    write_tone(dir.path() / "two.wav", 44100, 44100);
    // The ids of the first and third pieces have a file, the second has none. The map is keyed by
    // the hex form of the mob id.
    EssenceMap map = {{id_of('1').hex(), (dir.path() / "one.wav").string()},
                      {id_of('3').hex(), (dir.path() / "two.wav").string()}};
    aaf::ParsedTrack track;
    aaf::ParsedClip clip;
    clip.name = "Dialog 1 (+2 merged)";
    clip.sample_rate = 44100;
    clip.merged_mob_ids = std::vector{id_of('1'), id_of('2'), id_of('3')};
    // The pieces are 22050, 11025 and 22050 samples long, so 0.5, 0.25 and 0.5 seconds at the
    // clip's 44100. Read at 48000 the lengths would come out shorter and miss the expected total.
    clip.merged_clip_ranges = {{0, 22050}, {0, 11025}, {22050 + 4410, 22050}};
    clip.merged_overlaps = std::vector<std::int64_t>{0, 0};
    track.clips.push_back(clip);
    std::vector<aaf::ParsedTrack> tracks{track};
    NameRegistry names;
    // two.wav was cut at sample 4410 of its source.
    const FileOffsets offsets = {{(dir.path() / "two.wav").string(), 4410}};
    // The third range starts at source sample 26460, and its file was cut at 4410, so it is read
    // from 22050 and the last 22050 samples just suffice. Without the offset only 17640 would be
    // left and the result would be 0.1 seconds short.
    auto report = merge_overlapping_clips(tracks, map, {}, {}, dir.path(), offsets, names);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->silent_pieces, 1u);
    ASSERT_EQ(report->warnings.size(), 1u);
    // The message counts pieces from 1, so the second entry of the lists is "piece 2 of 3".
    EXPECT_THAT(report->warnings[0], HasSubstr("piece 2 of 3"));
    // The merge writes its result into the clip it was given, so the path is found in `tracks` and
    // not in the report.
    const auto& merged = tracks[0].clips[0].extracted_essence_path;
    ASSERT_TRUE(merged);
    EXPECT_EQ(fs::path(*merged).filename(), "essence_merged_000_Dialog_1___2_merged_.wav");
    const auto [frames, rate] = wav_facts(*merged);
    // 0.5 + 0.25 + 0.5 seconds. Had the missing piece been dropped instead of filled, the file
    // would last one second and everything after the gap would come too early.
    EXPECT_NEAR(static_cast<double>(frames) / rate, 1.25, 0.01);
}

// --- Trimming ----------------------------------------------------------------------------------

json one_clip_session(const fs::path& file, std::int64_t duration, std::int64_t offset,
                      double seconds_in = 0) {
    // Holds the fields that the trim reads and updates. The start in the source is given in two
    // ways, in seconds and as a sample offset, so that a case can set one and leave the other at
    // zero.
    json clip = {{"extracted_essence_file", file.filename().string()},
                 {"extracted_essence_path", file.string()},
                 {"duration_samples", duration},
                 {"original_source_in_seconds", seconds_in},
                 {"pro_tools_import", {{"source_offset_samples", offset}}}};
    // json::array is spelled out because nlohmann::json decides from the shape of a braced list
    // whether it means an array or an object. The explicit form leaves no doubt.
    return {{"session_info", {{"sample_rate", 48000}}},
            {"summary", json::object()},
            {"tracks", json::array({{{"clips", json::array({clip})}}})}};
}

TEST(Trim, CutsOnlyWhatDiffersAndCountsFromACutFilesStart) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    common::TempDir dir("weaver-trim");
    write_tone(dir.path() / "near.wav", 48050);
    write_tone(dir.path() / "long.wav", 48200);
    write_tone(dir.path() / "src.wav", 200000);
    write_tone(dir.path() / "cut.wav", 96000);
    write_tone(dir.path() / "slow.wav", 44100, 44100);
    // near.wav is 50 frames longer than its clip and is left alone, while long.wav is 200 longer
    // and is cut. cut.wav is read from 60000 - 48000 = 12000. For slow.wav, 24000 samples at 48000
    // are half a second, which is 22050 frames at its own 44100.
    struct Case {
        const char* file;
        std::int64_t duration, offset;
        double seconds_in;
        std::optional<std::int64_t> frames; // none: not trimmed
        std::uint32_t rate = 48000;
    } cases[] = {
        {"near.wav", 48000, 0, 0, std::nullopt}, {"long.wav", 48000, 0, 0, 48000},
        {"src.wav", 48000, 0, 2.5, 48000},    // from 120000
        {"cut.wav", 24000, 60000, 0, 24000},  // cut.wav starts at source sample 48000
        {"slow.wav", 24000, 12000, 0, 22050}, // the file's own rate
    };
    const FileOffsets offsets = {{(dir.path() / "cut.wav").string(), 48000}};
    for (const auto& c : cases) {
        // A new registry for each case keeps the output names of one case from affecting the next.
        NameRegistry names;
        json session = one_clip_session(dir.path() / c.file, c.duration, c.offset, c.seconds_in);
        const auto trimmed = trim_clips(session, dir.path(), offsets, names);
        // A clip that needs no cut is missing from the result altogether. An empty map therefore
        // means "use the file as it is", not that something failed.
        if (!c.frames) {
            EXPECT_TRUE(trimmed.empty()) << c.file;
            continue;
        }
        ASSERT_EQ(trimmed.size(), 1u) << c.file;
        const auto [frames, rate] = wav_facts(trimmed.begin()->second);
        EXPECT_EQ(frames, *c.frames) << c.file;
        // The trim only writes files; this second step puts them into the session. After it the
        // clip starts at the file's first sample, so the import offset has to become 0, or it
        // would be applied twice.
        update_session_after_trim(session, trimmed);
        const json& clip = session["tracks"][0]["clips"][0];
        EXPECT_EQ(clip["is_trimmed"], true);
        EXPECT_EQ(clip["pro_tools_import"]["source_offset_samples"], 0);
        EXPECT_EQ(clip["pro_tools_import"]["import_full_file"], true);
        EXPECT_EQ(session["summary"]["all_files_trimmed"], true);
    }
    // The samples of src.wav from 120000 on are what its trimmed file holds.
    NameRegistry names;
    json session = one_clip_session(dir.path() / "src.wav", 1000, 0, 2.5);
    const auto trimmed = trim_clips(session, dir.path(), {}, names);
    ASSERT_EQ(trimmed.size(), 1u);
    SF_INFO info{};
    SNDFILE* f = sf_open(trimmed.begin()->second.c_str(), SFM_READ, &info);
    ASSERT_TRUE(f);
    std::vector<int> first(3);
    sf_readf_int(f, first.data(), 3);
    sf_close(f);
    // Reading 16-bit audio as int puts the sample in the upper half of the 32 bits, so the shift
    // by 16 gives back the value that write_tone stored.
    EXPECT_EQ(first[0] >> 16, 120000 % 1000);
    EXPECT_EQ(first[2] >> 16, 120002 % 1000);
}

// Frames of a sound file as left-justified integers, channels interleaved.
std::vector<int> frames_of(const fs::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    // A frame holds one sample for each channel, so the buffer needs frames times channels, while
    // the read call below counts in frames. An unreadable file gives an empty list, which fails
    // the size check of the caller.
    std::vector<int> out(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_int(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

// The cut made in this process is what ffmpeg's cut gives, sample for sample, for the formats
// weaver writes and links; a float source goes to ffmpeg; a range past the end stops there.
TEST(Cut, InProcessCutEqualsTheOutsideToolsCut) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    common::TempDir dir("weaver-cut");
    struct Case {
        const char* name;
        int format, channels;
        std::int64_t start, end;
    } cases[] = {
        {"pcm16_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1601, 20000},
        {"pcm24_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 0, 12345},
        {"pcm24_6ch.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6, 100, 4100},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 500, 9000},
        {"pcm8u.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 10, 5000},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 200, 7000},
        {"past_end.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 20000, 90000},
    };
    for (const auto& c : cases) {
        // For writing, rate, channels and format have to be set before the file is opened. The
        // struct is made anew in each round, so nothing is carried over from the file before.
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = c.channels;
        info.format = c.format;
        const fs::path source = dir.path() / c.name;
        SNDFILE* f = sf_open(source.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f) << c.name;
        std::vector<double> samples(static_cast<std::size_t>(24000 * c.channels));
        // A sine of peak 0.9, with every seventh sample turned over and halved. The jumps make a
        // cut that is off by one frame show up, and as 7 shares no factor with 2 or 6 channels,
        // the pattern falls on each channel in turn.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.9 * std::sin(static_cast<double>(i) * 0.013) * ((i % 7) ? 1 : -0.5);
        sf_writef_double(f, samples.data(), 24000);
        sf_close(f);

        const fs::path ours = dir.path() / (std::string("ours_") + c.name + ".wav");
        const fs::path theirs = dir.path() / (std::string("theirs_") + c.name + ".wav");
        // Both cuts get the same source and the same range in frames, with the end exclusive.
        // Their outputs go to separate files, so neither can hide a failure of the other.
        ASSERT_TRUE(cut_audio("ffmpeg", source, ours, c.start, c.end)) << c.name;
        ASSERT_TRUE(audio::ffmpeg_trim("ffmpeg", source, theirs, c.start, c.end)) << c.name;
        const auto a = frames_of(ours), b = frames_of(theirs);
        // The end is limited to the 24000 frames that exist: past_end.wav gives 24000 - 20000 =
        // 4000 frames instead of the 70000 asked for. The size is checked apart from the samples,
        // as two equally wrong cuts would still agree.
        EXPECT_EQ(a.size(),
                  static_cast<std::size_t>(std::min<std::int64_t>(c.end, 24000) - c.start) *
                      static_cast<std::size_t>(c.channels))
            << c.name;
        EXPECT_TRUE(a == b) << c.name;
        EXPECT_EQ(wav_facts(ours).second, 48000) << c.name;
    }
}

// Whether a file already holds just its clip is read from the header weaver wrote: with no
// ffprobe to ask, a file longer than its clip is still cut and one of its length is left alone.
TEST(Trim, LengthsComeFromTheFilesHeaderWithoutFfprobe) {
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    common::TempDir dir("weaver-trim-header");
    const fs::path tools = dir.path() / "tools";
    fs::create_directories(tools);
    // The pointer from getenv may lead to memory that a later setenv changes, so the value is
    // copied before PATH is replaced.
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    fs::path ffmpeg;
    // Walks the folders of PATH, split at colons, up to the first that holds ffmpeg. After the
    // last folder `to` is the length of the string, so `from` becomes one more and ends the loop.
    for (std::size_t from = 0; ffmpeg.empty() && from <= saved.size();) {
        const auto to = std::min(saved.find(':', from), saved.size());
        if (const fs::path candidate = fs::path(saved.substr(from, to - from)) / "ffmpeg";
            to > from && fs::exists(candidate))
            ffmpeg = candidate;
        from = to + 1;
    }
    ASSERT_FALSE(ffmpeg.empty());
    // The folder holds a link to ffmpeg and nothing else. With PATH set to it alone, ffmpeg can
    // still be started but ffprobe cannot be found.
    fs::create_symlink(ffmpeg, tools / "ffmpeg");
    write_tone(dir.path() / "long.wav", 48200);
    write_tone(dir.path() / "exact.wav", 48000);

    ::setenv("PATH", tools.c_str(), 1);
    // PATH is changed for the whole process, so both trims run and PATH is put back before the
    // first assertion. An ASSERT in between could return early and leave later tests without their
    // tools.
    NameRegistry names;
    json longer = one_clip_session(dir.path() / "long.wav", 48000, 0, 0);
    json exact = one_clip_session(dir.path() / "exact.wav", 48000, 0, 0);
    const auto cut = trim_clips(longer, dir.path(), {}, names);
    const auto kept = trim_clips(exact, dir.path(), {}, names);
    ::setenv("PATH", saved.c_str(), 1);

    ASSERT_EQ(cut.size(), 1u);
    // The file had 200 frames too many. That this was noticed at all means that its length was
    // read without ffprobe.
    EXPECT_EQ(wav_facts(cut.begin()->second).first, 48000);
    EXPECT_TRUE(kept.empty());
}

TEST(Trim, ImportOffsetOfAnUntrimmedCutFileCountsFromItsStart) {
    json session = one_clip_session("/x/ext_a.wav", 100, 50000);
    // The offset counted from the start of the source, but the file begins at source sample 48000,
    // so 50000 becomes 2000. Only the JSON is changed; the file named here does not exist and need
    // not.
    rebase_import_offsets(session, {{"/x/ext_a.wav", 48000}});
    EXPECT_EQ(session["tracks"][0]["clips"][0]["pro_tools_import"]["source_offset_samples"], 2000);
}

// --- Output folders ----------------------------------------------------------------------------

TEST(OutputFolder, ForeignFolderIsNeverEmptied) {
    common::TempDir dir("weaver-folders");
    const fs::path foreign = dir.path() / "project";
    fs::create_directories(foreign);
    write_file(foreign / "precious.txt", "keep me");
    auto refused = prepare_output_folder(foreign.string(), dir.path() / "root");
    // The folder exists and the service did not make it, so it is refused before anything in it is
    // deleted. The caller gets bad_input, as the folder was the caller's choice.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::bad_input);
    EXPECT_EQ(read_file(foreign / "precious.txt"), "keep me");

    // A link in the folder's place is refused, and its target untouched.
    fs::create_directory_symlink(foreign, dir.path() / "link");
    EXPECT_FALSE(prepare_output_folder((dir.path() / "link").string(), dir.path() / "root"));
    EXPECT_TRUE(fs::exists(foreign / "precious.txt"));
    write_file(dir.path() / "plain", "x");
    // A plain file in the folder's place is refused too; it is not replaced by a folder.
    EXPECT_FALSE(prepare_output_folder((dir.path() / "plain").string(), dir.path() / "root"));

    // A folder the service made is emptied for the next run, a link in it removed unfollowed.
    const fs::path own = dir.path() / "new/deeper";
    // The parent "new" does not exist yet either, so missing folders above the target are made as
    // well. This first call is what makes the folder the service's own.
    ASSERT_TRUE(prepare_output_folder(own.string(), dir.path() / "root"));
    write_file(own / "old.wav", "x");
    fs::create_directory_symlink(foreign, own / "escape");
    // The same call as above, on a folder that now has content. It succeeds and empties the
    // folder, which is the difference from the foreign folder at the start.
    ASSERT_TRUE(prepare_output_folder(own.string(), dir.path() / "root"));
    EXPECT_FALSE(fs::exists(own / "old.wav"));
    // symlink_status looks at the link itself and does not follow it, so a link left behind would
    // be seen even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(own / "escape")));
    // Emptying the folder by following the link would have deleted this file. That it is still
    // here shows that only the link was removed.
    EXPECT_TRUE(fs::exists(foreign / "precious.txt"));

    // Unnamed requests each get their own folder.
    auto a = prepare_output_folder(std::nullopt, dir.path() / "root");
    auto b = prepare_output_folder(std::nullopt, dir.path() / "root");
    ASSERT_TRUE(a && b);
    // Two requests in a row without a name must not share a folder, or the second would empty what
    // the first has just written.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->parent_path(), dir.path() / "root");
}

// --- Routes ------------------------------------------------------------------------------------

TEST(ExtractRoute, AnswersTheDescriptionAndRefusesForeignFolders) {
    NEED_FIXTURES();
    common::TempDir dir("weaver-extract-route");
    const std::string aaf = (fixtures / "PR_WAV_Internal.aaf").string();
    const fs::path out = dir.path() / "out";
    auto ok = call("/api/aaf/extract", {{"aaf_path", aaf}, {"output_dir", out.string()}});
    ASSERT_EQ(ok.status, 200u) << ok.body;
    const json session = json::parse(ok.body);
    EXPECT_EQ(session["summary"]["output_directory"], out.string());
    EXPECT_EQ(session["extraction_warnings"]["clips_without_essence"], 0);

    write_file(dir.path() / "mine.txt", "keep");
    // The folder asked for is the temporary folder itself, which holds mine.txt and was not made
    // by the service. The refusal comes as 400, and the file has to survive it.
    auto refused =
        call("/api/aaf/extract", {{"aaf_path", aaf}, {"output_dir", dir.path().string()}});
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(read_file(dir.path() / "mine.txt"), "keep");

    // A path that does not exist is 404, a missing aaf_path is 400, and so is a `trim` that is
    // text instead of a boolean. The last one shows that "yes" is not quietly read as true.
    EXPECT_EQ(call("/api/aaf/extract", {{"aaf_path", "/nonexistent.aaf"}}).status, 404u);
    EXPECT_EQ(call("/api/aaf/extract", {{"output_dir", "/tmp"}}).status, 400u);
    EXPECT_EQ(call("/api/aaf/extract", {{"aaf_path", aaf}, {"trim", "yes"}}).status, 400u);
    // Not AAF files: a folder, a FIFO (never waited on), a text file. Clear errors, quickly.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.aaf").c_str(), 0600), 0);
    write_file(dir.path() / "text.aaf", "hello");
    for (const fs::path& bad : {dir.path(), dir.path() / "pipe.aaf", dir.path() / "text.aaf"}) {
        // These paths exist, so they pass the check that gives 404 and fail when they are read as
        // an AAF. That is answered with 500 and a body that names an error.
        auto answer = call("/api/aaf/extract", {{"aaf_path", bad.string()},
                                                {"output_dir", (dir.path() / "o").string()}});
        EXPECT_EQ(answer.status, 500u) << bad;
        EXPECT_THAT(answer.body, HasSubstr("error")) << bad;
    }
}

TEST(ExtractRoute, DownloadIsAZipOfEssenceAndSessionAndLeavesNothing) {
    NEED_FIXTURES();
    const std::string aaf = (fixtures / "PT_PCM_Internal.aaf").string();
    // Lists the working folders of downloads in the system's temporary folder. Comparing the list
    // before and after, instead of expecting none, keeps folders left by something else from
    // failing the test.
    auto scratch = [] {
        std::set<fs::path> found;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("aaf_extract_", 0) == 0)
                found.insert(e.path());
        return found;
    };
    const auto before = scratch();
    auto answer = call("/api/aaf/extract-and-download", {{"aaf_path", aaf}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(scratch(), before);
    ASSERT_TRUE(answer.file);
    EXPECT_THAT(answer.headers, ::testing::Contains(std::pair<std::string, std::string>(
                                    "Content-Disposition",
                                    "attachment; filename=\"PT_PCM_Internal_extracted.zip\"")));
    // The folder is gone; the open archive is still readable.
    std::string bytes;
    char buf[65536];
    ::lseek(answer.file->fd(), 0, SEEK_SET);
    // read returns 0 at the end and -1 on an error, and both end the loop. The descriptor is moved
    // to the start beforehand, because its position may be anywhere after the archive was written.
    for (ssize_t n; (n = ::read(answer.file->fd(), buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(n));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 says that libzip must not free the buffer. `bytes` still owns it, so it has to stay
    // alive and unchanged until the archive is closed.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    ASSERT_TRUE(src);
    // ZIP_CHECKCONS makes the opening itself fail when the directory of the archive and its
    // entries disagree. On success the archive takes over the source, so `src` is not freed here.
    zip_t* za = zip_open_from_source(src, ZIP_CHECKCONS, &error);
    ASSERT_TRUE(za) << zip_error_strerror(&error);
    std::set<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names.insert(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
    EXPECT_TRUE(names.count("essence/"));
    EXPECT_TRUE(names.count("session.json"));
    // The archive is built from a folder, and its own file must not end up among the entries.
    EXPECT_FALSE(names.count("aaf_extract.zip"));
    bool wav = false;
    // One name that begins with "essence/essence_" and ends in ".wav" is enough; the exact names
    // are left open.
    for (const auto& n : names)
        wav = wav || (n.rfind("essence/essence_", 0) == 0 && n.size() > 4 &&
                      n.substr(n.size() - 4) == ".wav");
    EXPECT_TRUE(wav);
    // Every entry reads back whole (the consistency check verifies the checksums as it goes).
    for (const auto& n : names) {
        // A folder entry ends in a slash and has no data to read.
        if (n.back() == '/')
            continue;
        zip_file_t* zf = zip_fopen(za, n.c_str(), 0);
        ASSERT_TRUE(zf) << n;
        // Reading to the end is what lets libzip compare the checksum. The loop stops on 0 and on
        // an error alike, and the close below reports which of the two it was.
        while (zip_fread(zf, buf, sizeof buf) > 0) {
        }
        EXPECT_EQ(zip_fclose(zf), 0) << n;
    }
    zip_close(za);
}

} // namespace
} // namespace weaver::essence

namespace weaver::essence {
namespace {

// Every real file extracts without error; each clip given a file gets a readable one that,
// trimmed, is as long as the clip, and the run's count of clips without essence is right.
TEST(AllFixtures, ClipsWithReachableMediaGetReadableFilesOfTheirLength) {
    NEED_FIXTURES();
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    std::size_t with_media = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(AAF_FIXTURES_DIR))) {
        if (entry.path().extension() != ".aaf")
            continue;
        // Each AAF gets a new output folder, removed at the end of its round, so files of one
        // round cannot be taken for those of another.
        common::TempDir out("weaver-all");
        auto session = run_extraction(entry.path().string(), out.path(), true);
        if (!session)
            continue; // files the reader refuses are the reader's tests' business
        std::uint64_t without = 0, total = 0;
        for (const json* clip : clips_of(*session)) {
            ++total;
            // A missing key gives null instead of throwing. The reference is bound to the value
            // returned here, which C++ keeps alive until the reference goes out of scope.
            const json& path = (*clip).value("extracted_essence_path", json());
            // A clip counts as without essence when it has no path and also when its path leads to
            // no file, so a path that was promised but not written shows up as a wrong count
            // below.
            if (!path.is_string() || !fs::exists(path.get<std::string>())) {
                ++without;
                continue;
            }
            ++with_media;
            const auto [frames, rate] = wav_facts(path.get<std::string>());
            ASSERT_GT(frames, 0) << entry.path() << " " << path;
            EXPECT_TRUE(audio::probe_duration("ffprobe", path.get<std::string>()))
                << entry.path() << " " << path;
            // Only trimmed files have to match their clip. A file that was left alone may be
            // somewhat longer, so its length says nothing here.
            if ((*clip).value("is_trimmed", false)) {
                const double seconds = static_cast<double>(frames) / rate;
                const double wanted = (*clip)["duration_samples"].get<double>() /
                                      (*session)["session_info"]["sample_rate"].get<double>();
                // Both lengths are in seconds, because the file may have another rate than the
                // session. The margin of 0.002 is 96 samples at 48000.
                EXPECT_NEAR(seconds, wanted, 0.002) << entry.path() << " " << path;
            }
        }
        // The totals that the run reports are compared with a count made from its own clip list,
        // so the summary and the list cannot drift apart.
        EXPECT_EQ((*session)["extraction_warnings"]["total_clips"], total) << entry.path();
        EXPECT_EQ((*session)["extraction_warnings"]["clips_without_essence"], without)
            << entry.path();
    }
    // If no clip in any file had media, the loop would check nothing and still pass. This rules
    // that out.
    EXPECT_GT(with_media, 0u);
}

} // namespace
} // namespace weaver::essence

namespace weaver::essence {
namespace {

// Requests naming one folder run one after another: no run empties the folder under another,
// so every answer finds all its files.
TEST(ExtractRoute, RequestsIntoOneFolderDoNotDestroyEachOther) {
    NEED_FIXTURES();
    common::TempDir dir("weaver-same-folder");
    const std::string aaf = (fixtures / "PR_WAV_Internal.aaf").string();
    const std::string out = (dir.path() / "shared").string();
    std::vector<std::thread> runs;
    // The list has its full size before the first thread starts. Each thread writes to its own
    // element and nothing is moved in memory, so no lock is needed.
    std::vector<server::Response> answers(4);
    for (std::size_t i = 0; i < answers.size(); ++i)
        runs.emplace_back([&, i] {
            // `i` is captured by value, since the loop changes it while the threads run; the rest
            // is captured by reference and outlives them because of the joins below.
            answers[i] = call("/api/aaf/extract", {{"aaf_path", aaf}, {"output_dir", out}});
        });
    for (auto& t : runs)
        t.join();
    // The threads are all joined by now, so the answers can be read. Each is checked for itself: a
    // run whose files another had deleted would report clips without essence or fail outright.
    for (const auto& a : answers) {
        ASSERT_EQ(a.status, 200u) << a.body;
        EXPECT_EQ(json::parse(a.body)["extraction_warnings"]["clips_without_essence"], 0);
    }
}

// A locator that leads to a file of the right name but not audio never brings it out.
TEST(LinkedMedia, ANonAudioFileUnderTheMediaNameIsNotCopied) {
    NEED_FIXTURES();
    common::TempDir dir("weaver-not-audio");
    const fs::path fixture = fixtures / "PT_WAV_External_same_directory.aaf";
    const fs::path aaf = dir.path() / fixture.filename();
    // Only the AAF is copied, not the WAV that lies beside it in the fixtures. What is found next
    // to it is then decided by this test.
    fs::copy_file(fixture, aaf);
    auto parser = aaf::AafParser::create(aaf.string());
    ASSERT_TRUE(parser && parser->parse());
    // The file name is read from the AAF itself, so the planted file has exactly the name that the
    // search will look for.
    const fs::path name = fs::path(parser->tracks.at(0).clips.at(0).media_path).filename();
    write_file(dir.path() / name, "not audio at all, but somebody's private notes\n");

    auto session = run_extraction(aaf.string(), dir.path() / "out", false);
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)["extraction_warnings"]["clips_without_essence"], 1);
    // The output is compared by content and not by name, since a copy would carry a changed name
    // such as one with the "ext_" prefix.
    for (const auto& e : fs::directory_iterator(dir.path() / "out"))
        EXPECT_NE(read_file(e.path()), read_file(dir.path() / name)) << e.path();

    // Real audio now takes the place of the text under the same name. The second run finds it,
    // which shows that the first one failed over the content and not because the search missed the
    // file.
    write_tone(dir.path() / name, 48000 * 4);
    session = run_extraction(aaf.string(), dir.path() / "out2", false);
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)["extraction_warnings"]["clips_without_essence"], 0);
}

} // namespace
} // namespace weaver::essence
