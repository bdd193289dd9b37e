// The audio routes as a client sees them: bodies and queries read, answers and their statuses,
// and nothing left behind.
#include "aaf/aaf_reader.hpp"
#include "aaf/pid.hpp"
#include "audio/convert.hpp"
#include "audio/support.hpp"
#include "common/build_paths.hpp"
#include "server/app.hpp"
#include "server/audio_routes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace weaver::server {
namespace {

using nlohmann::json;
using test::wav16;
using test::write_file;
using ::testing::HasSubstr;

// A request through the whole application: the checks made before the route, then the route.
// An answer made piece by piece is gathered into its body, as a client receives it.
Response call(const std::string& method, const std::string& target, const std::string& body = {});

// Every piece of an answer's body; the answer must be one made piece by piece.
std::vector<std::string> pieces_of(const Response& r) {
    std::vector<std::string> pieces;
    if (!r.stream) {
        // The ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and an empty list returned.
        ADD_FAILURE() << "the answer is not made piece by piece";
        return pieces;
    }
    for (bool more = true; more;) {
        std::string piece;
        more = r.stream->next(piece);
        // next fills the piece and says whether more follow. The call that returns false may still
        // have delivered text, so its piece is kept before the loop looks at the flag.
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

Response call_route(const std::string& method, const std::string& target, const std::string& body) {
    // Built on the first call and shared by all later ones in the process. Anything the
    // application read from the environment while being built would not follow a ScopedEnv set
    // afterwards.
    static const App app = configure_app(AppConfig{});
    Request request;
    request.method = method;
    const auto q = target.find('?');
    // Without a question mark q is npos, and substr then takes the whole target as the path. The
    // query is handed over still encoded.
    request.path = target.substr(0, q);
    request.query = q == std::string::npos ? "" : target.substr(q + 1);
    request.headers = {{"Host", "127.0.0.1:8000"}, {"Content-Type", "application/json"}};
    request.body = body;
    auto pre = app.preflight(request, body.size());
    // An answer at this stage is final. Only without one is the route dereferenced and passed on,
    // so respond must not be called before preflight.
    if (pre.answer)
        return *pre.answer;
    return app.respond(*pre.route, request);
}

Response call(const std::string& method, const std::string& target, const std::string& body) {
    Response r = call_route(method, target, body);
    if (r.stream) {
        for (auto& piece : pieces_of(r))
            r.body += piece;
        // With the stream dropped and the text in body, a streamed answer looks like a plain one
        // to the tests. Those that study the pieces themselves use call_route.
        r.stream.reset();
    }
    return r;
}

json body_of(const Response& r) {
    // parse throws on text that is not JSON and so fails the test. The deserialize errors are
    // plain text, which is why tests compare those through r.body.
    return json::parse(r.body);
}

std::string encoded(std::string_view text) {
    std::string out;
    // The unsigned type matters: isalnum is undefined for negative values, and a sign-extended
    // byte would print as more than two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating NUL.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Each test gets its own folder holding one second of mono audio at 48 kHz.
struct AudioRoutes : ::testing::Test {
    common::TempDir dir{"weaver-audio-routes"};
    std::string wav = (dir / "tone.wav").string();
    void SetUp() override {
        std::vector<std::int16_t> samples(48000);
        // A sawtooth of 100 samples, from -15000 up to 14700. The arithmetic is unsigned and wraps
        // for the negative half; the cast to 16 bits brings the intended value back, so index 0
        // gives -15000.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>((i % 100) * 300 - 15000);
        write_file(wav, wav16(1, 48000, samples));
    }
};

TEST_F(AudioRoutes, WaveformsAnswerTheSamplesWaveform) {
    auto r = call("GET", "/waveforms?filename=" + encoded(wav));
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto b = body_of(r);
    // No number was asked for, so this is the route's default.
    EXPECT_EQ(b["num_points"], 500);
    EXPECT_EQ(b["samplerate"], 48000);
    ASSERT_EQ(b["wave"].size(), 500u);
    double largest = 0;
    for (const auto& v : b["wave"]) {
        EXPECT_LE(std::fabs(v.get<double>()), 1.0);
        largest = std::max(largest, std::fabs(v.get<double>()));
    }
    // The loudest sample is 15000 out of 32768, about 0.46, so a largest value of exactly 1.0
    // shows that the wave is scaled to its own peak.
    EXPECT_EQ(largest, 1.0);
    EXPECT_EQ(r.body.substr(0, 14), "{\"num_points\":"); // sorted keys

    // Values are written as their 32-bit selves, with the fewest digits (indexes 0, 0, 1).
    write_file(dir / "f.wav", test::wav_float(8000, {1.0f, 0.1f, 0.0f}));
    auto floats = call("GET", "/waveforms?filename=" + encoded((dir / "f.wav").string()));
    // Three frames give three points, not the default 500. Widened to a double before printing,
    // 0.1f would come out as 0.10000000149011612.
    EXPECT_EQ(floats.body, R"({"num_points":3,"samplerate":8000,"wave":[1.0,1.0,0.1]})");

    // A window shorter than the points asked for: one value per frame.
    auto window = call("GET", "/waveforms?filename=" + encoded(wav) +
                                  "&num_points=1000&start_time=0.5&end_time=0.501&other=x");
    // 0.5 s is frame 24000 and 0.501 s is frame 24048, which leaves 48 frames. The unknown
    // parameter other is ignored.
    ASSERT_EQ(window.status, 200u) << window.body;
    EXPECT_EQ(body_of(window)["num_points"], 48);
}

TEST_F(AudioRoutes, WaveformQueriesThatDescribeNoWaveformAre400) {
    struct Case {
        std::string query;
        unsigned status;
        std::string body;
    };
    const std::string f = "filename=" + encoded(wav);
    // A value that reads well but breaks a rule is answered in JSON; one that cannot be read at
    // all, or a repeated field, is answered in plain text. An empty filename counts as given, so
    // it gets as far as the file lookup and its 404. In the last case a%2500b becomes a%00b at the
    // first decoding and holds a real NUL only after the second.
    for (const Case& c : std::vector<Case>{
             {"", 400, R"({"error":"Missing 'filename' parameter"})"},
             {"num_points=5", 400, R"({"error":"Missing 'filename' parameter"})"},
             {"filename=", 404, R"({"error":"Audio file not found: "})"},
             {f + "&num_points=0", 400, R"({"error":"num_points must be at least 1"})"},
             {f + "&start_time=2&end_time=1", 400,
              R"({"error":"start_time must not be after end_time"})"},
             {f + "&start_time=inf", 400,
              R"({"error":"start_time and end_time must be finite numbers"})"},
             {f + "&filename=x", 400,
              "Failed to deserialize query string: duplicate field `filename`"},
             {f + "&num_points=ten", 400,
              "Failed to deserialize query string: invalid digit found in string"},
             {f + "&num_points=-1", 400,
              "Failed to deserialize query string: invalid digit found in string"},
             {f + "&end_time=soon", 400,
              "Failed to deserialize query string: invalid float literal"},
             {"filename=a%2500b", 400, R"({"error":"Invalid path: it contains a NUL character"})"},
         }) {
        auto r = call("GET", "/waveforms?" + c.query);
        EXPECT_EQ(r.status, c.status) << c.query;
        EXPECT_EQ(r.body, c.body) << c.query;
    }
    // The file exists, the window is empty: an empty waveform, not a failure.
    auto late = call("GET", "/waveforms?" + f + "&start_time=30");
    // The file lasts one second, so a start at 30 lies past its end. That is no error, unlike a
    // start after a given end.
    ASSERT_EQ(late.status, 200u);
    EXPECT_EQ(late.body, R"({"num_points":0,"samplerate":48000,"wave":[]})");
    // Not audio: the reader's message names the file.
    write_file(dir / "notes.txt", "text");
    auto text = call("GET", "/waveforms?filename=" + encoded((dir / "notes.txt").string()));
    // The file exists but cannot be read as audio, which is a 500 and not the 404 of an absent
    // file.
    EXPECT_EQ(text.status, 500u);
    EXPECT_EQ(body_of(text)["error"], "Failed to open audio file: " + (dir / "notes.txt").string());
}

TEST_F(AudioRoutes, FileNamesAreDecodedTwice) {
    write_file(dir / "a+b.wav", test::read_file(wav));
    const std::string once = encoded((dir / "a+b.wav").string()); // "+" as %2B
    auto r1 = call("GET", "/waveforms?filename=" + once);
    // The first decoding turns %2B into a plus sign and the second reads that plus as a space, so
    // the route looks for a b.wav.
    EXPECT_EQ(r1.status, 404u);
    EXPECT_EQ(body_of(r1)["error"], "Audio file not found: " + (dir / "a b.wav").string());
    // Encoded twice, the plus travels as %252B, becomes %2B and then the plus of the real name. A
    // client has to encode twice whenever a name holds a plus or a percent sign.
    auto r2 = call("GET", "/waveforms?filename=" + encoded(once)); // "%" as %25
    EXPECT_EQ(r2.status, 200u) << r2.body;
}

TEST_F(AudioRoutes, ConvertAnswers) {
    const std::string cache = (dir / "cache").string();
    auto supported =
        call("POST", "/api/convert/audio", json{{"file_path", wav}, {"cache_dir", cache}}.dump());
    ASSERT_EQ(supported.status, 200u);
    EXPECT_EQ(body_of(supported), (json{{"converted_path", wav}, {"already_supported", true}}));
    EXPECT_FALSE(std::filesystem::exists(cache));

    // The request may also be a list with its fields in order, file_path and then cache_dir; null
    // stands for no folder given.
    auto missing =
        call("POST", "/api/convert/audio", json::array({(dir / "x.mxf").string(), nullptr}).dump());
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(body_of(missing)["error"], "File not found: " + (dir / "x.mxf").string());

    struct Case {
        std::string body;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {R"("just text")",
              "invalid type: string \"just text\", expected struct ConvertAudioRequest at line 1 "
              "column 11"},
             {R"({"cache_dir": null})", "missing field `file_path` at line 1 column 19"},
             {"{\"file_path\": \"a\"\n", "EOF while parsing an object at line 2 column 0"},
             {R"({"file_path": "a", "file_path": "b"})",
              "duplicate field `file_path` at line 1 column 30"},
             {R"(["a"])",
              "invalid length 1, expected struct ConvertAudioRequest with 2 elements at line 1 "
              "column 5"},
             {R"({"file_path": 5})",
              "invalid type: integer `5`, expected a string at line 1 column 15"},
             {R"({"file_path": "a", "cache_dir": {"x": 1}})",
              "invalid type: map, expected a string at line 1 column 33"},
         }) {
        auto r = call("POST", "/api/convert/audio", c.body);
        EXPECT_EQ(r.status, 400u) << c.body;
        EXPECT_EQ(r.body, "Json deserialize error: " + c.text) << c.body;
    }
    // The raw string sends the escape as written, and the JSON reader turns it into a NUL, so the
    // check has to look at the decoded path.
    auto nul = call("POST", "/api/convert/audio", R"({"file_path": "a\u0000.mxf"})");
    EXPECT_EQ(nul.status, 400u);
}

// A FIFO would hold ffmpeg (and the request) until a writer came; a folder or a device is no
// audio either. They are refused before any tool runs, as the AAF routes refuse them.
TEST_F(AudioRoutes, ConvertRefusesWhatIsNotARegularFile) {
    const auto fifo = dir / "pipe.mka";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = dir / "folder.mka";
    std::filesystem::create_directory(folder);
    // None of the three has a supported extension, so they cannot be answered as already playable
    // and have to reach the check of the file's type.
    for (const auto& source : {fifo, folder, std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(source);
        auto r =
            call("POST", "/api/convert/audio",
                 json{{"file_path", source.string()}, {"cache_dir", (dir / "c").string()}}.dump());
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(body_of(r)["error"], "Not a regular file: " + source.string());
    }
    // Checked once after all three: the refusal comes before the cache folder is made.
    EXPECT_FALSE(std::filesystem::exists(dir / "c"));
}

// Without a folder named in the request, conversions go to the user's own cache folder, made
// private to the user; a folder there that others could write into is refused.
TEST_F(AudioRoutes, TheDefaultCacheIsTheUsersOwn) {
    const auto cache_home = dir / "cache-home";
    // cache-home does not exist yet, so the call below has to create it as well as the folder
    // inside it.
    test::ScopedEnv xdg("XDG_CACHE_HOME", cache_home.string());
    auto folder = audio::default_audio_cache_dir();
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, (cache_home / "tarvo_audio_cache").string());
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Permissions opened up later are not put right on the next call: the folder is refused.
    ASSERT_EQ(::chmod(folder->c_str(), 0777), 0);
    auto shared = audio::default_audio_cache_dir();
    ASSERT_FALSE(shared);
    EXPECT_EQ(shared.error().message(), "Cache folder " + *folder + " is not the user's own");
    // Only root can give a folder away, so this part is left out for other users. The mode goes
    // back to 0700 first, so that ownership is the one thing wrong.
    if (::geteuid() == 0) {
        // Owned by somebody else, however private.
        ASSERT_EQ(::chmod(folder->c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder->c_str(), 65534, 65534), 0);
        EXPECT_FALSE(audio::default_audio_cache_dir());
    }
    std::filesystem::remove(*folder);
    // The link leads to a folder this process made itself, so a check that followed links could
    // find the right owner there and accept it.
    std::filesystem::create_directory_symlink(dir.path(), *folder);
    EXPECT_FALSE(audio::default_audio_cache_dir()) << "a link to another folder";
}

// The application never asks for more points than a screen shows; a client that names a number
// past that bound is refused before anything is read, on both waveform routes.
TEST_F(AudioRoutes, WaveformPointsAreBounded) {
    const std::string f = "filename=" + encoded(wav);
    auto most = call("GET", "/waveforms?" + f + "&num_points=1000000");
    ASSERT_EQ(most.status, 200u);
    // The bound itself is allowed. The file has just 48000 frames, so the answer holds one value
    // for each frame.
    EXPECT_EQ(body_of(most)["num_points"], 48000);
    // The first value past the bound, and the largest 64-bit unsigned number, which still parses
    // and so meets the bound rather than the invalid digit error.
    for (const std::string points : {"1000001", "18446744073709551615"}) {
        SCOPED_TRACE(points);
        auto r = call("GET", "/waveforms?" + f + "&num_points=" + points);
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.body, R"({"error":"num_points must be at most 1000000"})");
        // The AAF file does not exist, so a 400 instead of a 404 shows that the number is checked
        // before the path is looked at.
        auto direct =
            call("POST", "/api/aaf/waveform-direct",
                 R"({"aaf_path": "/no/such.aaf", "mob_id": "ab", "num_points": )" + points + "}");
        EXPECT_EQ(direct.status, 400u);
        EXPECT_EQ(direct.body, R"({"error":"num_points must be at most 1000000"})");
    }
}

// A waveform answer is made as it is sent, in bounded pieces, never as one text: the points
// of a long window come in several pieces that make the whole answer together.
TEST_F(AudioRoutes, WaveformAnswersComeInBoundedPieces) {
    // call_route keeps the stream, which call would already have gathered and dropped.
    auto r = call_route("GET", "/waveforms?filename=" + encoded(wav) + "&num_points=48000", {});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, "");
    const auto pieces = pieces_of(r);
    ASSERT_GT(pieces.size(), 2u);
    std::string whole;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The bound is 81,920 bytes. Memory for a waveform answer therefore does not grow with its
        // text, provided that new output keeps to this limit.
        EXPECT_LE(pieces[i].size(), 80u * 1024) << "piece " << i;
        // Only the last piece may be empty; one earlier would be a call to next that made no
        // progress.
        if (i + 1 < pieces.size()) {
            EXPECT_FALSE(pieces[i].empty()) << "piece " << i;
        }
        whole += pieces[i];
    }
    const auto b = json::parse(whole);
    EXPECT_EQ(b["num_points"], 48000);
    ASSERT_EQ(b["wave"].size(), 48000u);
    // Asked for again after its end, the source gives nothing more.
    std::string after;
    // pieces_of has already run this stream to its end. A further call has to return false and
    // leave the text empty, not start over.
    EXPECT_FALSE(r.stream->next(after));
    EXPECT_EQ(after, "");
}

TEST_F(AudioRoutes, ConvertRunsFfmpegOnceForOtherKinds) {
    if (!test::have_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto source = dir / "take.mka";
    ASSERT_TRUE(test::make_tone(source, 0.5));
    const json request{{"file_path", source.string()}, {"cache_dir", (dir / "c").string()}};
    auto first = call("POST", "/api/convert/audio", request.dump());
    ASSERT_EQ(first.status, 200u) << first.body;
    const std::string converted = body_of(first)["converted_path"];
    // The path follows from the folder and the source path alone, so it can be worked out without
    // asking the route.
    EXPECT_EQ(converted, audio::cache_file_path((dir / "c").string(), source.string()));
    // For a converted file the key is left out, not set to false, so a client has to treat its
    // absence as false.
    EXPECT_FALSE(body_of(first).contains("already_supported"));
    // The converted file draws like any WAV.
    auto wave = call("GET", "/waveforms?filename=" + encoded(converted) + "&num_points=10");
    ASSERT_EQ(wave.status, 200u) << wave.body;
    EXPECT_EQ(body_of(wave)["samplerate"], 48000);

    auto second = call("POST", "/api/convert/audio", request.dump());
    // Equal answers do not by themselves prove that ffmpeg stayed idle; the recording script in
    // the conversion tests does that.
    EXPECT_EQ(second.body, first.body);
}

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(AAF_FIXTURES_DIR) / name;
}

// The number of entries of a folder.
std::size_t entries_in(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST_F(AudioRoutes, WaveformDirectReadsEmbeddedEssenceAndLeavesNothing) {
    const auto aaf = fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf");
    if (!std::filesystem::exists(aaf))
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    // Every temporary folder of the requests lands here, so that none can hide.
    const auto tmp = dir / "tmp";
    std::filesystem::create_directory(tmp);
    test::ScopedEnv tmpdir("TMPDIR", tmp.string());

    auto bad = call("POST", "/api/aaf/waveform-direct",
                    json{{"aaf_path", aaf.string()}, {"mob_id", "00"}}.dump());
    EXPECT_EQ(bad.status, 404u);
    EXPECT_EQ(body_of(bad)["error"], "Essence not found for mob_id: 00");
    // The failed request has to clean up as well, not only those that succeed.
    EXPECT_EQ(entries_in(tmp), 0u);

    // The ids the file holds essence for, found the way the route finds them.
    auto file = aaf::AafFile::open_path(aaf);
    ASSERT_TRUE(file);
    std::string mob_id;
    // Objects without the property are passed over. The loop does not stop at a match, so the last
    // id found is the one used.
    for (const auto& path : file->essence_data)
        if (auto* p = file->object(path)->property(aaf::pid::essence_data_mob_id))
            mob_id = aaf::hex_string(p->data);
    // With an empty id the requests below would test nothing, so the test ends here.
    ASSERT_FALSE(mob_id.empty());

    auto peaks =
        call("POST", "/api/aaf/waveform-direct",
             json{{"aaf_path", aaf.string()}, {"mob_id", mob_id}, {"num_points", 64}}.dump());
    ASSERT_EQ(peaks.status, 200u) << peaks.body;
    auto pb = body_of(peaks);
    // The request did not say which form it wants: peaks are the default.
    EXPECT_EQ(pb["type"], "peaks");
    EXPECT_EQ(pb["mob_id"], mob_id);
    EXPECT_EQ(pb["num_points"], 64);
    ASSERT_EQ(pb["waveform"].size(), 64u);
    // Each point is a pair covering its stretch of samples, so min may equal max but not exceed
    // it.
    for (const auto& p : pb["waveform"]) {
        EXPECT_LE(p["min"].get<double>(), p["max"].get<double>());
        EXPECT_GE(p["min"].get<double>(), -1.0);
        EXPECT_LE(p["max"].get<double>(), 1.0);
    }
    // The same request as a list: path, id, 32 points, peaks off, and null for both times. With
    // peaks off the answer carries single values under wave instead of pairs under waveform.
    auto samples = call("POST", "/api/aaf/waveform-direct",
                        json::array({aaf.string(), mob_id, 32, false, nullptr, nullptr}).dump());
    ASSERT_EQ(samples.status, 200u) << samples.body;
    EXPECT_EQ(body_of(samples)["type"], "samples");
    EXPECT_EQ(body_of(samples)["wave"].size(), 32u);

    std::string upper = mob_id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Ids are compared as text, case included, and the file's ids are written in lower case. The
    // check relies on the id holding at least one letter; otherwise both spellings would be equal.
    auto cased = call("POST", "/api/aaf/waveform-direct",
                      json{{"aaf_path", aaf.string()}, {"mob_id", upper}}.dump());
    EXPECT_EQ(cased.status, 404u);

    auto zero =
        call("POST", "/api/aaf/waveform-direct",
             json{{"aaf_path", aaf.string()}, {"mob_id", mob_id}, {"num_points", 0}}.dump());
    EXPECT_EQ(zero.status, 400u);
    auto reversed = call(
        "POST", "/api/aaf/waveform-direct",
        json{{"aaf_path", aaf.string()}, {"mob_id", mob_id}, {"start_time", 1.0}, {"end_time", 0.5}}
            .dump());
    EXPECT_EQ(reversed.status, 400u);
    // Counted after successful and refused requests alike, so a folder left by any of them would
    // show here.
    EXPECT_EQ(entries_in(tmp), 0u);
}

TEST_F(AudioRoutes, WaveformDirectFailures) {
    auto missing = call("POST", "/api/aaf/waveform-direct",
                        json{{"aaf_path", (dir / "no.aaf").string()}, {"mob_id", "ab"}}.dump());
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(body_of(missing)["error"], "AAF file not found: " + (dir / "no.aaf").string());

    auto not_aaf =
        call("POST", "/api/aaf/waveform-direct", json{{"aaf_path", wav}, {"mob_id", "ab"}}.dump());
    // The WAV file exists, so this is a 500 from the reader, unlike the 404 above.
    EXPECT_EQ(not_aaf.status, 500u);
    EXPECT_THAT(body_of(not_aaf)["error"].get<std::string>(), HasSubstr("Failed to open AAF: "));

    auto wrong = call("POST", "/api/aaf/waveform-direct",
                      R"({"aaf_path": "a", "mob_id": "b", "peaks": "yes"})");
    EXPECT_EQ(wrong.status, 400u);
    // Column 47 is the closing quote of "yes". The body is rejected before the path a is looked
    // up, so no such file is needed.
    EXPECT_EQ(wrong.body, "Json deserialize error: invalid type: string \"yes\", expected a "
                          "boolean at line 1 column 47");
    auto negative = call("POST", "/api/aaf/waveform-direct",
                         R"({"aaf_path": "a", "mob_id": "b", "num_points": -3})");
    EXPECT_EQ(negative.status, 400u);
    // A negative number already fails while the body is read, so it gets the reader's wording and
    // not that of the range checks.
    EXPECT_THAT(negative.body, HasSubstr("invalid value: integer `-3`, expected usize"));
    // A list has to hold all six fields, with null for those not wanted; only the object form may
    // leave fields out.
    auto short_list = call("POST", "/api/aaf/waveform-direct", R"(["a", "b"])");
    EXPECT_THAT(
        short_list.body,
        HasSubstr("invalid length 2, expected struct WaveformDirectRequest with 6 elements"));
}

TEST(AudioRoutesOnFixtures, LinkedWavFilesOfRealSessionsDraw) {
    const auto root = std::filesystem::path(AAF_FIXTURES_DIR);
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    // Counts the files tried, so that a fixture folder without WAV files fails at the end instead
    // of passing unnoticed.
    std::size_t seen = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // The comparison respects case, so a file ending in .WAV is not tried.
        if (e.path().extension() != ".wav")
            continue;
        ++seen;
        auto r = call("GET", "/waveforms?filename=" + encoded(e.path().string()));
        ASSERT_EQ(r.status, 200u) << e.path() << r.body;
        const auto b = body_of(r);
        // At most the default 500 points: a file with fewer frames gives one point per frame.
        EXPECT_LE(b["num_points"].get<int>(), 500);
        EXPECT_EQ(b["wave"].size(), b["num_points"].get<std::size_t>());
        for (const auto& v : b["wave"])
            EXPECT_LE(std::fabs(v.get<double>()), 1.0);
    }
    EXPECT_GT(seen, 0u);
}

} // namespace
} // namespace weaver::server
