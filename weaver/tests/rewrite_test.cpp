// The AAF rewrite on small files built for each case: which slots the indices address, the
// bytes of a renamed slot, the timecode shift, and that a failure leaves nothing behind.
#include "aaf/rewrite.hpp"
#include "file_support.hpp"

#include "aaf/parser.hpp"

#include "aaf_builder.hpp"
#include "cfb_builder.hpp"

#include "common/temp_dir.hpp"
#include "vellum/compound_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace weaver::aaf {
namespace {

using test::Bytes;
using test::i64;
using test::text;
using test::u32;
using vellum::testkit::Node;
namespace fs = std::filesystem;

using Props = std::vector<std::pair<std::uint16_t, Bytes>>;

// A "properties" stream holding the given values, each stored as data.
Bytes table(const Props& values) {
    // Builds a 4-byte header, then one 6-byte entry per value, then the values themselves. The
    // count has a single byte here, so a table can describe at most 255 values. A lone two-byte
    // value, such as a timecode rate, gives 4 + 6 + 2 = 12 bytes.
    Bytes s{0x4C, 0x00, static_cast<std::uint8_t>(values.size()), 0};
    Bytes data;
    for (const auto& [id, v] : values) {
        // Each entry is three 16-bit numbers, low byte first: the property ID, the stored form and
        // the length of the value. An entry has no offset, so the position of a value follows only
        // from the lengths of those before it.
        for (std::uint16_t x : {id, stored_form::data, static_cast<std::uint16_t>(v.size())}) {
            s.push_back(static_cast<std::uint8_t>(x));
            s.push_back(static_cast<std::uint8_t>(x >> 8));
        }
        // Values are gathered apart from the entries because the whole table must precede the
        // first value. Both follow the order of the input, which is what keeps lengths and data in
        // step.
        data.insert(data.end(), v.begin(), v.end());
    }
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// The class of an object is carried by the storage's class ID: byte 6 takes the code and the other
// fifteen stay zero. The properties stream is added after the child storages, so callers pass only
// the children.
Node object(std::u16string name, std::uint8_t code, const Props& props,
            std::vector<Node> children = {}) {
    std::array<std::uint8_t, 16> clsid{};
    clsid[6] = code;
    children.push_back(Node::stream(u"properties", table(props)));
    return Node::dir(std::move(name), std::move(children), clsid);
}

// The data definition given as kind is what sets a sound, picture or timecode segment apart in
// these tests. Without children it is a sequence that holds no components.
Node segment(const Bytes& kind, std::vector<Node> children = {}) {
    return object(u"Segment-4803", class_code::sequence, {{pid::component_data_definition, kind}},
                  std::move(children));
}

// The index between the braces is one character counted up from '0', so n has to stay within 0 to
// 9; 10 would produce a colon. The slot takes exactly one segment.
Node slot(int n, Props props, Node seg) {
    return object(u"Slots-4403{" + std::u16string(1, char16_t(u'0' + n)) + u"}",
                  class_code::timeline_mob_slot, props, {std::move(seg)});
}

// The storage number n and the slot ID are given separately, and neither is the track index that a
// rename uses. In the mixed composition below, slot number 2 with ID 2 is track 0.
Node sound_slot(int n, std::uint32_t id, std::u16string_view name) {
    return slot(n, {{pid::mob_slot_slot_id, u32(id)}, {pid::mob_slot_slot_name, text(name)}},
                segment(test::sound));
}

// Here the segment is itself the timecode component, with no sequence around it; timecode_sequence
// below builds the other shape. The rate is stored as two bytes with the high one zero, so only
// rates up to 255 can be expressed. Slot IDs start at 100, which keeps them apart from the IDs of
// the other slots.
Node timecode_slot(int n, std::int64_t start, std::uint32_t fps) {
    return slot(n, {{pid::mob_slot_slot_id, u32(100 + std::uint32_t(n))}},
                object(u"Segment-4803", class_code::timecode,
                       {{pid::component_data_definition, test::timecode_def},
                        {pid::timecode_start, i64(start)},
                        {pid::timecode_fps, {static_cast<std::uint8_t>(fps), 0}}}));
}

// Unlike a slot number, the index is passed as text, so a mob can have an index of two digits such
// as "10".
Node mob(std::u16string index, std::uint8_t code, const Props& props, std::vector<Node> slots) {
    return object(u"Mobs-1901{" + index + u"}", code, props, std::move(slots));
}

// The usage code that marks a composition as the top-level one. Mobs built with an empty property
// list lack it, which is how the nested composition below differs from the main one.
const Props top_level = {
    {pid::mob_usage_code, Bytes(usage_top_level.begin(), usage_top_level.end())}};

// An AAF file whose content storage holds the given mobs.
fs::path write_aaf(const fs::path& path, std::vector<Node> mobs) {
    // The nesting here fixes the storage paths the tests spell out: each mob ends up under
    // /Header-2/Content-3b03. The root and the content storage have property tables with no
    // entries.
    const std::vector<Node> tree{
        Node::stream(u"properties", table({})),
        object(u"Header-2", class_code::header, {},
               {object(u"Content-3b03", class_code::content_storage, {}, std::move(mobs))})};
    const auto cfb = vellum::testkit::build_cfb(tree);
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete on disk before the path is returned and opened by the code under
    // test.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(cfb.bytes.data()),
               static_cast<std::streamsize>(cfb.bytes.size()));
    return path;
}

// Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The recorded failure matters: two streams that both could not be read would come back
// empty and compare as equal.
Bytes stream_bytes(const fs::path& file, const std::string& path) {
    auto cf = vellum::CompoundFile::open_path(file);
    EXPECT_TRUE(cf.ok());
    if (!cf)
        return {};
    auto s = cf->open_stream(path);
    EXPECT_TRUE(s.ok()) << path;
    if (!s)
        return {};
    return s->read_to_end().value();
}

// Lists whatever the folder holds, so a forgotten temporary file shows up as well as an unwanted
// output. The names are sorted because directory iteration has no fixed order.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Storage path of the mob with index 1, which is the top-level composition wherever a test uses
// this prefix.
const std::string comp = "/Header-2/Content-3b03/Mobs-1901{1}";

// Timecode, picture, sound, sound: the two sound slots are tracks 0 and 1.
std::vector<Node> mixed_composition() {
    // Track indices match neither slot numbers nor slot IDs here: track 0 is slot 2 and track 1 is
    // slot 3. Index 1 taken as a slot number or as a slot ID would land on the picture slot.
    return {mob(u"1", class_code::composition_mob, top_level,
                {timecode_slot(0, 90000, 25),
                 slot(1, {{pid::mob_slot_slot_id, u32(1)}, {pid::mob_slot_slot_name, text(u"V1")}},
                      segment(test::picture)),
                 sound_slot(2, 2, u"Dialogue"), sound_slot(3, 3, u"Music")})};
}

TEST(RenameTracks, IndicesCountSoundSlotsOnly) {
    common::TempDir dir("rewrite");
    const auto source = write_aaf(dir / "in.aaf", mixed_composition());
    // Kept until the end of the test, where it shows that neither the successful rename nor the
    // refused one wrote to the source.
    const Bytes before = weaver::test::read_bytes(source);

    auto slots = list_sound_slots(source);
    ASSERT_TRUE(slots.ok()) << slots.error().chain();
    ASSERT_EQ(slots->size(), 2u);
    // The first entry is slot 2, so the timecode and picture slots before it have not been
    // counted.
    EXPECT_EQ((*slots)[0].path, comp + "/Slots-4403{2}");
    EXPECT_EQ((*slots)[1].name, "Music");

    auto done = rename_tracks_in_aaf(source, dir / "out.aaf", {{0, "DX"}, {1, "MX"}});
    ASSERT_TRUE(done.ok()) << done.error().chain();
    EXPECT_EQ(done->tracks_renamed, 2u);
    auto renamed = list_sound_slots(dir / "out.aaf");
    ASSERT_TRUE(renamed.ok());
    EXPECT_EQ((*renamed)[0].name, "DX");
    EXPECT_EQ((*renamed)[1].name, "MX");
    // The picture slot keeps its name.
    EXPECT_EQ(stream_bytes(dir / "out.aaf", comp + "/Slots-4403{1}/properties"),
              stream_bytes(source, comp + "/Slots-4403{1}/properties"));

    auto beyond = rename_tracks_in_aaf(source, dir / "bad.aaf", {{0, "DX"}, {2, "X"}});
    // One index out of range refuses the whole request, even though index 0 is valid. The folder
    // listing below shows that no bad.aaf and no temporary file remain, while out.aaf from the
    // earlier call is still there.
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().message(), "Track index 2 out of range (have 2 audio tracks)");
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"in.aaf", "out.aaf"}));
    EXPECT_EQ(weaver::test::read_bytes(source), before);
}

TEST(RenameTracks, SlotValueBytes) {
    struct Case {
        const char* label;
        std::string name;
        Bytes value;
    };
    // The expected values are the stored form of the name: UTF-16, low byte first, closed by a
    // zero unit. An empty name is therefore two zero bytes, not a value of length 0. The last case
    // needs a surrogate pair: U+1F3AC becomes D83C DFAC, stored as 3C D8 AC DF, and the whole
    // value is 6 units or 12 bytes.
    const std::vector<Case> cases{
        {"longer", "Dialogue 2", text(u"Dialogue 2")},
        {"shorter", "D", text(u"D")},
        {"empty", "", Bytes{0, 0}},
        {"non-ASCII", "Gérard — 台詞", text(u"Gérard — 台詞")},
        {"beyond the basic plane", "FX \xF0\x9F\x8E\xAC",
         Bytes{'F', 0, 'X', 0, ' ', 0, 0x3C, 0xD8, 0xAC, 0xDF, 0, 0}},
    };
    common::TempDir dir("rewrite");
    const auto source = write_aaf(dir / "in.aaf", mixed_composition());
    const std::string stream = comp + "/Slots-4403{2}/properties";
    // The length of this stream is the base for the size check in the loop. Each case renames from
    // the untouched source, so the old value is "Dialogue" every time.
    const Bytes old = stream_bytes(source, stream);
    const Bytes old_value = text(u"Dialogue");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases write to the same path, so from the second one on the output already exists
        // and has to be replaced.
        const fs::path out = dir / "out.aaf";
        auto done = rename_tracks_in_aaf(source, out, {{0, c.name}});
        ASSERT_TRUE(done.ok()) << done.error().chain();
        EXPECT_EQ(done->tracks_renamed, 1u);
        // Header and table unchanged but for the name's length; the slot ID first, then the
        // new name; nothing else.
        Bytes expected =
            table({{pid::mob_slot_slot_id, u32(2)}, {pid::mob_slot_slot_name, c.value}});
        const Bytes got = stream_bytes(out, stream);
        EXPECT_EQ(got, expected);
        // The stream may grow or shrink only by the difference between the two values. "Dialogue"
        // takes 18 bytes and the empty name 2, so that case makes the stream 16 bytes shorter.
        EXPECT_EQ(std::int64_t(got.size()) - std::int64_t(old.size()),
                  std::int64_t(c.value.size()) - std::int64_t(old_value.size()));
        auto again = list_sound_slots(out);
        ASSERT_TRUE(again.ok());
        // Reading the name back as UTF-8 closes the circle: the conversion to UTF-16 and the one
        // from it must agree for each case.
        EXPECT_EQ((*again)[0].name, c.name);
    }
}

TEST(RenameTracks, UnchangedNamesMakeAPlainCopy) {
    common::TempDir dir("rewrite");
    const auto source = write_aaf(dir / "in.aaf", mixed_composition());
    auto done = rename_tracks_in_aaf(source, dir / "out.aaf", {{0, "Dialogue"}, {1, "Music"}});
    ASSERT_TRUE(done.ok()) << done.error().chain();
    // A track that already has the requested name counts as neither renamed nor skipped. With
    // nothing left to change, the output has to equal the source in every byte, not merely in its
    // names.
    EXPECT_EQ(done->tracks_renamed, 0u);
    EXPECT_TRUE(done->tracks_skipped.empty());
    EXPECT_EQ(weaver::test::read_bytes(dir / "out.aaf"), weaver::test::read_bytes(source));
}

TEST(RenameTracks, SlotWithoutNameIsReportedNotRenamed) {
    common::TempDir dir("rewrite");
    // The second sound slot has an ID but no name property at all, which is different from having
    // an empty name.
    const auto source = write_aaf(
        dir / "in.aaf", {mob(u"1", class_code::composition_mob, top_level,
                             {sound_slot(0, 1, u"A1"),
                              slot(1, {{pid::mob_slot_slot_id, u32(2)}}, segment(test::sound))})});
    auto done = rename_tracks_in_aaf(source, dir / "out.aaf", {{0, "DX"}, {1, "MX"}});
    ASSERT_TRUE(done.ok()) << done.error().chain();
    EXPECT_EQ(done->tracks_renamed, 1u);
    // The list holds track indices, not slot IDs: the skipped slot is track 1 and its ID is 2. The
    // call still succeeds and renames track 0, so a caller learns of the skip only from this list.
    EXPECT_EQ(done->tracks_skipped, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(stream_bytes(dir / "out.aaf", comp + "/Slots-4403{1}/properties"),
              stream_bytes(source, comp + "/Slots-4403{1}/properties"));
    // An empty name asked for a slot without one changes nothing and is no skip.
    auto empty = rename_tracks_in_aaf(source, dir / "out2.aaf", {{1, ""}});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->tracks_skipped.empty());
}

TEST(RenameTracks, ActsOnTheParsersComposition) {
    // The top-level composition has fewer slots than a nested one; a mob whose index only
    // begins like the chosen one's holds a slot with the same slot ID.
    common::TempDir dir("rewrite");
    // All three mobs have a slot number 0 with slot ID 7, so only the mob tells the slots apart.
    // The nested composition lacks the usage code, and its index "10" begins with the "1" of the
    // chosen mob, so a path match that stopped before the closing brace would take in both.
    const auto source =
        write_aaf(dir / "in.aaf",
                  {mob(u"1", class_code::composition_mob, top_level, {sound_slot(0, 7, u"Main")}),
                   mob(u"10", class_code::composition_mob, {},
                       {sound_slot(0, 7, u"Nested"), sound_slot(1, 8, u"Nested 2")}),
                   mob(u"2", class_code::master_mob, {}, {sound_slot(0, 7, u"Master")})});
    auto done = rename_tracks_in_aaf(source, dir / "out.aaf", {{0, "Renamed"}});
    ASSERT_TRUE(done.ok()) << done.error().chain();
    EXPECT_EQ(done->tracks_renamed, 1u);
    EXPECT_EQ((*list_sound_slots(dir / "out.aaf"))[0].name, "Renamed");
    // The slots that share the number and ID are compared as raw streams, so a change to them
    // would show even if their names still read correctly.
    for (const char* other : {"/Header-2/Content-3b03/Mobs-1901{10}/Slots-4403{0}/properties",
                              "/Header-2/Content-3b03/Mobs-1901{2}/Slots-4403{0}/properties"})
        EXPECT_EQ(stream_bytes(dir / "out.aaf", other), stream_bytes(source, other)) << other;
}

TEST(RenameTracks, RefusedNamesWriteNothing) {
    common::TempDir dir("rewrite");
    const auto source = write_aaf(dir / "in.aaf", mixed_composition());
    // The explicit length 3 keeps the text behind the NUL, which a plain literal would lose. With
    // 32,767 letters and the zero unit the value takes 32,768 × 2 = 65,536 bytes, one more than a
    // 16-bit length can state. The last name is a UTF-8 lead byte with no continuation byte after
    // it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string("A\0B", 3), "NUL character"},
        {std::string(32767, 'x'), "more than the 65535"},
        {"\xC3", "not valid UTF-8"},
    };
    // Index 1 exists in the source, so the refusal can only come from the name. The listing after
    // the loop covers all three attempts at once.
    for (const auto& [name, fragment] : cases) {
        auto r = rename_tracks_in_aaf(source, dir / "out.aaf", {{1, name}});
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message().find(fragment), std::string::npos) << r.error().message();
    }
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"in.aaf"}));
    // The longest name that fits: 32,766 units and the zero unit.
    auto longest = rename_tracks_in_aaf(source, dir / "out.aaf", {{1, std::string(32766, 'x')}});
    // The value takes 32,767 × 2 = 65,534 bytes, the largest even number that a 16-bit length can
    // hold.
    ASSERT_TRUE(longest.ok()) << longest.error().chain();
    EXPECT_EQ((*list_sound_slots(dir / "out.aaf"))[1].name->size(), 32766u);
}

TEST(RenameTracks, SourceProblems) {
    common::TempDir dir("rewrite");
    std::ofstream(dir / "text.aaf") << "not a compound file";
    // A well-formed file, but its only mob is a master mob, so the search for a composition comes
    // up empty.
    write_aaf(dir / "master.aaf", {mob(u"1", class_code::master_mob, {}, {})});
    // The rename lists in this test are empty, so each failure comes from the source or the
    // destination. It also follows that a request with nothing to rename still has its source
    // checked.
    auto not_aaf = rename_tracks_in_aaf(dir / "text.aaf", dir / "out.aaf", {});
    EXPECT_FALSE(not_aaf.ok());
    auto folder = rename_tracks_in_aaf(dir.path(), dir / "out.aaf", {});
    EXPECT_FALSE(folder.ok());
    auto no_comp = rename_tracks_in_aaf(dir / "master.aaf", dir / "out.aaf", {});
    ASSERT_FALSE(no_comp.ok());
    EXPECT_EQ(no_comp.error().message(), "No composition mob found");
    // An output folder that does not exist.
    write_aaf(dir / "in.aaf", mixed_composition());
    auto nowhere = rename_tracks_in_aaf(dir / "in.aaf", dir / "missing" / "out.aaf", {});
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().message(),
              "Failed to copy AAF to " + (dir / "missing" / "out.aaf").string());
    // Four failed calls leave only the three inputs. The missing output folder has not been
    // created on the way either.
    EXPECT_EQ(folder_names(dir.path()),
              (std::vector<std::string>{"in.aaf", "master.aaf", "text.aaf"}));
}

TEST(ShiftTimecode, ConvertsToEachComponentsRate) {
    struct Case {
        std::int64_t shift;
        std::uint32_t shift_fps;
        std::uint32_t component_fps;
        std::int64_t expected;
    };
    // The shift is scaled by component rate over shift rate: 100 frames at 25 are 4 seconds, or
    // 120 frames at 30. The result goes to the nearest frame with halves away from zero, so 12 ×
    // 25 / 24 = 12.5 becomes 13 and -12.5 becomes -13, while 10.42 becomes 10. A rate of 0 on
    // either side leaves the shift as it is, and a result too large for 64 bits stays at the
    // maximum.
    const std::vector<Case> cases{
        {100, 25, 30, 120},
        {10, 24, 25, 10},
        {12, 24, 25, 13},
        {-12, 24, 25, -13},
        {7, 0, 30, 7},
        {7, 30, 30, 7},
        {7, 30, 0, 7},
        {-90001, 0, 25, -90001},
        {std::numeric_limits<std::int64_t>::max(), 1, 1000,
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert_shift(c.shift, c.shift_fps, c.component_fps), c.expected)
            << c.shift << " @" << c.shift_fps << " -> @" << c.component_fps;
}

// A composition whose timecode slot holds a sequence of the given components (start, fps,
// start property length).
std::vector<Node>
timecode_sequence(std::vector<std::tuple<std::int64_t, std::uint32_t, int>> parts) {
    std::vector<Node> components;
    int n = 0;
    for (const auto& [start, fps, size] : parts) {
        Bytes value = i64(start);
        // Cuts the start to the requested number of bytes. A size of 8 leaves it whole, and 4
        // yields a property that is present but too short for a 64-bit start.
        value.resize(static_cast<std::size_t>(size));
        // The component index is a single digit taken from n, so a sequence can have at most ten
        // parts.
        components.push_back(
            object(u"Components-1001{" + std::u16string(1, char16_t(u'0' + n++)) + u"}",
                   class_code::timecode,
                   {{pid::timecode_start, value},
                    {pid::timecode_fps, {static_cast<std::uint8_t>(fps), 0}}}));
    }
    return {
        mob(u"1", class_code::composition_mob, top_level,
            {sound_slot(0, 1, u"A1"), slot(1, {{pid::mob_slot_slot_id, u32(9)}},
                                           segment(test::timecode_def, std::move(components)))})};
}

// Reads the start through the parser's own property code. A start that is missing or unreadable
// comes back as -1, which no caller expects, so it fails the comparison instead of passing
// unnoticed.
std::int64_t start_of(const fs::path& file, const std::string& storage) {
    const Bytes s = stream_bytes(file, storage + "/properties");
    auto props = parse_properties(s);
    EXPECT_TRUE(props.ok());
    AafObject o;
    o.properties = std::move(props).value();
    return o.int64(pid::timecode_start).value_or(-1);
}

TEST(ShiftTimecode, MovesEveryComponentOfTheSequence) {
    common::TempDir dir("rewrite");
    const auto source =
        write_aaf(dir / "in.aaf", timecode_sequence({{90000, 25, 8}, {1000, 30, 8}}));
    // The shift is 100 frames at 25 fps. The component at 25 fps moves by 100 to 90100, and the
    // one at 30 fps by 120 to 1120.
    RewriteRequest request{{{0, "DX"}}, 100, 25};
    auto done = rewrite_aaf_copy(source, dir / "out.aaf", request);
    ASSERT_TRUE(done.ok()) << done.error().error.chain();
    EXPECT_EQ(done->tracks_renamed, 1u);
    EXPECT_EQ(done->tc_components_shifted, 2u);
    const std::string seg = comp + "/Slots-4403{1}/Segment-4803";
    EXPECT_EQ(start_of(dir / "out.aaf", seg + "/Components-1001{0}"), 90100);
    EXPECT_EQ(start_of(dir / "out.aaf", seg + "/Components-1001{1}"), 1120);
    EXPECT_EQ(start_of(source, seg + "/Components-1001{0}"), 90000);

    // In place, on the copy.
    auto again = shift_start_timecode(dir / "out.aaf", -100, 0);
    // With rate 0 the shift counts in each component's own frames, so both move by exactly 100.
    // The second one ends at 1120 - 100 = 1020, not at its first value of 1000.
    ASSERT_TRUE(again.ok()) << again.error().chain();
    EXPECT_EQ(*again, 2u);
    EXPECT_EQ(start_of(dir / "out.aaf", seg + "/Components-1001{0}"), 90000);
    EXPECT_EQ(start_of(dir / "out.aaf", seg + "/Components-1001{1}"), 1020);
}

TEST(ShiftTimecode, FailuresLeaveNothingChanged) {
    struct Case {
        const char* label;
        std::vector<Node> mobs;
        std::int64_t shift;
        std::string error;
    };
    // Every case runs with a shift rate of 0, so the shift counts in the component's own frames. A
    // day at 25 fps has 24 × 3600 × 25 = 2,160,000 frames, and a start that lands exactly on that
    // number is already refused.
    std::vector<Case> cases;
    // The first component would move, the second would go below zero.
    cases.push_back({"negative", timecode_sequence({{100000, 25, 8}, {500, 25, 8}}), -90001,
                     "TC shift -90001 would make start timecode negative (500 -> -89501)"});
    // One hour moved by 23: a start at 24 hours names no time of day.
    cases.push_back({"past the day", timecode_sequence({{90000, 25, 8}}), 2070000,
                     "TC shift 2070000 would move start timecode past 24 hours (90000 -> 2160000 "
                     "at 25 fps)"});
    // The component is found, but its 4-byte start cannot take a new value. That nothing was
    // patched has to be an error, not a success with a count of 0.
    cases.push_back({"start of 4 bytes", timecode_sequence({{90000, 25, 4}}), 10,
                     "Found 1 Timecode component(s) but patched none"});
    cases.push_back({"no timecode slot",
                     {mob(u"1", class_code::composition_mob, top_level, {sound_slot(0, 1, u"A")})},
                     10,
                     "No Timecode component found in composition timecode slots"});
    // The sum of 90000 and the largest 64-bit value cannot be represented, so the message names
    // the start and the shift but no result.
    cases.push_back({"overflow", timecode_sequence({{90000, 25, 8}}),
                     std::numeric_limits<std::int64_t>::max(),
                     "TC shift 9223372036854775807 would move start timecode 90000 out of range"});
    // The cases are taken by non-const reference because their mobs are moved into the file
    // builder.
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        common::TempDir dir("rewrite");
        const auto source = write_aaf(dir / "in.aaf", std::move(c.mobs));
        const Bytes before = weaver::test::read_bytes(source);
        // The rename in this request is valid on its own, yet a failing shift must discard it too:
        // no output with only the new track name may remain. The step in the error tells the
        // caller which half of the request failed.
        auto copy = rewrite_aaf_copy(source, dir / "out.aaf", {{{0, "DX"}}, c.shift, 0});
        ASSERT_FALSE(copy.ok());
        EXPECT_EQ(copy.error().step, RewriteStep::shift);
        EXPECT_EQ(copy.error().error.message(), c.error);
        EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"in.aaf"}));

        // The same shift is now applied directly to the source. In the "negative" case the first
        // component could move, so the byte comparison shows that nothing is written before all
        // components have been checked.
        auto in_place = shift_start_timecode(source, c.shift, 0);
        ASSERT_FALSE(in_place.ok());
        EXPECT_EQ(in_place.error().message(), c.error);
        EXPECT_EQ(weaver::test::read_bytes(source), before);
        EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"in.aaf"}));
    }
}

TEST(ShiftTimecode, TimecodeSegmentWithoutSequence) {
    common::TempDir dir("rewrite");
    const auto source = write_aaf(dir / "in.aaf", mixed_composition());
    // An empty rename list is accepted when only the shift is wanted.
    auto done = rewrite_aaf_copy(source, dir / "out.aaf", {{}, -10, 0});
    ASSERT_TRUE(done.ok()) << done.error().error.chain();
    EXPECT_EQ(done->tc_components_shifted, 1u);
    // The start lies directly on the segment, with no component storage below it: 90000 - 10 =
    // 89990.
    EXPECT_EQ(start_of(dir / "out.aaf", comp + "/Slots-4403{0}/Segment-4803"), 89990);
}

} // namespace
} // namespace weaver::aaf
