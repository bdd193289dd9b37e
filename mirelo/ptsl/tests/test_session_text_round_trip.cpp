// The session text as the Pro Tools stand-in exports it parses back into the session it holds:
// scenarios loaded through its control API, and real AAF fixtures imported through weaver.

#include "common/build_paths.hpp"
#include "session_text_parser.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "aaf_import.h"
#include "standin_session.h"
#include "support.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using standin::test::Reply;

// Asks for positions in samples, so that parsed times compare as whole numbers with the scenario's
// own, and for the text as a string, which exportText takes out of the reply body.
const json kExportBody = {{"include_file_list", true},
                          {"include_clip_list", true},
                          {"include_track_edls", true},
                          {"location_type", "TLType_Samples"},
                          {"output_type", "ESI_String"}};

class SessionTextRoundTrip : public standin::test::StandinTest {
protected:
    // Uses EXPECT checks because an ASSERT macro returns without a value and does not compile in a
    // function returning a string. After a failed call the test therefore runs on, with an empty
    // text when the reply has no session_info.
    std::string exportText() {
        Reply text = client_->call(ptsl::ExportSessionInfoAsText, kExportBody);
        EXPECT_TRUE(text.status.ok()) << text.status.error_message();
        EXPECT_FALSE(text.failed()) << text.error_text;
        return text.body.value("session_info", "");
    }
    std::string sessionFile() const { return (dir_.path() / "Test" / "Test.ptx").string(); }
};

// The scenario gathers cases that are hard to carry through plain text: colons inside names, a
// folder track without clips, a stereo track, a muted clip and a clip without a source file.
TEST_F(SessionTextRoundTrip, AScenarioParsesBackIntoItsTracksAndClips) {
    // The space in the folder name makes the parser restore a path that contains one.
    const fs::path media = dir_.path() / "media one";
    fs::create_directories(media);
    // One byte is enough, since the test checks only that the media files exist. Each stream is a
    // temporary, so its file is written and closed before the next one starts.
    for (const char* name : {"door.wav", "wind.wav", "amb.wav"})
        std::ofstream(media / name) << "x";
    auto src = [&](const char* name) { return (media / name).string(); };
    // The first track lists its clip at 48000 before the one at 0, so the comparison below can't
    // rely on the order given here.
    json session = {
        {"start_timecode", "01:00:00:00"},
        {"tracks",
         json::array(
             {{{"name", "Scene: 1"},
               {"type", "TT_Audio"},
               {"channels", 1},
               {"clips",
                json::array(
                    {{{"name", "Door: slam"},
                      {"channel", 1},
                      {"start", 48000},
                      {"end", 96000},
                      {"source_file", src("door.wav")}},
                     {{"name", "Wind"},
                      {"channel", 1},
                      {"start", 0},
                      {"end", 1000},
                      {"source_file", src("wind.wav")},
                      {"state", "Muted"}},
                     {{"name", "(fade in)"}, {"channel", 1}, {"start", 96000}, {"end", 96100}}})}},
              {{"name", "Folder"}, {"type", "TT_BasicFolder"}, {"channels", 0}},
              {{"name", "Amb St"},
               {"type", "TT_Audio"},
               {"channels", 2},
               {"parent", "Folder"},
               {"clips", json::array({{{"name", "Amb"},
                                       {"channel", 1},
                                       {"start", 10},
                                       {"end", 5000},
                                       {"source_file", src("amb.wav")}},
                                      {{"name", "Amb"},
                                       {"channel", 2},
                                       {"start", 10},
                                       {"end", 5000},
                                       {"source_file", src("amb.wav")}}})}}})}};
    load(session);
    SessionInfo info = SessionParser::parse(exportText(), sessionFile());

    EXPECT_EQ(info.session_name, "Test");
    EXPECT_EQ(info.session_start_timecode, "01:00:00:00");
    // The folder is not counted as an audio track, although it does appear in info.tracks.
    EXPECT_EQ(info.number_of_audio_tracks, 2);
    // The five clip entries count as three: the fade is left out, and the two channels of "Amb"
    // are one clip.
    EXPECT_EQ(info.number_of_audio_clips, 3);
    EXPECT_EQ(info.number_of_audio_files, 3);
    ASSERT_EQ(info.clip_files.size(), 3u);
    for (const auto& f : info.clip_files)
        EXPECT_TRUE(fs::exists(f.source_file)) << f.toString();

    // The model as the stand-in keeps it, read back through its control API.
    const json tracks = state()["session"]["tracks"];
    // Stops the test on a mismatch, because the loop indexes both lists with the same i. The
    // folder takes part here, so three tracks are expected against the two audio tracks above.
    ASSERT_EQ(info.tracks.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const SessionTrack& parsed = info.tracks[i];
        SCOPED_TRACE(parsed.toString());
        EXPECT_EQ(parsed.track_name, tracks[i]["name"]);
        std::vector<json> expected(tracks[i]["clips"].begin(), tracks[i]["clips"].end());
        // Puts the kept clips in the order expected of the parser: by channel, then by start. The
        // first track becomes "Wind" at 0, "Door: slam" at 48000 and the fade at 96000.
        std::stable_sort(expected.begin(), expected.end(), [](const json& a, const json& b) {
            return a["channel"] != b["channel"] ? a["channel"] < b["channel"]
                                                : a["start"] < b["start"];
        });
        ASSERT_EQ(parsed.clips.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const SessionClip& c = parsed.clips[k];
            EXPECT_EQ(c.clip_name, expected[k]["name"]);
            EXPECT_EQ(c.channel, expected[k]["channel"]);
            EXPECT_EQ(c.start_time, expected[k]["start"]);
            EXPECT_EQ(c.end_time, expected[k]["end"]);
            // End times are exclusive: "Door: slam" runs from 48000 to 96000 and lasts 48000
            // samples.
            EXPECT_EQ(c.duration, c.end_time - c.start_time);
            EXPECT_EQ(c.state, expected[k].value("state", ""));
            // A clip without a source file must parse to no value at all; an empty string would
            // fail here.
            const std::string source = expected[k].value("source_file", "");
            if (source.empty())
                EXPECT_EQ(c.source_file, std::nullopt);
            else
                EXPECT_EQ(c.source_file, source);
        }
    }
}

// The real importer, weaver, places every clip of an AAF; the parsed text of the session
// holds the same tracks and clips, each clip's copied media found in "Audio Files".
TEST_F(SessionTextRoundTrip, ImportedFixturesParseIntoTheirTracksAndClips) {
    const fs::path fixtures = AAF_FIXTURES_DIR;
    if (!fs::is_directory(fixtures))
        GTEST_SKIP() << "no AAF fixtures at " << fixtures;
    const std::vector<std::string> files = {"LibAAF/test/aaf/PT_Fades.aaf",
                                            "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf",
                                            "LibAAF/test/aaf/PT_lang_ja.aaf"};
    // Counts the fixtures really compared, so that a run which finds none is reported as skipped
    // and not as passed.
    int checked = 0;
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        const fs::path aaf = fixtures / name;
        if (!fs::exists(aaf))
            continue;
        // A fresh session for each file.
        common::TempDir dir("session-text-import");
        Reply created = client_->call(ptsl::CreateSession,
                                      standin::test::create_session_body("Import", dir.path()));
        ASSERT_FALSE(created.failed()) << created.error_text;
        // The import helper returns an error text, and an empty one means success.
        ASSERT_EQ(standin::test::import_aaf(*client_, aaf), "");

        const std::string sessionPath = (dir.path() / "Import" / "Import.ptx").string();
        const std::string text = exportText();
        std::vector<std::string> printed;
        SessionParser::Options options;
        // Collects whatever the parser prints, so that a line it complains about fails the test
        // even when the result looks right.
        options.print = [&printed](std::string_view line) { printed.emplace_back(line); };
        SessionInfo info = SessionParser::parse(text, sessionPath, options);
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(printed.empty()) << printed.front();

        // Runs weaver a second time, directly on the fixture, to get the expected tracks and clips
        // independently of the exported text.
        json parsed = standin::run_weaver(WEAVER_PROGRAM, aaf, std::chrono::seconds(60));
        const double rate = parsed["session_info"]["sample_rate"].get<double>();
        std::vector<json> audio;
        for (const auto& t : parsed["tracks"])
            if (t["track_type"] == "audio")
                audio.push_back(t);
        ASSERT_EQ(info.tracks.size(), audio.size()) << text;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            const SessionTrack& track = info.tracks[i];
            SCOPED_TRACE(track.toString());
            // A prefix test: rfind from position 0 gives 0 only when the parsed name begins with
            // weaver's name, so a suffix added on import is accepted.
            EXPECT_EQ(track.track_name.rfind(audio[i]["track_name"].get<std::string>(), 0), 0u);
            struct Row {
                std::string name;
                std::int64_t start, end;
            };
            std::vector<Row> expected;
            for (const auto& c : audio[i]["clips"]) {
                // Converts from the fixture's rate to 48000. Start and length are rounded
                // separately and then added, which can differ from rounding the end: at 44100,
                // start 5 and length 5 become 5 and 5, so the end is 10, while sample 10 alone
                // would round to 11.
                auto start = std::llround(c["timeline_start_samples"].get<double>() * 48000 / rate);
                auto length = std::llround(c["duration_samples"].get<double>() * 48000 / rate);
                // A clip that rounds to no samples at all is not expected in the session.
                if (length > 0)
                    expected.push_back({c["clip_name"], start, start + length});
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Row& a, const Row& b) { return a.start < b.start; });
            // Weaver gives one row per clip while a stereo track repeats its clips on each
            // channel, so only channel 1 is compared.
            std::vector<const SessionClip*> firstChannel;
            for (const auto& c : track.clips)
                if (c.channel == 1)
                    firstChannel.push_back(&c);
            ASSERT_EQ(firstChannel.size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const SessionClip& c = *firstChannel[k];
                EXPECT_EQ(c.clip_name, expected[k].name);
                EXPECT_EQ(c.start_time, expected[k].start);
                EXPECT_EQ(c.end_time, expected[k].end);
                // Must stop the test when the source is missing, because the next line
                // dereferences it.
                ASSERT_TRUE(c.source_file.has_value()) << c.toString();
                EXPECT_TRUE(fs::is_regular_file(*c.source_file)) << *c.source_file;
            }
        }
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "none of the chosen fixtures is present";
}

} // namespace
} // namespace mirelo
