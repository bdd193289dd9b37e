// The stand-in program, started on a free port, imports real AAF files through the real weaver
// and exports a session text in which every audio track and clip stands where weaver places it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "aaf_import.h"
#include "common/build_paths.hpp"
#include "support.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child the
// test's own environment.
extern char** environ;

namespace standin::test {
namespace {

namespace fs = std::filesystem;

// The program under test, its ports read from the two lines it prints.
class Program {
public:
    // Connects the child's standard output to a pipe, then blocks until both port lines have
    // arrived, so a constructed Program has known ports.
    explicit Program(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes to the pipe as descriptor 1 and drops the read end, which belongs to
        // the test.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all = {STANDIN_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers refer into the strings of `all`, which must therefore stay unchanged
        // until the spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + all[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now; while it stayed open, a child that died early
        // would leave the reads below waiting instead of giving end of file.
        output_ = ::fdopen(out[0], "r");
        // The two reads must follow the order in which the program prints its lines.
        port_ = read_port("PTSL port ");
        control_port_ = read_port("control port ");
    }
    // Waiting after the signal reaps the child, so no process outlives the test.
    ~Program() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        if (output_)
            ::fclose(output_);
    }
    int port() const { return port_; }

private:
    // Takes one line and fails loudly on end of file or another prefix. For "PTSL port 50123" it
    // returns 50123; stoi stops at the newline.
    int read_port(const std::string& prefix) {
        char line[256];
        if (!std::fgets(line, sizeof line, output_))
            throw std::runtime_error("no port line");
        std::string s(line);
        if (s.rfind(prefix, 0) != 0)
            throw std::runtime_error("unexpected line: " + s);
        return std::stoi(s.substr(prefix.size()));
    }
    pid_t pid_ = 0;
    FILE* output_ = nullptr;
    int port_ = 0, control_port_ = 0;
};

// Positions are in samples, because the export below asks for TLType_Samples.
struct Row {
    std::string name;
    std::int64_t start, end;
};

// The track blocks of a session text: name -> rows of channel 1, in order. Written here from
// the text's layout, independently of the stand-in's renderer.
std::vector<std::pair<std::string, std::vector<Row>>> read_tracks(const std::string& text) {
    std::vector<std::pair<std::string, std::vector<Row>>> out;
    std::istringstream in(text);
    std::string line;
    // True between a track's column header and the next blank line, so other lists in the text are
    // not taken for clips.
    bool rows = false;
    while (std::getline(in, line)) {
        // The prefix including its tab is 12 characters long, so substr(12) is the bare name.
        if (line.rfind("TRACK NAME:\t", 0) == 0) {
            out.push_back({line.substr(12), {}});
            rows = false;
        } else if (!out.empty() && line.find("CHANNEL") == 0 &&
                   line.find("EVENT") != std::string::npos) {
            rows = true;
        } else if (rows && !line.empty()) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string field;
            while (std::getline(ls, field, '\t'))
                f.push_back(field);
            // Fields 2, 3 and 4 are name, start and end. Keeping channel 1 alone counts a clip
            // once even when the track has several channels.
            if (f.size() >= 7 && f[0] == "1")
                out.back().second.push_back({f[2], std::stoll(f[3]), std::stoll(f[4])});
        } else if (line.empty()) {
            rows = false;
        }
    }
    return out;
}

// Compares two independent readings of the same AAF: the session text after an import, and
// weaver's output scaled to the session rate.
TEST(ImportFixtures, EveryTrackAndClipLandsWhereWeaverPlacesIt) {
    const fs::path fixtures = AAF_FIXTURES_DIR;
    if (!fs::is_directory(fixtures))
        GTEST_SKIP() << "no AAF fixtures at " << fixtures;
    const std::vector<std::string> files = {
        "LibAAF/test/aaf/PT_Fades.aaf",
        "LibAAF/test/aaf/PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel.aaf",
        "LibAAF/test/aaf/PT_lang_ja.aaf",
        "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf",
        "LibAAF/test/aaf/DR_Audio_Levels.aaf",
    };
    // One program serves all the files, while each gets its own temporary folder, client and
    // session. Port 0 avoids clashes with other running servers.
    Program program({"--port", "0", "--control-port", "0", "--weaver", WEAVER_PROGRAM});
    int checked = 0;
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        const fs::path aaf = fixtures / name;
        if (!fs::exists(aaf))
            continue;
        common::TempDir dir("standin-import");
        Client client(program.port());
        Reply created = client.call(ptsl::CreateSession, create_session_body("Import", dir.path()));
        ASSERT_TRUE(created.status.ok()) << created.status.error_message();
        ASSERT_FALSE(created.failed()) << created.error_text;

        // An empty string means the import succeeded; otherwise the text appears in the failure.
        ASSERT_EQ(import_aaf(client, aaf), "");

        Reply text =
            client.call(ptsl::ExportSessionInfoAsText, {{"include_file_list", true},
                                                        {"include_clip_list", true},
                                                        {"include_track_edls", true},
                                                        {"location_type", "TLType_Samples"},
                                                        {"output_type", "ESI_String"}});
        ASSERT_FALSE(text.failed()) << text.error_text;
        auto landed = read_tracks(text.body["session_info"]);

        json parsed = run_weaver(WEAVER_PROGRAM, aaf, std::chrono::seconds(60));
        const double rate = parsed["session_info"]["sample_rate"].get<double>();
        std::vector<json> audio;
        // Only audio tracks are kept, so index i refers to the same track in both lists.
        for (const auto& t : parsed["tracks"])
            if (t["track_type"] == "audio")
                audio.push_back(t);
        ASSERT_EQ(landed.size(), audio.size()) << text.body["session_info"].get<std::string>();
        std::size_t clips = 0;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE(audio[i]["track_name"].get<std::string>());
            // Only the beginning of the name has to agree, which allows for text added after it.
            EXPECT_EQ(landed[i].first.rfind(audio[i]["track_name"].get<std::string>(), 0), 0u);
            std::vector<Row> expected;
            for (const auto& c : audio[i]["clips"]) {
                // Start and length are rounded separately and then added. At 44100, a clip from 3
                // to 6 gives start 3 and length 3, so end 6, whereas rounding the end itself would
                // give 7.
                auto start = std::llround(c["timeline_start_samples"].get<double>() * 48000 / rate);
                auto length = std::llround(c["duration_samples"].get<double>() * 48000 / rate);
                // A clip whose length rounds to zero is not expected in the session at all.
                if (length > 0)
                    expected.push_back({c["clip_name"], start, start + length});
            }
            // The exported rows are compared by index, so the expected ones are put in timeline
            // order first.
            std::sort(expected.begin(), expected.end(),
                      [](const Row& a, const Row& b) { return a.start < b.start; });
            ASSERT_EQ(landed[i].second.size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ(landed[i].second[k].name, expected[k].name);
                EXPECT_EQ(landed[i].second[k].start, expected[k].start) << expected[k].name;
                EXPECT_EQ(landed[i].second[k].end, expected[k].end) << expected[k].name;
            }
            clips += expected.size();
        }
        // Copying writes one WAV per clip into the session's "Audio Files".
        std::size_t wavs = 0;
        // The folder is named after the session created above. Each comparison adds 1 or 0, which
        // counts the WAV files.
        for (const auto& e : fs::directory_iterator(dir.path() / "Import" / "Audio Files"))
            wavs += e.path().extension() == ".wav";
        EXPECT_EQ(wavs, clips);
        ++checked;
    }
    // With every file absent nothing was compared, so the test reports a skip instead of a pass.
    if (checked == 0)
        GTEST_SKIP() << "none of the chosen fixtures is present";
}

} // namespace
} // namespace standin::test
