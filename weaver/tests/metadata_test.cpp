// Session metadata: timecode, video rate, media references, first clip and end, project
// type, markers.
#include "aaf/metadata.hpp"

#include "aaf_builder.hpp"

#include <gtest/gtest.h>

namespace weaver::aaf {
namespace {

using namespace test;
using nlohmann::json;

// Checks the JSON that build_aaf_metadata and read_markers produce, and the paths url_to_path
// returns, against small compositions built in memory. A test adds slots, segments and properties
// to a Fixture, then asks for the metadata and compares single fields. Each request reads the
// objects as they stand at that moment, so everything a check depends on must be added first. Clip
// positions come in through ParsedTrack values and the sample rate through SessionTiming,
// separately from the object tree.
ParsedTrack track_with(std::vector<std::pair<std::int64_t, std::int64_t>> clips,
                       bool video = false) {
    ParsedTrack t;
    t.is_video = video;
    for (auto [start, duration] : clips) {
        ParsedClip c;
        c.timeline_start = start;
        c.duration = duration;
        t.clips.push_back(c);
    }
    return t;
}

// Holds one composition mob named "Cut". comp is the path under which slots, attributes and
// markers are added, so the constructor must fill it before anything else is built.
struct Fixture {
    Builder b;
    std::string comp;
    Fixture() {
        comp = b.mob(0, class_code::composition_mob,
                     {{pid::mob_mob_id, mob_id(0)}, {pid::mob_name, text(u"Cut")}});
    }
    // The rate num/den goes on the slot, while kind goes on the segment and also picks its class:
    // timecode for timecode_def, a sequence for all others.
    void slot(int n, std::uint32_t num, std::uint32_t den, const Bytes& kind, Props extra = {}) {
        const auto seg = b.slot(comp, n, {{pid::timeline_mob_slot_edit_rate, rational(num, den)}},
                                kind == timecode_def ? class_code::timecode : class_code::sequence,
                                {{pid::component_data_definition, kind}});
        // Extra properties land on the segment, not the slot, and replace one already set under
        // the same pid.
        for (const auto& [pid, v] : extra)
            b.file.object(seg)->properties[pid] = AafProperty{pid, 0, b.file.keep(v)};
    }
    // Nothing is cached here, so a test can add objects between two calls and see the second
    // result change.
    json meta(const std::vector<ParsedTrack>& tracks = {}, const SessionTiming* timing = nullptr) {
        return build_aaf_metadata(b.file, b.file.object(comp), tracks, timing);
    }
};

TEST(Metadata, VideoRateSnapsToStandardRates) {
    // Rates slightly off a standard one must still get its label: 2401/100 is 24.01 and reads
    // 24.0, and 24000000/1000999 is about 23.97605 and reads 23.976.
    const std::pair<std::pair<std::uint32_t, std::uint32_t>, const char*> cases[] = {
        {{24000000, 1000999}, "23.976 non-drop"}, {{24, 1}, "24.0 non-drop"},
        {{2401, 100}, "24.0 non-drop"},           {{30, 1}, "30.0 non-drop"},
        {{2997003, 100000}, "29.97 non-drop"},    {{48, 1}, "48.0 non-drop"},
        {{11988, 100}, "119.88 non-drop"},
    };
    for (const auto& [rate, label] : cases) {
        Fixture f;
        // Two sound slots come before the picture slot, one with a zero rate and one at 300, so
        // taking the first slot's rate, or the highest, would fail.
        f.slot(0, 0, 1, sound);
        f.slot(1, 300, 1, sound);
        f.slot(2, rate.first, rate.second, picture);
        EXPECT_EQ(f.meta()["tier_1"]["video_rate"]["label"], label)
            << rate.first << "/" << rate.second;
    }
}

TEST(Metadata, DefaultsAndRateFromTiming) {
    Fixture f;
    const json m = f.meta();
    EXPECT_EQ(m["tier_1"]["aaf_start"], "00:00:00:00");
    EXPECT_EQ(m["tier_1"]["timecode_rate"]["label"], "25 non-drop");
    EXPECT_EQ(m["tier_1"]["type"], "AAF");
    EXPECT_EQ(m["tier_1"]["media_status"], "unknown");
    EXPECT_TRUE(m["tier_1"]["video_rate"]["fps"].is_null());
    EXPECT_TRUE(m["tier_2"]["markers"].is_null());
    EXPECT_TRUE(m["tier_2"]["project_type"].is_null());
    EXPECT_EQ(m["tier_3"]["session_name"], "Cut");

    SessionTiming t;
    // 24.5 is not close to a standard rate, so it must come through unchanged. No picture slot
    // exists here, which leaves the timing as the source of the rate.
    t.timeline_fps = 24.5;
    const json with_video = f.meta({track_with({}, true)}, &t);
    EXPECT_EQ(with_video["tier_1"]["video_rate"]["fps"], 24.5);
    EXPECT_EQ(with_video["tier_1"]["video_rate"]["label"], "24.5 non-drop");
}

TEST(Metadata, FirstClipEndAndLength) {
    Fixture f;
    // The start of 90000 frames at 25 fps is 3600 seconds, so the timeline begins at 01:00:00:00.
    f.slot(0, 25, 1, timecode_def,
           {{pid::timecode_start, i64(90000)}, {pid::timecode_fps, u16(25)}});
    SessionTiming t;
    t.sample_rate = 48000;
    // The clip starts at sample 48000, one second or 25 frames in. It ends at sample 95999, which
    // is 49.9995 frames, and the expected end of two seconds needs that brought up to frame 50.
    // The composition length leaves out the one-hour start.
    json m = f.meta({track_with({{48000, 47999}})}, &t);
    EXPECT_EQ(m["tier_1"]["aaf_first_clip"], "01:00:01:00");
    EXPECT_EQ(m["tier_1"]["aaf_end"], "01:00:02:00");
    EXPECT_EQ(m["tier_3"]["composition_length"], "00:00:02:00");
    // Sample 47999 is 24.9995 frames in, and a start is rounded down, giving frame 24 and not 25.
    m = f.meta({track_with({{47999, 10}})}, &t);
    EXPECT_EQ(m["tier_1"]["aaf_first_clip"], "01:00:00:24");
    // A video track does not supply the first clip, but it still counts towards the end: 96000
    // samples are two seconds.
    m = f.meta({track_with({{0, 96000}}, true)}, &t);
    EXPECT_TRUE(m["tier_1"]["aaf_first_clip"].is_null());
    EXPECT_EQ(m["tier_1"]["aaf_end"], "01:00:02:00");
}

TEST(Metadata, NtscTimecodeCountsRealFrames) {
    // A 30 fps timecode on a 29.97 slot: an hour of 29.97 frames is 107892 frames, not 108000.
    Fixture f;
    f.slot(0, 30000, 1001, timecode_def,
           {{pid::timecode_start, i64(0)},
            {pid::timecode_fps, u16(30)},
            {pid::timecode_drop, Bytes{1}}});
    SessionTiming t;
    t.sample_rate = 48000;
    // Frame 107892 begins at sample 172799827.2, which integer division cuts to 172799827, just
    // inside the frame before. Adding one puts the clip within the intended frame.
    const std::int64_t hour = 107892LL * 48000 * 1001 / 30000 + 1;
    const json m = f.meta({track_with({{hour, 48000}})}, &t);
    EXPECT_EQ(m["tier_1"]["aaf_first_clip"], "01:00:00:00");
    EXPECT_EQ(m["tier_1"]["timecode_rate"]["label"], "30 drop-frame");

    // Here the marker is the slot's segment itself, with no sequence between them, and it must
    // still be found.
    f.b.add(f.comp + "/Slots-4403{9}", class_code::event_mob_slot,
            {{pid::event_mob_slot_edit_rate, rational(30000, 1001)}});
    f.b.add(f.comp + "/Slots-4403{9}/Segment-4803", class_code::comment_marker,
            {{pid::event_position, i64(107892)}});
    // The position already counts 29.97 frames, so it must be used as it is. Scaling it by
    // 30/29.97 would add about 108 frames and put the marker more than three seconds late.
    const json markers = read_markers(f.b.file, f.b.file.object(f.comp), 0, 30, true);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0]["timecode"], "01:00:00:00");
}

TEST(Metadata, LengthOfTheTimecodeWhenThereAreNoClips) {
    Fixture f;
    // With no tracks the length falls back to the timecode segment's own: 250 frames at 25 fps are
    // ten seconds.
    f.slot(0, 25, 1, timecode_def,
           {{pid::timecode_fps, u16(25)}, {pid::component_length, i64(250)}});
    EXPECT_EQ(f.meta()["tier_3"]["composition_length"], "00:00:10:00");
}

TEST(Metadata, ProjectType) {
    // Builds a tagged value as a 17-byte prefix followed by the encoded text. The reader has to
    // skip the prefix to reach the string.
    auto indirect_text = [](std::u16string s) {
        Bytes v(17, 0);
        v[2] = 2;
        v[3] = 0x10;
        const Bytes t = text(s);
        v.insert(v.end(), t.begin(), t.end());
        return v;
    };
    // Each call gets a new fixture, and the running index gives each attribute its own path, so a
    // repeated name makes two objects in the given order.
    auto with = [&](std::vector<std::pair<std::u16string, Bytes>> values) {
        Fixture f;
        int i = 0;
        for (const auto& [name, value] : values)
            f.b.add(f.comp + "/MobAttributeList-fff9{" + std::to_string(i++) + "}",
                    class_code::tagged_value,
                    {{pid::tagged_value_name, text(name)}, {pid::tagged_value_value, value}});
        return f.meta()["tier_2"]["project_type"];
    };
    // The format string wins over the format type whichever comes first, which is why the same
    // pair is tried in both orders.
    EXPECT_EQ(with({{u"SEQUERNCE_FORMAT_TYPE", indirect_text(u"1080i")},
                    {u"SEQUERNCE_FORMAT_STRING", indirect_text(u"HD")}}),
              "HD");
    EXPECT_EQ(with({{u"SEQUERNCE_FORMAT_STRING", indirect_text(u"HD")},
                    {u"SEQUERNCE_FORMAT_TYPE", indirect_text(u"1080i")}}),
              "HD");
    // The later entry of a repeated name decides, even when it gives no text: the earlier "HD" is
    // not used as a fallback.
    EXPECT_TRUE(with({{u"SEQUERNCE_FORMAT_STRING", indirect_text(u"HD")},
                      {u"SEQUERNCE_FORMAT_STRING", Bytes(20, 0)}})
                    .is_null());
}

TEST(Metadata, MediaReferences) {
    Fixture f;
    const auto src = f.b.mob(1, class_code::source_mob, {{pid::mob_mob_id, mob_id(1)}});
    f.b.add(src + "/EssenceDescription-4701", class_code::pcm_descriptor, {});
    // The online result depends on this path existing on the machine that runs the tests.
    f.b.add(src + "/EssenceDescription-4701/Locator-2f01{0}", class_code::network_locator,
            {{pid::network_locator_url_string, text(u"file:///etc/hostname")}});
    EXPECT_EQ(f.meta()["tier_1"]["media_status"], "online");
    EXPECT_EQ(f.meta()["tier_1"]["type"], "AAF Referenced");
    // One missing target is enough to turn the whole session offline, although the first locator
    // still resolves. The %20 is decoded before the lookup.
    f.b.add(src + "/EssenceDescription-4701/Locator-2f01{1}", class_code::network_locator,
            {{pid::network_locator_url_string, text(u"file:///no/such/A%20B.wav")}});
    // A path in essence_data is enough to count as embedded media; no object is added for it. With
    // the locators present, the type names both kinds.
    f.b.file.essence_data.push_back("/Header-2/Content-3b03/EssenceData-1902{0}");
    EXPECT_EQ(f.meta()["tier_1"]["media_status"], "offline");
    EXPECT_EQ(f.meta()["tier_1"]["type"], "AAF Embedded + Referenced");
    EXPECT_TRUE(f.meta()["tier_1"]["audio_metadata"].get<bool>());
}

TEST(Metadata, UrlToPath) {
    EXPECT_EQ(url_to_path("file:///Volumes/Media/A%20B.wav"), "/Volumes/Media/A B.wav");
    // An escape that is not valid hex stays as written.
    EXPECT_EQ(url_to_path("file:///x/%zz"), "/x/%zz");
    EXPECT_EQ(url_to_path("file:///x/%E8%8A%B1"), "/x/\xE8\x8A\xB1");
    EXPECT_EQ(url_to_path("file:///x/%FF"), "/x/%FF"); // not UTF-8 once decoded
    // The scheme is matched by case, so an upper-case one is returned untouched.
    EXPECT_EQ(url_to_path("FILE:///x"), "FILE:///x");
    EXPECT_EQ(url_to_path("file://localhost/Users/a%20b.wav"), "/Users/a b.wav");
    // Another host keeps its place: a share, never a path relative to the reader's folder.
    EXPECT_EQ(url_to_path("file://VSD/Tools_Media/Avid%20MediaFiles/a.mxf"),
              "//VSD/Tools_Media/Avid MediaFiles/a.mxf");
    // When the decoded bytes are not UTF-8 the escapes stay, but the host is still kept.
    EXPECT_EQ(url_to_path("file://VSD/x/%FF"), "//VSD/x/%FF");
}

// Identifiers that a file's meta dictionary gives out to its own properties.
constexpr std::uint16_t colour_pid = 0x0FF1;
// This one is left out of property_names on purpose, so its marker key must be built from the
// number, as pid_0xff2a.
constexpr std::uint16_t unnamed_pid = 0xFF2A;
constexpr std::uint16_t described_slots_pid = 0xFF2B;
constexpr std::uint16_t attribute_list_pid = 0xFF2C;

TEST(Markers, TimecodesTypesAndProperties) {
    Fixture f;
    f.b.file.property_names[colour_pid] = "CommentMarkerColor";
    f.b.file.property_names[described_slots_pid] = "DescribedSlots";
    f.b.file.property_names[attribute_list_pid] = "CommentMarkerAttributeList";
    // Adds an event slot holding an empty sequence and returns the sequence's path, ready for a
    // marker. Without a rate the edit rate property is left out altogether, not set to zero.
    auto event_slot = [&](int n, std::optional<std::pair<std::uint32_t, std::uint32_t>> rate) {
        const std::string slot = f.comp + "/Slots-4403{" + std::to_string(n) + "}";
        AafObject& s = f.b.add(slot, class_code::event_mob_slot, {});
        if (rate)
            s.properties[pid::event_mob_slot_edit_rate] =
                AafProperty{pid::event_mob_slot_edit_rate, 0,
                            f.b.file.keep(rational(rate->first, rate->second))};
        f.b.add(slot + "/Segment-4803", class_code::sequence, {});
        return slot + "/Segment-4803";
    };
    // All three markers sit at position 100, so only the slot rate changes the result: 100 at 25
    // per second is four seconds, and at 50 it is two.
    const auto s25 = event_slot(0, std::pair{25u, 1u});
    f.b.component(s25, 0, class_code::comment_marker,
                  {{pid::event_position, i64(100)},
                   {pid::event_comment, text(u"Hello")},
                   {colour_pid, Bytes{255, 255, 0, 0, 0, 0}},
                   {unnamed_pid, text(u"Take 2")}});
    const auto s50 = event_slot(1, std::pair{50u, 1u});
    // A set of slot numbers and a reference vector: neither is text, though both decode as UTF-16.
    const std::string described =
        f.b.component(s50, 0, class_code::descriptive_marker,
                      {{pid::event_position, i64(100)}, {described_slots_pid, u32(3)}});
    // Set directly because this property needs its own stored form. Its bytes are readable text,
    // so the form alone tells the reader to leave it out.
    f.b.file.object(described)->properties[attribute_list_pid] =
        AafProperty{attribute_list_pid, stored_form::strong_reference_vector,
                    f.b.file.keep(text(u"CommentM-uteList-ffd4"))};
    const auto snone = event_slot(2, std::nullopt);
    f.b.component(snone, 0, class_code::event, {{pid::event_position, i64(100)}});
    // A timeline slot whose segment is itself a marker gives nothing.
    f.b.slot(f.comp, 3, {}, class_code::comment_marker, {{pid::event_position, i64(1)}});

    const json m = read_markers(f.b.file, f.b.file.object(f.comp), 0, 25);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0]["type"], "CommentMarker");
    EXPECT_EQ(m[0]["timecode"], "00:00:04:00");
    EXPECT_EQ(m[0]["comment"], "Hello");
    // The six colour bytes are three 16-bit values, low byte first: 255, 255 makes 65535 for red,
    // and the zeros give green and blue.
    EXPECT_EQ(m[0]["CommentMarkerColor"], "{'red': 65535, 'green': 0, 'blue': 0}");
    EXPECT_EQ(m[0]["pid_0xff2a"], "Take 2");
    EXPECT_EQ(m[1]["type"], "DescriptiveMarker");
    EXPECT_FALSE(m[1].contains("DescribedSlots"));
    EXPECT_FALSE(m[1].contains("CommentMarkerAttributeList"));
    EXPECT_EQ(m[1]["timecode"], "00:00:02:00");
    EXPECT_EQ(m[2]["type"], "Event");
    EXPECT_EQ(m[2]["timecode"], "00:00:04:00"); // no rate: the timecode rate
    // A null composition gives an empty list rather than an error.
    EXPECT_TRUE(read_markers(f.b.file, nullptr, 0, 25).empty());
}

} // namespace
} // namespace weaver::aaf
