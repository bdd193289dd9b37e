// The open Pro Tools session turned into a session description: fades folded into their clips
// within two samples, a head extension only where the source has room, sources found by exact
// and by base clip name (never through a base name two files claim), channels from track and
// clip names, the content's start as the start timecode, and the fallbacks of the session's
// texts.
#include "ui/home/pro_tools_session_description.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace mirelo {
namespace {

// Times are absolute session positions in samples. The duration is derived here, so a row can't
// contradict itself. Without a source the clip carries no path of its own and can resolve only
// through the session's clip files, by name.
SessionClip clip(const std::string& name, std::int64_t start, std::int64_t end,
                 std::optional<std::string> source = std::nullopt) {
    SessionClip c;
    c.clip_name = name;
    c.start_time = start;
    c.end_time = end;
    c.duration = end - start;
    c.source_file = std::move(source);
    return c;
}

SessionTrack track(const std::string& name, std::vector<SessionClip> clips) {
    SessionTrack t;
    t.track_name = name;
    t.clips = std::move(clips);
    return t;
}

// Rate, bit depth and timecode format are texts, so each test also runs the parsing:
// "48000.000000" has to come out as 48000 and "24-bit" as 24. Tests that need other values
// overwrite the fields afterwards.
SessionInfo session(std::vector<SessionTrack> tracks, std::vector<ClipFile> files = {}) {
    SessionInfo s;
    s.session_name = "Reel";
    s.sample_rate = "48000.000000";
    s.bit_depth = "24-bit";
    s.timecode_format = "25 Frame";
    s.tracks = std::move(tracks);
    s.clip_files = std::move(files);
    return s;
}

// Holds the result together with every line printed while it was made, so a test can check both
// from one run. The accessors return references into the result, so the object must be kept in a
// named variable while they are in use.
struct Described {
    ProToolsSessionDescription result;
    QStringList printed;

    // Access through a const Json adds no missing entries, so the index must exist. Tests check
    // the size first where the number of clips is in question.
    const Json& track(std::size_t index) const { return result.description["tracks"][index]; }
    const Json& clip(std::size_t track, std::size_t index) const {
        return result.description["tracks"][track]["clips"][index];
    }
    // Matches a whole line, not a part of it, so a change in spacing, counts or symbols of a
    // message fails the test.
    bool printedLine(const QString& line) const { return printed.contains(line); }
};

// Stands in for the disk as well: a path counts as present unless it contains "offline", so no
// test needs real files.
Described describe(SessionInfo info, ClipSourceOffsets offsets = {}) {
    Described d;
    ProToolsSessionInput input{std::move(info), std::move(offsets),
                               [](const QString& path) { return !path.contains("offline"); }};
    d.result =
        describeProToolsSession(input, [&d](const QString& line) { d.printed.append(line); });
    return d;
}

TEST(ProToolsSessionDescription, StartTimecodeAndDurationComeFromTheContent) {
    struct Case {
        const char* label;
        std::vector<SessionTrack> tracks;
        const char* sampleRate;
        const char* timecodeFormat;
        const char* timecode;
        double duration;
        int rate;
        double fps;
    };
    // Half a second at 25 fps is 12.5 frames. The expected timecode ends in :12, so the part frame
    // is dropped, not rounded up.
    const std::int64_t hourAndHalfSecond = 3600LL * 48000 + 24000;
    // The two-track row spans 48000 to 144000 samples, which is 96000 / 48000 = 2.0 seconds,
    // though neither clip is that long. Its start is exactly one second and must read 00:00:01:00
    // even at 29.97 fps, where a second holds slightly less than 30 frames. Unreadable texts fall
    // back to 48000 and 25.
    const Case cases[] = {
        {"no clips", {track("A", {})}, "48000", "25 Frame", "00:00:00:00", 0.0, 48000, 25},
        {"one hour and half a second",
         {track("A", {clip("a", hourAndHalfSecond, hourAndHalfSecond + 96000, "/m/a.wav")})},
         "48000",
         "25 Frame",
         "01:00:00:12",
         2.0,
         48000,
         25},
        {"earliest start and latest end of all tracks",
         {track("A", {clip("a", 96000, 144000, "/m/a.wav")}),
          track("B", {clip("b", 48000, 72000, "/m/b.wav")})},
         "48000",
         "29.97 Drop Frame",
         "00:00:01:00",
         2.0,
         48000,
         29.97},
        {"unreadable rate and format",
         {track("A", {})},
         "fast",
         "Frames",
         "00:00:00:00",
         0.0,
         48000,
         25},
        {"rate rounded", {track("A", {})}, "44100.4", "24 Frame", "00:00:00:00", 0.0, 44100, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SessionInfo info = session(c.tracks);
        info.sample_rate = c.sampleRate;
        info.timecode_format = c.timecodeFormat;
        const Described d = describe(info);
        const Json& header = d.result.description["session_info"];
        EXPECT_EQ(header["timecode_start"], c.timecode);
        EXPECT_DOUBLE_EQ(header["duration_seconds"].get<double>(), c.duration);
        EXPECT_EQ(header["sample_rate"], c.rate);
        EXPECT_DOUBLE_EQ(header["timeline_fps"].get<double>(), c.fps);
        // The metadata is a separate Json with its own copy of the rate, so it is checked against
        // the same rounding and fallback.
        EXPECT_EQ(d.result.metadata["session_info"]["sample_rate"], c.rate);
    }
}

TEST(ProToolsSessionDescription, ClipsCountFromTheContentStartAndKeepTheirKeys) {
    // The line starts at 48100, which becomes 0 on the timeline. The fade-out adds 100 samples to
    // its 500, giving 600 samples or 0.0125 seconds, and moves the source out point from 1500 to
    // 1600. The start timecode stays at 00:00:01:00 because the extra 100 samples are far less
    // than a frame.
    const Described d = describe(session({track("Dia", {clip("line", 48100, 48600, "/m/l.wav"),
                                                        clip("(fade out)", 48600, 48700)})}),
                                 {{"line", {1000, 1500}}});
    const Json expected = Json::parse(R"({
        "session_info": {"sample_rate": 48000, "duration_seconds": 0.0125, "name": "Reel",
                         "timecode_start": "00:00:01:00", "timeline_fps": 25.0},
        "tracks": [{"track_name": "Dia", "track_type": "audio", "classification": "others",
                    "clips": [{"clip_name": "line", "timeline_start_samples": 0,
                               "start_sample": 0, "end_sample": 600, "duration_samples": 600,
                               "file_path": "/m/l.wav", "source_file": "/m/l.wav",
                               "source_in_point": 1000, "source_out_point": 1600}]}]})");
    // Comparing the dumped text is stricter than comparing values: a frame rate written as 25
    // instead of 25.0 would fail, as would any extra key, such as a channel for this track.
    EXPECT_EQ(d.result.description.dump(), expected.dump());
    EXPECT_TRUE(
        d.printedLine("[PTX]   clip \"line\" srcIn=1000 srcOut=1600 (fade-extended +0/+100)"));
    // The fade is counted among the clip lines of the summary.
    EXPECT_EQ(d.result.metadata.dump(),
              Json::parse(R"({"session_info": {"name": "Reel", "sample_rate": 48000,
                                               "bit_depth": 24},
                              "summary": {"total_audio_tracks": 1, "total_clips": 2}})")
                  .dump());
}

// Fades never appear as clips of their own, yet they still count for the content's start. That is
// why a clip at 1500 with an unused fade-in at 1000 is expected at 500, not at 0.
TEST(ProToolsSessionDescription, FadesFoldIntoTheirClips) {
    struct Case {
        const char* label;
        std::vector<SessionClip> clips;
        ClipSourceOffsets offsets;
        // Per kept clip: start (timeline, from the content start), length, source in and out.
        std::vector<std::array<std::int64_t, 4>> expected;
    };
    // In the first row the head runs from the fade's start to the clip's start, 1500 - 1000 = 500,
    // not the fade's own 499. The source start goes from 800 to 300 and the length from 1000 to
    // 1500. With a source start of 499 the same head doesn't fit, and it is dropped whole, not
    // shortened to what is there. A tail may pass the given out point: the cross fade takes it
    // from 1000 to 1200.
    const Case cases[] = {
        {"a fade-in one sample short of the clip extends it back where the source has room",
         {clip("(fade in)", 1000, 1499), clip("a", 1500, 2500, "/m/a.wav")},
         {{"a", {800, 1800}}},
         {{0, 1500, 300, 1800}}},
        {"a fade-in before a clip whose source starts at 0 changes nothing",
         {clip("(fade in)", 1000, 1500), clip("a", 1500, 2500, "/m/a.wav")},
         {{"a", {0, 1000}}},
         {{500, 1000, 0, 1000}}},
        {"a fade-in whose head is more than the source start changes nothing",
         {clip("(fade in)", 1000, 1500), clip("a", 1500, 2500, "/m/a.wav")},
         {{"a", {499, 1499}}},
         {{500, 1000, 499, 1499}}},
        {"a fade-in three samples away belongs to no clip",
         {clip("(fade in)", 1000, 1497), clip("a", 1500, 2500, "/m/a.wav")},
         {{"a", {800, 1800}}},
         {{500, 1000, 800, 1800}}},
        {"a cross fade extends only the clip before it",
         {clip("a", 0, 1000, "/m/a.wav"), clip("(Cross Fade)", 1000, 1200),
          clip("b", 1200, 2000, "/m/b.wav")},
         {{"a", {0, 1000}}, {"b", {5000, 5800}}},
         {{0, 1200, 0, 1200}, {1200, 800, 5000, 5800}}},
        {"a fade-out two samples late still joins, its offsets by the name without -N",
         {clip("a-02", 0, 1000, "/m/a.wav"), clip(" (fade out) ", 1002, 1100)},
         {{"a", {10, 1010}}},
         {{0, 1100, 10, 1110}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Described d = describe(session({track("T", c.clips)}), c.offsets);
        const Json& clips = d.track(0)["clips"];
        // Has to be an ASSERT: with fewer clips than expected the loop below would index past the
        // end. It also catches a fade that was kept as a clip.
        ASSERT_EQ(clips.size(), c.expected.size()) << clips.dump();
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto& [start, length, in, out] = c.expected[i];
            EXPECT_EQ(clips[i]["timeline_start_samples"], start) << i;
            EXPECT_EQ(clips[i]["duration_samples"], length) << i;
            EXPECT_EQ(clips[i]["source_in_point"], in) << i;
            EXPECT_EQ(clips[i]["source_out_point"], out) << i;
        }
    }
}

TEST(ProToolsSessionDescription, SourcesResolveByExactOrUnclaimedBaseName) {
    const std::vector<ClipFile> files = {
        {"Dialog", "/m/dialog.wav"}, {"Door_1", "/m/door_a.wav"}, {"Door_2", "/m/door_b.wav"},
        {"Rain-1", "/m/rain.wav"},   {"Rain-2", "/m/rain.wav"},   {"Wind_3", "/m/offline/wind.wav"},
    };
    // Only "Own" brings a path; the other six depend on the lookup by name. "Door_7" has no entry
    // of its own, so it falls back to the contested "Door" and must fail with it.
    const Described d = describe(
        session({track("FX", {clip("Dialog_3", 0, 10), clip("Door_1", 10, 20), clip("Door", 20, 30),
                              clip("Door_7", 30, 40), clip("Rain", 40, 50), clip("Wind", 50, 60),
                              clip("Own", 60, 70, "/m/own.wav")})},
                files));
    std::map<std::string, std::string> fileOf;
    for (const Json& c : d.track(0)["clips"])
        fileOf[c["clip_name"].get<std::string>()] = c["file_path"].get<std::string>();
    const std::map<std::string, std::string> expected = {
        {"Dialog_3", "/m/dialog.wav"},   // through its base name, an exact entry
        {"Door_1", "/m/door_a.wav"},     // exact names still resolve
        {"Rain", "/m/rain.wav"},         // two entries of one file claim nothing twice
        {"Wind", "/m/offline/wind.wav"}, // kept though missing on disk
        {"Own", "/m/own.wav"},           // its own source first
    };
    // Comparing the whole map also shows that nothing else was kept, so a "Door" clip given either
    // file would fail here.
    EXPECT_EQ(fileOf, expected);
    // "Door" is claimed by two files: neither is taken, and both of its clips are left out.
    EXPECT_TRUE(d.printedLine(
        "[PTX] ⚠ clipNameToFile collision: \"Door\" old=\"/m/door_a.wav\" new=\"/m/door_b.wav\""));
    EXPECT_TRUE(
        d.printedLine("[PTX]   ✗ no source for \"Door\" on \"FX\" (tried: base-name(Door))"));
    EXPECT_TRUE(
        d.printedLine("[PTX]   ✗ no source for \"Door_7\" on \"FX\" (tried: base-name(Door))"));
    // Six exact names plus the base names "Rain" and "Wind" make 8. "Dialog" is its own base name,
    // and the contested "Door" is not counted.
    EXPECT_TRUE(d.printedLine("[PTX] clipNameToFile: 8 entries"));
    // The four on disk are the five resolved clips less "Wind", whose path counts as offline. A
    // missing file is reported but does not remove the clip.
    EXPECT_TRUE(d.printedLine("[PTX] Track \"FX\": 7 clips (5 resolved, 2 no source, 4 on disk)"));
    EXPECT_TRUE(d.printedLine("[PTX]   ⚠ resolved but MISSING on disk: \"/m/offline/wind.wav\""));
}

// The track name decides before the clips do, so "Guitar.L" is left despite a clip ending in .r.
// The mark may follow a dot or an underscore, in either case, and a trailing -01 is ignored. Clips
// that disagree give no channel.
TEST(ProToolsSessionDescription, ChannelsComeFromTrackThenClipNames) {
    struct Case {
        const char* track;
        std::vector<const char*> clips;
        std::optional<const char*> channel;
    };
    const Case cases[] = {
        {"Guitar.L", {"gtr.r"}, "left"},
        {"Room_r", {}, "right"},
        {"Amb", {"amb_l-01", "amb_l-02"}, "left"},
        {"Amb", {"amb.R"}, "right"},
        {"Amb", {"amb_l", "amb_r"}, std::nullopt},
        {"Amb", {"ambience"}, std::nullopt},
        {"Amb", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        std::vector<SessionClip> clips;
        for (const char* name : c.clips)
            clips.push_back(clip(name, 0, 10, "/m/x.wav"));
        const Described d = describe(session({track(c.track, clips)}));
        const Json& made = d.track(0);
        // With no channel expected the key must be absent, not empty. Where one is expected, the
        // default "" turns a missing key into a plain mismatch.
        if (c.channel)
            EXPECT_EQ(made.value("channel", ""), *c.channel);
        else
            EXPECT_FALSE(made.contains("channel")) << made.dump();
    }
}

// Both clips are dropped for lack of a source, but the track must remain, with an empty clip list.
TEST(ProToolsSessionDescription, ATrackWithoutSourcesStaysWithoutClips) {
    const Described d = describe(session({track("Lost", {clip("x", 0, 10), clip("y", 10, 20)})}));
    ASSERT_EQ(d.result.description["tracks"].size(), 1u);
    EXPECT_EQ(d.track(0)["track_name"], "Lost");
    EXPECT_TRUE(d.track(0)["clips"].empty());
    EXPECT_TRUE(d.printedLine("[PTX]   ✗ no source for \"x\" on \"Lost\" (tried: base-name(x))"));
}

} // namespace
} // namespace mirelo
