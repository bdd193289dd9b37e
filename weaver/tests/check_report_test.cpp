// The check report's verdict, rounding and key order, and the summary and file-information
// items, on parsers filled by hand.
#include "check/report.hpp"
#include "check/summary.hpp"

#include "aaf_builder.hpp"

#include "common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace weaver::check {
namespace {

using nlohmann::json;
namespace t = aaf::test;

// Fills in a complete item through check_item so that the verdict sees the real shape, then
// overwrites the status. The key and label are the same for each item because these tests vary
// just the status.
json item_with(std::string_view status) {
    json item = check_item("k", "K");
    item["status"] = status;
    return item;
}

// Starts from json::array() so that an empty list gives an empty array; a default json would be
// null. The order of the statuses is kept, so a test can reach an item by its index.
json summary_of(std::initializer_list<std::string_view> statuses) {
    json s = json::array();
    for (auto st : statuses)
        s.push_back(item_with(st));
    return s;
}

// A single failed item outranks warnings, and a warning outranks passes, wherever they stand in
// the summary. The second case holds one warning and one failure and must come out as "fail".
TEST(CheckVerdict, FirstMatchingRowDecides) {
    struct Case {
        std::vector<std::string_view> statuses;
        const char* status;
        const char* label;
        const char* text;
        // Items of status "info" are counted under passed. In the second case four "pass" and one
        // "info" give 5, which with 1 warned and 1 failed adds up to the 7 items.
        std::size_t passed, warned, failed;
    };
    const Case cases[] = {
        {{"pass", "pass", "info", "pass", "pass", "info"},
         "ready",
         "Ready to import",
         "All 6 critical checks passed. Safe to import or share. Use Advisory to review optional "
         "flags.",
         6,
         0,
         0},
        {{"pass", "warn", "pass", "fail", "pass", "pass", "info"},
         "fail",
         "Issues found \u2014 do not import",
         "1 of 7 critical checks failed. Resolve before importing.",
         5,
         1,
         1},
        {{"warn", "pass", "warn", "info", "pass", "pass"},
         "warning",
         "Review before importing \u2014 2 warning(s)",
         "2 of 6 critical checks need review. Confirm with mixer before importing.",
         4,
         2,
         0},
    };
    for (const auto& c : cases) {
        json summary = json::array();
        for (auto st : c.statuses)
            summary.push_back(item_with(st));
        // The seconds are arbitrary here; the verdict's status, texts and counts are expected to
        // follow from the summary alone.
        const json o = overall_verdict(summary, 1.0);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(o["status"], c.status);
        EXPECT_EQ(o["label"], c.label);
        EXPECT_EQ(o["summary_text"], c.text);
        EXPECT_EQ(o["critical_total"], c.statuses.size());
        EXPECT_EQ(o["critical_passed"], c.passed);
        EXPECT_EQ(o["critical_warned"], c.warned);
        EXPECT_EQ(o["critical_failed"], c.failed);
    }
}

// Covers a status that is absent and one that is a number. Neither may throw or drop out of the
// count: the three items end as 2 passed and 1 warned.
TEST(CheckVerdict, AnItemWithoutATextStatusCountsAsPassed) {
    json summary = summary_of({"pass", "warn"});
    summary[0].erase("status");
    summary.push_back(item_with("pass"));
    // Index 2 is the item appended just above, after the two from summary_of.
    summary[2]["status"] = 3;
    const json o = overall_verdict(summary, 0);
    EXPECT_EQ(o["critical_passed"], 2);
    EXPECT_EQ(o["critical_warned"], 1);
}

TEST(CheckVerdict, AnalysedSecondsRoundHalfAwayFromZeroAndNullWhenNotFinite) {
    // 0.125 and -0.125 are exact in binary, so scaling by 100 gives true ties at 12.5 and -12.5.
    // Rounding half to even would yield 0.12, which these rows rule out. -0.004 scales to -0.4 and
    // rounds to a negative zero, whose sign has to be removed.
    const std::pair<double, json> cases[] = {
        {0.125, 0.13},
        {2.004, 2.0},
        {-0.125, -0.13},
        {-0.004, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
        {std::numeric_limits<double>::max(), nullptr}, // overflows when scaled
    };
    for (const auto& [seconds, expected] : cases) {
        SCOPED_TRACE(seconds);
        // An empty summary is valid input, and the rounding does not depend on there being items.
        const json rounded = overall_verdict(json::array(), seconds)["analysed_seconds"];
        EXPECT_EQ(rounded, expected);
        // Comparing the values is not enough: -0.0 equals 0.0, and a JSON integer 2 equals 2.0.
        // The dumped text tells them apart, and it is what a client receives.
        EXPECT_EQ(rounded.dump(), expected.dump()); // "0.0", never "-0.0"
    }
}

// The whole dumped text is compared, so a default item that gained a further member such as
// "critical" or "action" would fail here too.
TEST(CheckItem, DefaultsToNotDetectedInfoWithNullDetail) {
    EXPECT_EQ(
        check_item("clip_gain", "Clip gain").dump(),
        R"({"detail":null,"key":"clip_gain","label":"Clip gain","status":"info","value":"Not detected"})");
}

// Every object of the report, in the order its text gives the members.
void expect_sorted_keys(const json& value, const std::string& where) {
    // Recurses through objects and arrays and stops at scalars. The path in `where` grows with
    // each level, so a failure names the object whose members are out of order.
    if (value.is_object()) {
        std::string previous;
        // The first member has no predecessor. Comparing it with the initially empty `previous`
        // would wrongly fail for a member whose key is itself empty.
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                // std::string compares bytes as unsigned values, so this is byte order and not a
                // locale's order. The strict comparison also rejects a repeated key.
                EXPECT_LT(previous, it.key()) << where;
            }
            previous = it.key();
            first = false;
            expect_sorted_keys(it.value(), where + "/" + it.key());
        }
    } else if (value.is_array()) {
        // The order of the array's elements is not judged, since items follow the report's own
        // order; just the objects inside them are checked.
        for (std::size_t i = 0; i < value.size(); ++i)
            expect_sorted_keys(value[i], where + "/" + std::to_string(i));
    }
}

// Each item must have a "key" holding text: the const operator[] does not tolerate an absent
// member, and the conversion to std::string throws for other types.
std::vector<std::string> keys_of(const json& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i["key"]);
    return out;
}

TEST(CheckReport, ItemsComeInTheirOrderWithKeysSorted) {
    aaf::AafParser parser; // nothing parsed: every item falls back
    parser.path = "/nonexistent/session.aaf";
    const json report = build_check_report(parser, 0.5);
    // Comparing whole vectors catches a missing, an extra and a misplaced item alike. The .aaf
    // extension matters: an OMF path would add a seventh item to the summary.
    EXPECT_EQ(keys_of(report["summary"]),
              (std::vector<std::string>{"container_format", "media_handling", "sample_rate",
                                        "bit_depth", "frame_rate", "edit_rate_vs_picture"}));
    EXPECT_EQ(keys_of(report["file_info"]),
              (std::vector<std::string>{"session_name", "source_software", "created",
                                        "composition_length", "audio_tracks", "video_tracks",
                                        "media_files", "aaf_version"}));
    EXPECT_EQ(keys_of(report["advisory"]),
              (std::vector<std::string>{"clip_gain", "level_automation", "rendered_effects",
                                        "handle_length"}));
    for (const auto& item : report["summary"])
        EXPECT_EQ(item["critical"], true) << item["key"];
    for (const auto& item : report["file_info"]) {
        EXPECT_EQ(item["status"], "info");
        EXPECT_FALSE(item.contains("critical") || item.contains("action")) << item["key"];
    }
    expect_sorted_keys(report, "");
    // The text the route sends: members in ascending byte order.
    const std::string text = report.dump();
    // The closing quote in the searched text matters for "summary": without it the search would
    // stop at "summary_text" inside the overall object.
    EXPECT_LT(text.find("\"advisory\""), text.find("\"file_info\""));
    EXPECT_LT(text.find("\"file_info\""), text.find("\"overall\""));
    EXPECT_LT(text.find("\"overall\""), text.find("\"summary\""));
    // An unparsed file still gets "ready", because its fallback items are "info" or "pass" and
    // neither counts against the verdict.
    EXPECT_EQ(report["overall"]["status"], "ready");
    EXPECT_EQ(report["overall"]["critical_total"], 6);
    EXPECT_EQ(report["overall"]["analysed_seconds"], 0.5);
}

TEST(CheckReport, AnOmfFileAddsItsSizeAsTheLastCriticalItem) {
    common::TempDir dir("weaver-check");
    const auto path = dir / "Reel 1.OMF";
    // The stream is a temporary, destroyed at the end of this statement, so all 1000 bytes are
    // flushed and the file is closed before the report examines its size.
    std::ofstream(path) << std::string(1000, 'x');
    aaf::AafParser parser;
    parser.path = path.string();
    const json report = build_check_report(parser, 0);
    // ASSERT rather than EXPECT, since the next line reads index 6 and must not run on a shorter
    // array.
    ASSERT_EQ(report["summary"].size(), 7u);
    const json& size = report["summary"][6];
    EXPECT_EQ(size["key"], "omf_file_size");
    // 1000 bytes divided by 2^30 is about 0.0000009, hence "0.00"; the exact count survives in the
    // detail.
    EXPECT_EQ(size["value"], "0.00 GB");
    EXPECT_EQ(size["status"], "pass");
    EXPECT_EQ(size["detail"], json({{"bytes", 1000}}));
    // The file holds nothing but the letter x, so the container is named from the extension and
    // not from the content.
    EXPECT_EQ(report["summary"][0]["value"], "OMF 2.0");
    EXPECT_EQ(report["summary"][0]["status"], "info");
    EXPECT_EQ(report["overall"]["critical_total"], 7);
}

TEST(CheckSummary, OmfContainerByExtension) {
    // The match ignores case and looks at the last extension of the last path component. A name
    // that starts with its only dot, such as ".omf", has no extension, and a dot in a folder's
    // name, as in "/a.omf/mix", does not count.
    const std::pair<const char*, bool> cases[] = {
        {"Mix.OMF", true},     {"mix.omfi", true},  {"/a/b/MIX.Omf", true}, {"mix.omf.aaf", false},
        {".omf", false},       {"/a/.omf", false},  {"mix", false},         {"..", false},
        {"/a.omf/mix", false}, {"mix.omfx", false},
    };
    for (const auto& [name, omf] : cases)
        EXPECT_EQ(is_omf_container(name), omf) << name;
}

TEST(CheckSummary, OmfSizeBoundsAndAnUnreadableSize) {
    // The sizes shown as "GB" are in units of 2^30 bytes, so 2 * gib prints as "2.00 GB".
    constexpr std::uint64_t gib = 1ull << 30;
    struct Case {
        std::optional<std::uint64_t> bytes;
        const char* value;
        const char* status;
        const char* action; // "" for none
    };
    // The bounds apply to the bytes and not to the rounded text. Exactly 1.5 units already warns,
    // exactly 2 still warns, and one byte more fails although both print "2.00 GB".
    const Case cases[] = {
        {gib * 149 / 100, "1.49 GB", "pass", ""},
        {gib * 3 / 2, "1.50 GB", "warn", "Verify before use"},
        {2 * gib, "2.00 GB", "warn", "Verify before use"},
        {2 * gib + 1, "2.00 GB", "fail", "Resolve before importing"},
        {std::nullopt, "Unknown", "info", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const json item = omf_file_size_item(c.bytes);
        EXPECT_EQ(item["value"], c.value);
        EXPECT_EQ(item["status"], c.status);
        EXPECT_EQ(item.value("action", ""), c.action);
        // An unknown size keeps its "bytes" member, set to null, so a reader can tell it from a
        // size of 0.
        EXPECT_EQ(item["detail"]["bytes"], c.bytes ? json(*c.bytes) : json(nullptr));
    }
    // A file that cannot be examined is not reported as an empty one that passes.
    aaf::AafParser parser;
    parser.path = "/nonexistent/gone.omf";
    EXPECT_EQ(omf_file_size(parser)["value"], "Unknown");
}

TEST(CheckSummary, SampleRate) {
    aaf::AafParser parser;
    // With no timing at all the item falls back to "Unknown", the same outcome as for a timing
    // whose rate was not found, tested below.
    EXPECT_EQ(sample_rate(parser)["value"], "Unknown");
    EXPECT_EQ(sample_rate(parser)["status"], "info");
    const std::tuple<std::uint32_t, const char*, const char*> cases[] = {
        {48000, "48000 Hz", "pass"}, {44100, "44100 Hz", "warn"}, {96000, "96000 Hz", "warn"}};
    // The default rate of a file whose slots and media say nothing is not passed.
    parser.timing.emplace();
    EXPECT_EQ(sample_rate(parser)["value"], "Unknown");
    for (const auto& [rate, value, status] : cases) {
        // Emplacing again replaces the previous timing with a default one, so no value carries
        // over from the row before.
        parser.timing.emplace();
        parser.timing->sample_rate = rate;
        // The flag has to be set along with the rate; the rate by itself is reported as "Unknown".
        parser.timing->sample_rate_found = true;
        const json item = sample_rate(parser);
        EXPECT_EQ(item["value"], value);
        EXPECT_EQ(item["status"], status);
        EXPECT_EQ(item.contains("action"), std::string_view(status) == "warn");
        if (item.contains("action")) {
            EXPECT_EQ(item["action"], "Confirm sample rate with mixer");
        }
    }
}

// Gives one clip per text, each with its own metadata, so that several differing or malformed
// depths can sit in one track.
aaf::ParsedTrack track_with_depth(std::vector<std::string> depths) {
    aaf::ParsedTrack track;
    for (auto& d : depths) {
        aaf::ParsedClip clip;
        clip.metadata =
            std::make_shared<const aaf::ClipMetadata>(aaf::ClipMetadata{{"bit_depth", d}});
        track.clips.push_back(clip);
    }
    return track;
}

TEST(CheckSummary, BitDepthFromDescriptorsThenClipMetadata) {
    // A WAVE summary of 16 bits per sample.
    t::Bytes wave = {'R',  'I',  'F', 'F', 0,  0,    0, 0, 'W', 'A', 'V', 'E',
                     'f',  'm',  't', ' ', 16, 0,    0, 0, 1,   0,   1,   0,
                     0x80, 0xBB, 0,   0,   0,  0x77, 1, 0, 2,   0,   16,  0};
    struct Case {
        std::vector<std::pair<std::uint16_t, t::Bytes>> descriptors;
        std::vector<std::string> clip_depths;
        const char* value;
        const char* status;
    };
    // The first four rows take the depth from a descriptor, either a 32-bit number or the last two
    // bytes of the WAVE summary (16, 0 is 16 in little-endian order). The others have no
    // descriptor and fall back to the clips' texts. 99999999999 does not fit in 32 bits, and its
    // row must end as "Unknown" instead of a wrapped number.
    const Case cases[] = {
        {{{aaf::pid::sound_descriptor_quantization_bits, t::u32(24)}}, {}, "24-bit", "pass"},
        {{{aaf::pid::wave_descriptor_summary, wave}}, {}, "16-bit", "warn"},
        {{{aaf::pid::sound_descriptor_quantization_bits, t::u32(32)}},
         {},
         "32-bit (float)",
         "warn"},
        {{{aaf::pid::sound_descriptor_quantization_bits, t::u32(20)}}, {}, "20-bit", "warn"},
        {{}, {"24 bit", "-24", "+24", "16"}, "24-bit", "pass"},
        {{}, {"", "99999999999"}, "Unknown", "info"},
        {{}, {}, "Unknown", "info"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        t::Builder b;
        int n = 0;
        for (const auto& [pid, data] : c.descriptors) {
            // Counting up n gives each descriptor a source mob of its own, so the paths built
            // below cannot collide.
            const auto mob = b.mob(n++, aaf::class_code::source_mob, {});
            b.add(mob + "/EssenceDescription-4701", aaf::class_code::pcm_descriptor, {{pid, data}});
        }
        aaf::AafParser parser;
        // Handing over the file makes the parser count as opened, even in rows without
        // descriptors. The clip texts are consulted just in that state, as the end of this test
        // shows.
        parser.file = std::move(b.file);
        parser.tracks.push_back(track_with_depth(c.clip_depths));
        const json item = bit_depth(parser);
        EXPECT_EQ(item["value"], c.value);
        EXPECT_EQ(item["status"], c.status);
        EXPECT_EQ(item.value("action", ""),
                  std::string_view(c.status) == "warn" ? "Confirm bit depth with mixer" : "");
    }
    // Without an opened file nothing is searched, not even the clips.
    aaf::AafParser unopened;
    unopened.tracks.push_back(track_with_depth({"24"}));
    EXPECT_EQ(bit_depth(unopened)["value"], "Unknown");
}

TEST(CheckSummary, FrameRate) {
    struct Case {
        json video_rate; // tier_1's video_rate
        const char* value;
        const char* status;
        const char* action;
    };
    // The label is shown unchanged, while fps decides the status. Rates are matched with some
    // tolerance: 30000/1001 is 29.97003 and passes like 29.97, and 23.95 passes too, but 29.5 does
    // not. The fps may be a signed, unsigned or floating number. A usable fps without a label
    // still gives "Unknown", and drop_frame changes the action for a rate of 30.
    const Case cases[] = {
        {{{"fps", 23.95}, {"label", "23.95"}}, "23.95", "pass", ""},
        {{{"fps", 24000.0 / 1001}, {"label", "23.976"}}, "23.976", "pass", ""},
        {{{"fps", 25}, {"label", "25.0 non-drop"}}, "25.0 non-drop", "pass", ""},
        {{{"fps", 29.97}, {"label", "29.97 drop-frame"}}, "29.97 drop-frame", "pass", ""},
        {{{"fps", 30000.0 / 1001}, {"label", "29.97"}}, "29.97", "pass", ""},
        {{{"fps", 29.5}, {"label", "29.5"}}, "29.5", "warn", "Confirm frame rate with mixer"},
        {{{"fps", 30u}, {"label", "30"}, {"drop_frame", true}},
         "30",
         "warn",
         "Confirm 30 drop-frame with mixer"},
        {{{"fps", 30}, {"label", "30"}, {"drop_frame", false}},
         "30",
         "warn",
         "Confirm frame rate with mixer"},
        {{{"fps", 50}, {"label", "50"}}, "50", "warn", "Confirm frame rate with mixer"},
        {{{"fps", 59.94}, {"label", "59.94"}}, "59.94", "warn", "Confirm frame rate with mixer"},
        {{{"fps", 25}}, "Unknown", "info", ""},
        {{{"fps", 0}, {"label", "0"}}, "Unknown", "info", ""},
        {{{"fps", "25"}, {"label", "x"}}, "Unknown", "info", ""}, // fps not a number, no fallback
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video_rate.dump());
        aaf::AafParser parser;
        parser.aaf_metadata = {{"tier_1", {{"video_rate", c.video_rate}}}};
        const json item = frame_rate(parser);
        EXPECT_EQ(item["value"], c.value);
        EXPECT_EQ(item["status"], c.status);
        EXPECT_EQ(item.value("action", ""), c.action);
    }
    // Without a video rate the timecode rate, then the timeline rate, gives the rate.
    aaf::AafParser parser;
    parser.aaf_metadata = {
        {"tier_1", {{"video_rate", {{"label", "L"}}}, {"timecode_rate", {{"fps", 25}}}}}};
    // The video rate has a label but no fps, so 25 from the timecode rate is judged and passes.
    EXPECT_EQ(frame_rate(parser)["status"], "pass");
    parser.aaf_metadata = {{"tier_1", {{"video_rate", {{"label", "L"}}}}}};
    // The timing must exist before its timeline_fps is written. With the timecode rate gone as
    // well, 50 is the one rate left, and it warns.
    parser.timing.emplace();
    parser.timing->timeline_fps = 50;
    EXPECT_EQ(frame_rate(parser)["status"], "warn");
}

TEST(CheckSummary, EditRateVsPicture) {
    aaf::AafParser parser;
    // A default track is audio, because is_video starts out false.
    parser.tracks.resize(1); // audio only
    EXPECT_EQ(edit_rate_vs_picture(parser, "25")["value"], "No sidecar present");
    EXPECT_EQ(edit_rate_vs_picture(parser, "25")["status"], "pass");
    aaf::ParsedTrack video;
    video.is_video = true;
    parser.tracks.push_back(video);
    parser.tracks.push_back(video);
    // Two video tracks are present but neither has a clip, which is told apart from having no
    // video track at all.
    EXPECT_EQ(edit_rate_vs_picture(parser, "25")["value"], "Sidecar unreadable");
    EXPECT_EQ(edit_rate_vs_picture(parser, "25")["status"], "info");
    // Index 2 is the second video track. The first stays empty, so one clip in a later video track
    // is enough for a match.
    parser.tracks[2].clips.resize(1);
    EXPECT_EQ(edit_rate_vs_picture(parser, "25")["value"], "Match (25)");
    EXPECT_EQ(edit_rate_vs_picture(parser, "25")["status"], "pass");
}

TEST(CheckFileInfo, TierTextsAndCounts) {
    struct Case {
        json tier_2;
        const char* software;
    };
    // The version is appended to the name unless it is empty or the text "Unknown version". A
    // missing name becomes "Unknown" yet still takes a version, and a name that is not text, such
    // as 7, is treated as missing.
    const Case cases[] = {
        {{{"source_software", "Pro Tools"}, {"source_software_version", "Unknown version"}},
         "Pro Tools"},
        {{{"source_software", "Pro Tools"}, {"source_software_version", "2023.12"}},
         "Pro Tools 2023.12"},
        {{{"source_software_version", "2023.12"}}, "Unknown 2023.12"},
        {{{"source_software", "Pro Tools"}, {"source_software_version", ""}}, "Pro Tools"},
        {{{"source_software", 7}}, "Unknown"},
    };
    for (const auto& c : cases) {
        aaf::AafParser parser;
        parser.aaf_metadata = {{"tier_2", c.tier_2}};
        EXPECT_EQ(source_software(parser)["value"], c.software) << c.tier_2.dump();
    }

    aaf::AafParser parser;
    EXPECT_EQ(session_name(parser)["value"], "Unknown");
    EXPECT_EQ(created(parser)["value"], "Unknown");
    EXPECT_EQ(composition_length(parser)["value"], "Unknown");
    // Without metadata the version falls back to the plain format name, unlike the items above,
    // which say "Unknown".
    EXPECT_EQ(aaf_version(parser)["value"], "AAF");
    EXPECT_EQ(audio_tracks(parser)["value"], "0 (0 clips)");
    EXPECT_EQ(video_tracks(parser)["value"], "0 (0 clips)");
    EXPECT_EQ(media_files(parser)["value"], "0 referenced");

    parser.aaf_metadata = {{"tier_3",
                            {{"session_name", " Reel 1 "},
                             {"creation_date", "2024-01-09 15:51:04"},
                             {"composition_length", "00:01:00:00"},
                             {"version_format", "AAF 1.1"}}}};
    // Tracks 0 and 1 stay audio and hold 2 + 3 = 5 clips; track 2 becomes video with 1. The uneven
    // numbers would expose a count that mixed the two kinds or counted tracks as clips.
    parser.tracks.resize(3);
    parser.tracks[0].clips.resize(2);
    parser.tracks[1].clips.resize(3);
    parser.tracks[2].is_video = true;
    parser.tracks[2].clips.resize(1);
    EXPECT_EQ(session_name(parser)["value"], " Reel 1 "); // copied as held
    EXPECT_EQ(created(parser)["value"], "2024-01-09 15:51:04");
    EXPECT_EQ(composition_length(parser)["value"], "00:01:00:00");
    EXPECT_EQ(aaf_version(parser)["value"], "AAF 1.1");
    EXPECT_EQ(audio_tracks(parser)["value"], "2 (5 clips)");
    EXPECT_EQ(video_tracks(parser)["value"], "1 (1 clips)");
}

} // namespace
} // namespace weaver::check
