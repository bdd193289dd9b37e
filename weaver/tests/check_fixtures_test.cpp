// The check report of real AAF files from several editors: the verdicts a sound editor would
// give them, and a complete, well-ordered report for every one.
#include "check/report.hpp"

#include "fixture_files.hpp"

#include <gtest/gtest.h>

#include <map>

namespace weaver::check {
namespace {

using nlohmann::json;
using vellum::testkit::fixture;
using vellum::testkit::fixture_files;
using vellum::testkit::fixtures_dir;

#define SKIP_WITHOUT_FIXTURES()                                                                    \
    if (fixture_files().empty())                                                                   \
    GTEST_SKIP() << "no AAF fixtures in " << fixtures_dir()

json report_of(const std::filesystem::path& path) {
    auto parser = aaf::AafParser::create(path.string());
    EXPECT_TRUE(parser.ok());
    if (!parser)
        return {};
    auto parsed = parser->parse();
    EXPECT_TRUE(parsed.ok()) << parsed.error().chain();
    return build_check_report(*parser, 0.25);
}

std::map<std::string, json> items_by_key(const json& report) {
    std::map<std::string, json> out;
    for (const char* list : {"summary", "file_info", "advisory"})
        for (const auto& item : report[list])
            out[item["key"]] = item;
    return out;
}

struct Expected {
    const char* file;
    const char* verdict;
    // key -> "status|value" for the items the case is about
    std::vector<std::pair<const char*, const char*>> items;
};

TEST(CheckFixtures, VerdictsOfRealFiles) {
    SKIP_WITHOUT_FIXTURES();
    const Expected cases[] = {
        // Embedded audio: Pro Tools PCM at 16 kHz, Premiere WAV (the link its file keeps to the
        // WAV it came from is no media of a clip).
        {"LibAAF/test/aaf/PT_PCM_Internal.aaf",
         "warning",
         {{"media_handling", "pass|Embedded"},
          {"sample_rate", "warn|16000 Hz"},
          {"bit_depth", "warn|16-bit"},
          {"frame_rate", "warn|30.0 non-drop"},
          {"media_files", "info|1 embedded"},
          {"level_automation", "info|Detected on 1 clip(s) \u2014 2 keyframes"}}},
        {"LibAAF/test/aaf/PR_WAV_Internal.aaf",
         "warning",
         {{"media_handling", "pass|Embedded"}, {"frame_rate", "pass|29.97 drop-frame"}}},
        // Linked WAVs that lie beside their AAFs, in its folder or below it.
        {"LibAAF/test/aaf/PT_WAV_External_same_directory.aaf",
         "warning",
         {{"media_handling", "pass|Linked \u2014 1 files resolved"}}},
        {"LibAAF/test/aaf/PT_WAV_External_sub_directory.aaf",
         "warning",
         {{"media_handling", "pass|Linked \u2014 1 files resolved"}}},
        {"LibAAF/test/aaf/PT_UTF8_EssencePath.aaf",
         "warning",
         {{"media_handling", "pass|Linked \u2014 1 files resolved"}}},
        {"LibAAF/test/aaf/PR_WAV_External_sub_sub_directory_UTF8.aaf",
         "warning",
         {{"media_handling", "pass|Linked \u2014 1 files resolved"}}},
        // Linked media that is not on this machine: the audio clip's file, not the picture's;
        // Pro Tools links 33 files, of which the 22 clips play 22.
        {"LibAAF/test/aaf/MC_TC_25.aaf",
         "fail",
         {{"media_handling", "fail|All 1 linked files missing"},
          {"frame_rate", "pass|25.0 non-drop"},
          {"source_software", "info|Avid Media Composer 23.12"}}},
        {"LibAAF/test/aaf/PT_Fades.aaf",
         "fail",
         {{"media_handling", "fail|All 22 linked files missing"},
          {"media_files", "info|33 referenced"}}},
        // Clip gain and volume automation.
        {"LibAAF/test/aaf/MC_Audio_Levels.aaf",
         "fail",
         {{"clip_gain", "info|Applied on 4 clip(s) \u2014 range 1.5 to 6.0 dB"},
          {"level_automation", "info|Detected on 3 clip(s) \u2014 8 keyframes"},
          {"rendered_effects", "info|Not detected"}}},
        {"LibAAF/test/aaf/PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel.aaf",
         "fail",
         {{"level_automation", "info|Detected on 18 clip(s) \u2014 120 keyframes"},
          {"sample_rate", "warn|44100 Hz"}}},
        // Fades as transitions are neither automation nor rendered effects.
        {"LibAAF/test/aaf/MC_Fades.aaf",
         "fail",
         {{"level_automation", "info|Not detected"}, {"rendered_effects", "info|Not detected"}}},
        {"LibAAF/test/aaf/PR_Fades.aaf",
         "fail",
         {{"level_automation", "info|Not detected"}, {"frame_rate", "pass|29.97 drop-frame"}}},
        // No handles at all: reported, not passed.
        {"LibAAF/test/aaf/PT_Fades_no_handles.aaf",
         "fail",
         {{"handle_length", "info|Head min 0.0s \u00b7 Tail min 0.0s \u2014 44 clip(s) below 1s"}}},
        // Picture only: its missing picture files are no reason to relink audio.
        {"otio-aaf-adapter/tests/sample_data/misc_speed_effects.aaf",
         "warning",
         {{"rendered_effects", "info|9 effect(s): Motion Control"},
          {"media_handling", "warn|No audio tracks in this AAF"},
          {"sample_rate", "info|Unknown"}}},
        {"otio-aaf-adapter/tests/sample_data/nesting_test.aaf",
         "warning",
         {{"media_handling", "warn|No audio tracks in this AAF"}}},
        {"LibAAF/test/aaf/DR_Empty.aaf",
         "warning",
         {{"media_handling", "warn|No audio clips in this AAF"}}},
        {"pyaaf2/tests/test_files/empty.aaf",
         "warning",
         {{"media_handling", "warn|No audio tracks in this AAF"},
          {"bit_depth", "info|Unknown"},
          {"handle_length", "pass|\u2014"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const json report = report_of(fixture(c.file));
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["overall"]["status"], c.verdict);
        const auto items = items_by_key(report);
        for (const auto& [key, expected] : c.items) {
            ASSERT_TRUE(items.count(key)) << key;
            const json& item = items.at(key);
            EXPECT_EQ(item["status"].get<std::string>() + "|" + item["value"].get<std::string>(),
                      expected)
                << key;
        }
    }
}

// Clips of sub-clips reach their media through the sub-clip and its master clip: their handles
// are measured, not counted as unresolvable.
TEST(CheckFixtures, HandlesOfSubClips) {
    SKIP_WITHOUT_FIXTURES();
    struct Case {
        const char* file;
        double head_min_seconds;
    };
    const Case cases[] = {
        // Frame 1102 at 24 fps of a file of 2858000 samples.
        {"otio-aaf-adapter/tests/sample_data/"
         "subclip_sourceclip_references_compositionmob_with_mastermob.aaf",
         45.92},
        // Frame 30 at 29.97 fps, the earliest clip of three.
        {"LibAAF/test/aaf/MC_Metadata.aaf", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto items = items_by_key(report_of(fixture(c.file)));
        const json& detail = items.at("handle_length")["detail"];
        EXPECT_EQ(detail["unresolvable_clip_count"], 0);
        EXPECT_DOUBLE_EQ(detail["head_min_seconds"].get<double>(), c.head_min_seconds);
    }
}

TEST(CheckFixtures, EveryFileGivesACompleteReport) {
    SKIP_WITHOUT_FIXTURES();
    for (const auto& path : fixture_files()) {
        SCOPED_TRACE(path);
        const json report = report_of(path);
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report.size(), 4u);
        EXPECT_EQ(report["summary"].size(), 6u);
        EXPECT_EQ(report["file_info"].size(), 8u);
        EXPECT_EQ(report["advisory"].size(), 4u);
        const json& o = report["overall"];
        EXPECT_EQ(o["critical_passed"].get<int>() + o["critical_warned"].get<int>() +
                      o["critical_failed"].get<int>(),
                  6);
        for (const char* list : {"summary", "file_info", "advisory"})
            for (const auto& item : report[list]) {
                for (const char* member : {"key", "label", "value", "status"})
                    EXPECT_TRUE(item[member].is_string()) << item.dump();
                const std::string status = item["status"];
                EXPECT_TRUE(status == "pass" || status == "warn" || status == "fail" ||
                            status == "info")
                    << item.dump();
            }
        // Text the route can send: valid UTF-8 throughout.
        EXPECT_NO_THROW((void)report.dump());
    }
}

} // namespace
} // namespace weaver::check
