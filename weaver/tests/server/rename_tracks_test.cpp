// POST /api/aaf/rename-tracks through the service's application: the body, the track index
// keys, the answers of each failure, and that a failed request leaves no copy behind.
#include "common/build_paths.hpp"
#include "server/app.hpp"
#include "server/rename_tracks.hpp"

#include "aaf/parser.hpp"
#include "common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>

namespace weaver::server {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The edge cases sit at 64 bits: 18446744073709551615 is the largest unsigned value and must pass,
// while the next number up must come back empty instead of wrapping round to 0. One leading plus
// and leading zeros are tolerated, so "2", "02" and "+2" name the same track. Spaces, a fraction,
// a minus or a lone plus are not.
TEST(RenameTrackIndex, KeysThatAreIndices) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
        {"2", 2},
        {"02", 2},
        {"+2", 2},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"100000000000000000000", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1.0", std::nullopt},
        {"one", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"", std::nullopt},
        {"١", std::nullopt}, // a digit of another script
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(parse_track_index(key), expected) << "'" << key << "'";
}

TEST(RenameTrackIndex, CopyNamesAreVersion4Uuids) {
    // The fixed 4 is the version digit and [89ab] holds the variant bits. Hex digits must be lower
    // case, since regex_match compares the whole string and ignores no case.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const auto a = random_uuid();
    const auto b = random_uuid();
    // Both results are optionals that are dereferenced below, so an empty one has to end the test
    // here.
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::regex_match(*a, form)) << *a;
    EXPECT_NE(*a, *b);
}

TEST(RenameTracksBody, ReadsBothFormsAndRefusesWhatDoesNotFit) {
    // The reader gives back a variant: the request on success, or the fault as a string. Each
    // check asks which alternative is held before it reads it.
    auto read = [](const std::string& body) { return read_rename_tracks_request(body); };
    // The key "+1" must come through as written. The reader does not turn keys into numbers, so a
    // key that is no index is reported later by the route in its own words. The null folder and
    // the unknown nested "other" field must not disturb the rest.
    auto ok = read(R"({"aaf_path": "/a.aaf", "track_renames": {"0": "DX", "+1": "MX"},
                       "tc_shift_frames": -10, "tc_shift_fps": 25, "output_dir": null,
                       "other": {"nested": [1, {"aaf_path": 3}]}})");
    ASSERT_TRUE(std::holds_alternative<RenameTracksRequest>(ok)) << std::get<std::string>(ok);
    const auto& r = std::get<RenameTracksRequest>(ok);
    EXPECT_EQ(r.aaf_path, "/a.aaf");
    // The renames are compared as a list of pairs, so their order in the body counts too.
    EXPECT_EQ(r.track_renames,
              (std::vector<std::pair<std::string, std::string>>{{"0", "DX"}, {"+1", "MX"}}));
    EXPECT_EQ(r.tc_shift_frames, -10);
    EXPECT_EQ(r.tc_shift_fps, 25u);
    EXPECT_FALSE(r.output_dir);

    // The array form gives the fields by position. The first two are required and the last three
    // may be left off: two elements pass here, while the table below refuses one element as too
    // short and six as too long.
    auto list = read(R"(["/b.aaf", {}])");
    ASSERT_TRUE(std::holds_alternative<RenameTracksRequest>(list));
    EXPECT_EQ(std::get<RenameTracksRequest>(list).aaf_path, "/b.aaf");
    auto full = read(R"(["/b.aaf", {"3": "X"}, 5, 30, "/out"])");
    ASSERT_TRUE(std::holds_alternative<RenameTracksRequest>(full));
    EXPECT_EQ(std::get<RenameTracksRequest>(full).output_dir, "/out");

    // Each entry pairs a body with the start of its fault text. The numbers sit just outside the
    // types: 9223372036854775808 is one more than an i64 holds, and 4294967296 one more than a
    // u32. A null is accepted for output_dir but refused for tc_shift_fps.
    const std::vector<std::pair<std::string, std::string>> refused{
        {R"({"track_renames": {}})", "missing field `aaf_path`"},
        {R"({"aaf_path": "/a"})", "missing field `track_renames`"},
        {R"({"aaf_path": "/a", "aaf_path": "/b", "track_renames": {}})",
         "duplicate field `aaf_path`"},
        {R"({"aaf_path": "/a", "track_renames": {"0": 5}})",
         "invalid type: integer `5`, expected a string"},
        {R"({"aaf_path": "/a", "track_renames": {"0": ["x"]}})",
         "invalid type: sequence, expected a string"},
        {R"({"aaf_path": "/a", "track_renames": [], "tc_shift_frames": 1})",
         "invalid type: sequence, expected a map"},
        {R"({"aaf_path": "/a", "track_renames": {}, "tc_shift_frames": 1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"aaf_path": "/a", "track_renames": {}, "tc_shift_frames": 9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"aaf_path": "/a", "track_renames": {}, "tc_shift_fps": -1})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"aaf_path": "/a", "track_renames": {}, "tc_shift_fps": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"aaf_path": "/a", "track_renames": {}, "tc_shift_fps": null})",
         "invalid type: null, expected u32"},
        {R"({"aaf_path": 7, "track_renames": {}})", "invalid type: integer `7`, expected a string"},
        {R"(["/a"])", "invalid length 1, expected struct RenameTracksRequest with 5 elements"},
        {R"(["/a", {}, 0, 0, null, 1])", "invalid length 6, expected fewer elements in array"},
        {R"("/a")", "invalid type: string \"/a\", expected struct RenameTracksRequest"},
        {R"({"aaf_path": "/a", "track_renames": {})", "EOF while parsing a value"},
    };
    for (const auto& [body, fault] : refused) {
        auto got = read(body);
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << body;
        const auto& text = std::get<std::string>(got);
        // Only the beginning is compared, because the position follows the fault and is checked
        // separately. None of the bodies has a line break, so the line is 1 in each of them.
        EXPECT_EQ(text.substr(0, fault.size()), fault) << body;
        EXPECT_NE(text.find(" at line 1 column "), std::string::npos) << text;
    }
}

fs::path fixture(const std::string& relative) {
    return fs::path(AAF_FIXTURES_DIR) / relative;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    // The order of directory_iterator is unspecified, so the names are sorted to be comparable
    // with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// The application's answer to a POST of `body`.
Response post(const std::string& body) {
    // No socket is involved: the two steps are called by hand, first preflight on the head and the
    // body's length, then respond once the body is attached.
    const App app = configure_app(AppConfig{});
    Request request;
    request.method = "POST";
    request.path = "/api/aaf/rename-tracks";
    request.headers = {{"Host", "127.0.0.1"}, {"Content-Type", "application/json"}};
    // The request has no body yet at this point, so its size is passed alongside.
    const auto pre = app.preflight(request, body.size());
    // These are EXPECT checks because ASSERT can only be used in a function that returns void. The
    // test goes on after a failure, so the missing route is caught below before it would be
    // dereferenced.
    EXPECT_FALSE(pre.answer);
    EXPECT_NE(pre.route, nullptr);
    if (!pre.route)
        return Response::empty(500);
    request.body = body;
    return app.respond(*pre.route, request);
}

// Each test works on its own copy of the fixture, in.aaf, inside a temporary folder. The bytes
// read at the start are compared again at the end, so every test here also proves that the route
// left its source file alone.
class RenameTracksRoute : public ::testing::Test {
protected:
    void SetUp() override {
        // Two sound tracks, start timecode 90000 at 25 frames a second.
        const fs::path source = fixture("LibAAF/test/aaf/MC_TC_25.aaf");
        // A skip in SetUp keeps the test body from running, but TearDown still runs. By then
        // original_ is still empty, which is how TearDown knows there is nothing to compare.
        if (!fs::exists(source))
            GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
        fs::copy_file(source, aaf_);
        original_ = file_text(aaf_);
    }
    void TearDown() override {
        if (!original_.empty()) {
            EXPECT_EQ(file_text(aaf_), original_) << "the source changed";
        }
    }
    // Builds a request for the copied file. The default shift of 0 leaves the timecode alone, and
    // output_dir is left out for the tests to add.
    json body(json renames, std::int64_t shift = 0) const {
        return {{"aaf_path", aaf_.string()},
                {"track_renames", std::move(renames)},
                {"tc_shift_frames", shift}};
    }

    // The folder has to be declared before aaf_, whose initializer uses it; members are
    // initialized in the order of their declaration.
    common::TempDir dir_{"rename-route"};
    fs::path aaf_ = dir_ / "in.aaf";
    std::string original_;
};

TEST_F(RenameTracksRoute, WritesTheRenamedAndShiftedCopy) {
    // "+01" must reach the second track, index 1, so the plus and the zero are accepted by the
    // whole route and not just by the key parser. The second name checks that text outside ASCII
    // survives the trip into the file and back.
    json request = body({{"0", "Dialogue"}, {"+01", "Music — 音楽"}}, 10);
    fs::create_directory(dir_ / "out");
    request["output_dir"] = (dir_ / "out").string();
    const Response answer = post(request.dump());
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json got = json::parse(answer.body);
    EXPECT_EQ(got["tracks_renamed"], 2);
    EXPECT_EQ(got["tc_components_shifted"], 3); // the file has three timecode slots
    EXPECT_EQ(got["tracks_skipped"], json::array());
    const fs::path copy = got["temp_aaf_path"].get<std::string>();
    EXPECT_EQ(copy.parent_path(), dir_ / "out");
    // The 36 characters are a UUID's 32 hex digits and 4 hyphens.
    EXPECT_TRUE(
        std::regex_match(copy.filename().string(), std::regex("aaf_renamed_[0-9a-f-]{36}\\.aaf")));

    // The copy is read back with the project's own parser, so the counts in the answer are checked
    // against what the file really holds.
    auto parser = aaf::AafParser::create(copy.string());
    ASSERT_TRUE(parser.ok());
    ASSERT_TRUE(parser->parse().ok());
    std::vector<std::string> names;
    // Video tracks are left out, as the keys of a request count audio tracks only.
    for (const auto& t : parser->tracks)
        if (!t.is_video)
            names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Dialogue", "Music — 音楽"}));
    // The start of 90000 plus the shift of 10 frames.
    EXPECT_EQ(parser->timing->timecode_start_frames, 90010);
}

TEST_F(RenameTracksRoute, CopyGoesBesideTheAafWhenNoFolderIsNamed) {
    // A null folder and an empty string both mean that no folder was named, so the copy must land
    // next to the source.
    for (const json& output : {json(nullptr), json("")}) {
        json request = body(json::object());
        request["output_dir"] = output;
        const Response answer = post(request.dump());
        ASSERT_EQ(answer.status, 200u) << answer.body;
        const json got = json::parse(answer.body);
        EXPECT_EQ(got["tracks_renamed"], 0);
        EXPECT_EQ(got["tc_components_shifted"], 0);
        const fs::path copy = got["temp_aaf_path"].get<std::string>();
        EXPECT_EQ(copy.parent_path(), dir_.path());
        // With no renames and no shift the copy must equal the source byte for byte.
        EXPECT_EQ(file_text(copy), original_);
        fs::remove(copy);
    }
}

TEST_F(RenameTracksRoute, FailuresAnswerAndLeaveNoCopy) {
    struct Case {
        const char* label;
        json request;
        unsigned status;
        std::string error;
    };
    // A key that is no integer is a 400, but a valid integer with no such track is a 500. The
    // shifts walk the edges of a start of 90000: minus 90001 gives -1, and 24 hours at 25 fps is
    // 86400 * 25 = 2160000 frames, so 90000 + 2070000 lands exactly on the first start refused.
    // The largest shift overflows when added, so its message names no resulting start.
    const std::vector<Case> cases{
        {"missing AAF",
         {{"aaf_path", (dir_ / "none.aaf").string()}, {"track_renames", json::object()}},
         404,
         "AAF file not found: " + (dir_ / "none.aaf").string()},
        {"bad index", body({{"0", "A"}, {"1.0", "B"}}), 400,
         "Invalid track index: '1.0' — must be integer"},
        {"index beyond the tracks", body({{"2", "A"}}), 500,
         "Track index 2 out of range (have 2 audio tracks)"},
        {"negative start", body({{"0", "A"}}, -90001), 400,
         "start-TC shift failed: TC shift -90001 would make start timecode negative (90000 -> "
         "-1)"},
        // One hour at 25 frames a second, moved to 24 hours: a start past any day.
        {"start past the day", body({{"0", "A"}}, 2070000), 400,
         "start-TC shift failed: TC shift 2070000 would move start timecode past 24 hours (90000 "
         "-> 2160000 at 25 fps)"},
        {"largest shift", body({{"0", "A"}}, std::numeric_limits<std::int64_t>::max()), 400,
         "start-TC shift failed: TC shift 9223372036854775807 would move start timecode 90000 "
         "out of range"},
        {"a folder as the AAF",
         {{"aaf_path", dir_.path().string()}, {"track_renames", json::object()}},
         400,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Response answer = post(c.request.dump());
        EXPECT_EQ(answer.status, c.status) << answer.body;
        const json got = json::parse(answer.body);
        ASSERT_TRUE(got.contains("error"));
        // An empty expected text, as for the folder case, means that some error must be given but
        // its wording is not compared.
        if (!c.error.empty()) {
            EXPECT_EQ(got["error"], c.error);
        }
        EXPECT_FALSE(got.contains("temp_aaf_path"));
        // The cases share one folder, so a copy left by one of them would show here and in those
        // after it.
        EXPECT_EQ(folder_names(dir_.path()), (std::vector<std::string>{"in.aaf"}));
    }
}

// A named folder that cannot take the copy is refused: the copy never lands beside the source
// in its place.
TEST_F(RenameTracksRoute, ANamedOutputFolderThatCannotTakeTheCopyIs400) {
    // The unnamed stream is destroyed at the end of the statement, so the file is closed before
    // the requests name it as a folder.
    std::ofstream(dir_ / "plain") << "x";
    struct Case {
        fs::path folder;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {dir_ / "missing", "output_dir is not a folder: " + (dir_ / "missing").string()},
             {dir_ / "plain", "output_dir is not a folder: " + (dir_ / "plain").string()},
         }) {
        SCOPED_TRACE(c.folder);
        json request = body(json::object());
        request["output_dir"] = c.folder.string();
        const Response answer = post(request.dump());
        EXPECT_EQ(answer.status, 400u) << answer.body;
        EXPECT_EQ(json::parse(answer.body)["error"], c.error);
        // "plain" was put there by the test. The absence of "missing" shows that the route does
        // not create the folder it was given.
        EXPECT_EQ(folder_names(dir_.path()), (std::vector<std::string>{"in.aaf", "plain"}));
    }
}

TEST_F(RenameTracksRoute, UnreadableBodiesAre400) {
    const Response answer = post(R"({"aaf_path": 1})");
    EXPECT_EQ(answer.status, 400u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(answer.body.rfind("Json deserialize error: invalid type: integer `1`", 0), 0u)
        << answer.body;
    // The part before the NUL is the path of a file that exists, so code that stops at the NUL
    // would find it and go on. The character is appended as a counted string because a literal
    // would end there; dump writes it as an escape, so the body itself is valid JSON.
    const Response nul = post(json{
        {"aaf_path", aaf_.string() + std::string(1, '\0') + "x"},
        {"track_renames",
         json::object()}}.dump());
    EXPECT_EQ(nul.status, 400u);
    EXPECT_EQ(folder_names(dir_.path()), (std::vector<std::string>{"in.aaf"}));
}

} // namespace
} // namespace weaver::server
