// Value decoders, property streams, storage kinds and navigation of the object store.
#include "aaf/aaf_reader.hpp"
#include "aaf/pid.hpp"

#include "cfb_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace weaver::aaf {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Decoders, HexString) {
    // Two lower-case digits a byte, with a leading zero: 0x06 gives "06", not "6".
    EXPECT_EQ(hex_string(Bytes{0x06, 0x0A, 0xFF}), "060aff");
    EXPECT_EQ(hex_string(Bytes{}), "");
}

TEST(Decoders, Utf16ToString) {
    struct Case {
        Bytes bytes;
        std::string text;
    };
    // Decoding stops at the first zero unit or at the end of the bytes, whichever comes first, and
    // drops a lone last byte. EF BF BD is U+FFFD in UTF-8, which replaces an unpaired surrogate
    // without swallowing the unit after it. The pair D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600.
    const Case cases[] = {
        {{'A', 0, 0, 0, 'B', 0}, "A"},
        {{'A', 0, 'B', 0, 'C'}, "AB"},  // stray odd byte
        {{0x00, 0xD8}, "\xEF\xBF\xBD"}, // lone high surrogate
        {{0x00, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"}, // pair
        {{0xE9, 0x00}, "\xC3\xA9"},
        {{'A'}, ""},
        {{0, 0, 'A', 0}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16_to_string(c.bytes), c.text) << hex_string(c.bytes);
}

TEST(Decoders, StorageIndex) {
    struct Case {
        const char* text;
        std::int32_t index;
    };
    // The index is the hexadecimal number, with an optional sign, in the last pair of braces:
    // "{1a}" is 26 and "a{1}b{2}" gives 2. What is absent, malformed or outside 32 signed bits
    // gives 0, so 80000000 fails where -80000000 just fits.
    const Case cases[] = {
        {"Mobs-1901{1a}", 26},
        {"Mobs-1901{+1A}", 26},
        {"Mobs-1901{-10}", -16},
        {"Mobs-1901", 0},
        {"Mobs-1901{}", 0},
        {"Mobs-1901{-}", 0},
        {"Mobs-1901{xyz}", 0},
        {"Mobs-1901{100000000}", 0},
        {"a{1}b{2}", 2},
        {"}{5", 0},
        {"/Header-2/Content-3b03/Mobs-1901{7fffffff}", 0x7FFFFFFF},
        {"x{-80000000}", INT32_MIN},
        {"x{80000000}", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storage_index(c.text), c.index) << c.text;
}

// The values of hand-made objects, kept for the whole test program.
ByteStore& kept_values() {
    // Static, because the objects made by object_with refer to bytes kept here and are copied into
    // case tables and stores that outlive the call which made them.
    static ByteStore store;
    return store;
}

// The stored form is left at 0, so code that depends on the form needs its property set by hand,
// as the key-list test does. A repeated pid keeps the last value.
AafObject object_with(std::initializer_list<std::pair<std::uint16_t, Bytes>> props) {
    AafObject o;
    for (const auto& [pid, data] : props)
        o.properties[pid] = AafProperty{pid, 0, kept_values().keep(data)};
    return o;
}

TEST(Decoders, UintAndRational) {
    // The lengths are the point: shorter than four bytes, longer, empty, exactly one pair of
    // 32-bit numbers, and half a pair.
    const AafObject o = object_with({{1, {0x01, 0x02, 0x03}},
                                     {2, {1, 2, 3, 4, 5, 6}},
                                     {3, {}},
                                     {4, {0x30, 0x75, 0, 0, 0xE9, 0x03, 0, 0}}, // 30000/1001
                                     {5, {25, 0, 0, 0, 0, 0, 0, 0}},
                                     {6, {1, 2, 3, 4}},
                                     {7, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}}});
    // Little-endian from at most the first four bytes: 01 02 03 is 0x030201, and the fifth and
    // sixth byte of property 2 are ignored. An empty value is 0, which differs from an absent
    // property.
    EXPECT_EQ(o.uint(1), 0x030201u);
    EXPECT_EQ(o.uint(2), 0x04030201u);
    EXPECT_EQ(o.uint(3), 0u);
    EXPECT_EQ(o.uint(99), std::nullopt);
    // Numerator and denominator are 32 bits each: 0x7530 is 30000 and 0x03E9 is 1001. A zero
    // denominator gives the numerator alone, 25, rather than infinity, and a value too short for
    // both gives 0. FF FF FF FF reads as 4294967295, so the numerator counts as unsigned.
    EXPECT_DOUBLE_EQ(*o.rational(4), 30000.0 / 1001.0);
    EXPECT_EQ(o.rational(5), 25.0);
    EXPECT_EQ(o.rational(6), 0.0);
    EXPECT_EQ(o.rational(7), 4294967295.0);
    EXPECT_EQ(o.rational(99), std::nullopt);
}

// The size is a parameter so that a definition can end before byte 10 or right after it; the
// checks below keep the writes inside short ones.
Bytes data_def(std::size_t size, std::uint8_t b5, std::uint8_t b10) {
    Bytes v(size, 0);
    if (size > 5)
        v[5] = b5;
    if (size > 10)
        v[10] = b10;
    return v;
}

// Puts the field in bytes 5 to 8, highest byte first: 0x3A2B27B0 becomes 3A 2B 27 B0. Byte 10
// stays zero, so none of these can pass for a label, which needs a 1 or 2 there.
Bytes old_data_def(std::uint32_t first_field) {
    Bytes v(21, 0);
    v[5] = static_cast<std::uint8_t>(first_field >> 24);
    v[6] = static_cast<std::uint8_t>(first_field >> 16);
    v[7] = static_cast<std::uint8_t>(first_field >> 8);
    v[8] = static_cast<std::uint8_t>(first_field);
    return v;
}

TEST(Decoders, DataKind) {
    struct Case {
        const char* name;
        AafObject object;
        DataKind kind;
    };
    // The two timecode properties together outrank the data definition, even a picture one; the
    // start alone does not. Otherwise bytes 5 and 10 decide for labels: 1 and 1 timecode, 2 and 1
    // picture, 2 and 2 sound. That takes at least 11 bytes, so the 10-byte definition is Other
    // although its byte 5 fits.
    const Case cases[] = {
        {"no properties", AafObject{}, DataKind::Other},
        {"timecode with a picture definition",
         object_with({{pid::timecode_start, {0}},
                      {pid::timecode_fps, {0}},
                      {pid::component_data_definition, data_def(21, 2, 1)}}),
         DataKind::Timecode},
        {"no data definition", object_with({{pid::timecode_start, {0}}}), DataKind::Other},
        {"10-byte definition", object_with({{pid::component_data_definition, data_def(10, 2, 2)}}),
         DataKind::Other},
        {"label timecode", object_with({{pid::component_data_definition, data_def(21, 1, 1)}}),
         DataKind::Timecode},
        {"label picture", object_with({{pid::component_data_definition, data_def(21, 2, 1)}}),
         DataKind::Picture},
        {"label sound", object_with({{pid::component_data_definition, data_def(11, 2, 2)}}),
         DataKind::Sound},
        {"1 and 2 in 15 bytes", object_with({{pid::component_data_definition, data_def(15, 1, 2)}}),
         DataKind::Other},
        {"old sound", object_with({{pid::component_data_definition, old_data_def(0x3A2B27B0)}}),
         DataKind::Sound},
        {"old sound 2", object_with({{pid::component_data_definition, old_data_def(0xE1EBE178)}}),
         DataKind::Sound},
        {"old picture", object_with({{pid::component_data_definition, old_data_def(0x40F00FB3)}}),
         DataKind::Picture},
        {"old picture 2", object_with({{pid::component_data_definition, old_data_def(0x52F56AD6)}}),
         DataKind::Picture},
        {"unknown", object_with({{pid::component_data_definition, old_data_def(0x12345678)}}),
         DataKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.object.data_kind(), c.kind) << c.name;
}

// A "properties" stream: entries (pid, form, length) and then the given value bytes.
Bytes stream_of(
    std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> entries,
    const Bytes& values, std::uint16_t count_override = 0xFFFF) {
    // Lengths and count are written as given, without regard to the value bytes that follow, so
    // that a test can make a table which contradicts itself.
    Bytes s{0x4C, 0x00};
    // 0xFFFF stands for "count the entries", so that one number cannot be forced as a count.
    const std::uint16_t n =
        count_override == 0xFFFF ? static_cast<std::uint16_t>(entries.size()) : count_override;
    s.push_back(static_cast<std::uint8_t>(n));
    s.push_back(static_cast<std::uint8_t>(n >> 8));
    // The same six-byte layout as a real table: three 16-bit fields, low byte first.
    for (const auto& [pid, form, len] : entries)
        for (std::uint16_t v : {pid, form, len}) {
            s.push_back(static_cast<std::uint8_t>(v));
            s.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    s.insert(s.end(), values.begin(), values.end());
    return s;
}

TEST(PropertyStream, MalformedTablesAreErrors) {
    Bytes big_endian = stream_of({{pid::mob_name, stored_form::data, 2}}, {1, 0});
    big_endian[0] = 'B';
    // In order: less than a header; a count of 5, which needs 4 + 30 = 34 bytes where there are
    // 26; lengths 4 and 8 over 6 value bytes, so that the first value fits and the second does
    // not; and the wrong byte-order marker.
    const Bytes malformed[] = {
        Bytes{1, 2, 3},
        stream_of({{pid::mob_name, stored_form::data, 0}, {pid::mob_slots, stored_form::data, 0}},
                  Bytes(10, 0), 5),
        stream_of({{pid::mob_name, stored_form::data, 4}, {pid::mob_slots, stored_form::data, 8}},
                  {1, 2, 3, 4, 5, 6}),
        big_endian,
    };
    for (const Bytes& stream : malformed) {
        const auto parsed = parse_properties(stream);
        ASSERT_FALSE(parsed.ok()) << stream.size();
        EXPECT_EQ(parsed.error().kind(), ErrorKind::bad_input);
    }

    // A header with a count of zero is a valid, empty table, not an error.
    const auto none = parse_properties(stream_of({}, {}));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    // Lengths 1 and 2 split the values into {7} and {8, 9}. The later entry wins, and its bytes
    // start after those of the one it replaces, so the position has to advance for a repeated pid
    // too.
    const Bytes twice_named = stream_of(
        {{pid::mob_name, stored_form::data, 1}, {pid::mob_name, stored_form::data, 2}}, {7, 8, 9});
    const auto twice = parse_properties(twice_named);
    ASSERT_TRUE(twice.ok());
    ASSERT_EQ(twice->size(), 1u);
    const auto value = twice->at(pid::mob_name).data;
    EXPECT_EQ(Bytes(value.begin(), value.end()), (Bytes{8, 9}));
    EXPECT_EQ(twice->at(pid::mob_name).stored_form, stored_form::data);
}

TEST(StorageKind, Table) {
    // The kind comes from the last path component. Known names map to their class, partly singular
    // ("Mobs" to "Mob") and partly under another name ("EssenceDescription" to
    // "EssenceDescriptor"). An unlisted name is returned as it stands up to its first brace, so
    // "Attributes-4409{3}" keeps its number.
    const std::pair<const char*, const char*> cases[] = {
        {"/Header-2", "Header"},
        {"/Header-2/Content-3b03", "ContentStorage"},
        {"/Header-2/Dictionary-3b04", "Dictionary"},
        {"/Header-2/Content-3b03/Mobs-", "Mob"},
        {"/Header-2/Content-3b03/Mobs-1901{1a}", "Mob"},
        {"/x/Slots-4403{0}", "MobSlot"},
        {"/x/Segment-4803", "Segment"},
        {"/x/Components-1001{3}", "Component"},
        {"/x/EssenceDescription-4701", "EssenceDescriptor"},
        {"/x/EssenceData-1902{0}", "EssenceData"},
        {"/x/Locator-2f01{0}", "Locator"},
        {"/x/OperationGroup-1", "OperationGroup"},
        {"/x/OperationDefinitions-2603{1}", "OperationDefinition"},
        {"/x/InputSegments-0b02{0}", "InputSegment"},
        {"/x/TaggedValueAttributeList-ffca{0}", "TaggedValue"},
        {"/x/TimelineMobAttributeList-ffcb{0}", "TaggedValue"},
        {"/x/MobAttributeList-fff9{0}", "MobAttributeList"},
        {"/x/IdentificationList-3b06{0}", "IdentificationList"},
        {"/x/Attributes-4409{3}", "Attributes-4409"},
        {"/x/Ab{c}{d}", "Ab"},
        {"", ""},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(storage_kind(path), kind) << path;
}

// A hand-built store: objects and children lists as loading would make them.
class Navigation : public ::testing::Test {
protected:
    // The properties' bytes stay in kept_values() rather than in the file. Adding at an existing
    // path goes through the same steps, which the replacement test makes use of.
    AafObject& add(const std::string& path,
                   std::initializer_list<std::pair<std::uint16_t, Bytes>> props = {}) {
        // Some tests go on using the returned reference after further additions, and so rely on
        // add_object leaving earlier objects in place.
        AafObject& o = file.add_object(path);
        o.properties = object_with(props).properties;
        file.index();
        return o;
    }
    // A 32-bit count and then the keys, all little-endian. The count is given apart from the keys
    // so that the two can disagree: two keys with a count of 3 make 12 bytes where 16 are due.
    static Bytes key_list(std::initializer_list<std::uint32_t> keys, std::uint32_t count) {
        Bytes v;
        for (std::uint32_t x : std::initializer_list<std::uint32_t>{count})
            for (int i = 0; i < 4; ++i)
                v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        for (std::uint32_t k : keys)
            for (int i = 0; i < 4; ++i)
                v.push_back(static_cast<std::uint8_t>(k >> (8 * i)));
        return v;
    }
    // Last path components alone, to keep the expectations short. A path without a slash comes out
    // whole, because npos + 1 wraps to 0.
    std::vector<std::string> paths(const std::vector<const AafObject*>& objects) {
        std::vector<std::string> out;
        for (const auto* o : objects)
            out.emplace_back(o->path.substr(o->path.rfind('/') + 1));
        return out;
    }
    AafFile file;
};

TEST_F(Navigation, ChildrenByElementIndexOrKeyList) {
    // Held as a reference so that the key list can be swapped below while the slots stay the same.
    AafObject& mob = add("/M");
    add("/M/Slots-4403{0}");
    add("/M/Slots-4403{2}");
    add("/M/Slots-4403{1}");
    // Without a key list the element index decides, not the order of adding, which was 0, 2, 1.
    EXPECT_EQ(paths(file.children("/M", "Slots")),
              (std::vector<std::string>{"Slots-4403{0}", "Slots-4403{1}", "Slots-4403{2}"}));

    // The keys name element indices, and the children follow their order.
    mob.properties[pid::mob_slots] = AafProperty{
        pid::mob_slots, stored_form::strong_reference_vector, file.keep(key_list({2, 0, 1}, 3))};
    EXPECT_EQ(paths(file.children("/M", "Slots")),
              (std::vector<std::string>{"Slots-4403{2}", "Slots-4403{0}", "Slots-4403{1}"}));

    // Slot 1 is missing from the list. It is still returned, after the listed ones, so an
    // incomplete list loses no child.
    mob.properties[pid::mob_slots] = AafProperty{
        pid::mob_slots, stored_form::strong_reference_vector, file.keep(key_list({2, 0}, 2))};
    EXPECT_EQ(paths(file.children("/M", "Slots")),
              (std::vector<std::string>{"Slots-4403{2}", "Slots-4403{0}", "Slots-4403{1}"}));

    // Not a vector, or a list shorter than its count: element index order.
    mob.properties[pid::mob_slots] = AafProperty{pid::mob_slots, stored_form::strong_reference,
                                                 file.keep(key_list({2, 0, 1}, 3))};
    EXPECT_EQ(paths(file.children("/M", "Slots")).front(), "Slots-4403{0}");
    // The list promises three keys and holds two. It is dropped as a whole: using its first key
    // would have put slot 2 in front.
    mob.properties[pid::mob_slots] = AafProperty{
        pid::mob_slots, stored_form::strong_reference_vector, file.keep(key_list({2, 0}, 3))};
    EXPECT_EQ(paths(file.children("/M", "Slots")).front(), "Slots-4403{0}");
}

// A later object at the path of an earlier one (a damaged directory) replaces it where the
// earlier one stood, and is listed once; moving the store keeps every path and value.
TEST_F(Navigation, ALaterObjectAtAPathReplacesTheEarlier) {
    // The second A has another value for property 1 and a property the first one lacked, so a
    // mixture of the two objects would show.
    add("/M");
    add("/M/A-1{0}", {{1, {1}}});
    add("/M/B-2{0}");
    add("/M/A-1{0}", {{1, {2}}, {2, {3}}});
    // The checks run on the moved store, so paths and lookups that still pointed into the old one
    // would fail.
    const AafFile moved = std::move(file);
    EXPECT_EQ(moved.objects().size(), 3u);
    // A keeps its place before B although its replacement was added last.
    EXPECT_EQ(paths(moved.contents("/M")), (std::vector<std::string>{"A-1{0}", "B-2{0}"}));
    const AafObject* a = moved.object("/M/A-1{0}");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path, "/M/A-1{0}");
    EXPECT_EQ(a->uint(1), 2u);
    EXPECT_EQ(a->uint(2), 3u);
    // A path that merely begins an existing one finds nothing.
    EXPECT_EQ(moved.object("/M/A-1"), nullptr);
    // An object is not among its own contents.
    EXPECT_TRUE(moved.contents("/M/A-1{0}").empty());
}

// Values of every size, small ones sharing blocks and large ones on their own, read back as
// kept after the store that holds them has moved.
TEST(ByteStore, KeepsEveryValueWhereItIs) {
    ByteStore store;
    std::vector<Bytes> values;
    // Sizes at and just past 16 KiB and 64 KiB, where a store that treats small and large values
    // differently would go wrong, and the empty value.
    for (const std::size_t size : std::initializer_list<std::size_t>{
             0, 1, 7, 16 * 1024, 16 * 1024 + 1, 64 * 1024, 64 * 1024 + 1})
        values.emplace_back(size, static_cast<std::uint8_t>(size));
    for (std::size_t i = 0; i < 2000; ++i) // more small values than one block holds
        values.emplace_back(40, static_cast<std::uint8_t>(i));
    // The spans are all taken before any is checked, so a store that moved its bytes while growing
    // would leave the early ones dangling.
    std::vector<std::span<const std::uint8_t>> kept;
    for (const Bytes& v : values)
        kept.push_back(store.keep(v));
    const std::string_view text = store.keep(std::string_view("/Header-2"));
    // In an optional so that the test can end the moved-to store's life by hand below.
    std::optional<ByteStore> moved(std::move(store));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(std::ranges::equal(kept[i], values[i])) << i;
    EXPECT_EQ(text, "/Header-2");
    // The store moved from takes values again without writing into the blocks it gave away.
    const auto again = store.keep(values[2]);
    // Frees the blocks that were given away. Had `again` been written into one of them, the
    // comparison after this would read freed memory.
    moved.reset();
    EXPECT_TRUE(std::ranges::equal(again, values[2]));
    // Holds a value of its own first, so the move assignment has to replace existing contents.
    // `again` must survive this too, now in the hands of `assigned`.
    ByteStore assigned;
    assigned.keep(values[1]);
    assigned = std::move(store);
    EXPECT_TRUE(std::ranges::equal(again, values[2]));
    EXPECT_TRUE(std::ranges::equal(assigned.keep(values[3]), values[3]));
}

// Properties added in any order are kept by identifier, each once, past the room first made;
// copies are their own, and what is moved from is empty.
TEST(PropertyMap, AddsInOrderCopiesAndMoves) {
    PropertyMap map;
    // Room for two, although six distinct pids follow, so the map has to grow while entries are
    // being put in between others.
    map.reserve(2);
    // Seven insertions with 3 twice. operator[] creates a missing entry and fills in its pid,
    // which is why setting the form is enough here; the form equal to the pid later tells whether
    // each entry kept its own contents.
    for (const std::uint16_t pid : std::initializer_list<std::uint16_t>{7, 3, 9, 1, 3, 12, 5})
        map[pid].stored_form = pid;
    std::vector<std::uint16_t> pids;
    for (const AafProperty& p : map)
        pids.push_back(p.pid);
    EXPECT_EQ(pids, (std::vector<std::uint16_t>{1, 3, 5, 7, 9, 12}));
    // Changes one entry and adds another in the copy: a map that shared storage would show form 0
    // for 3, a seventh entry, or pid 2 in the original.
    PropertyMap copy = map;
    copy[3].stored_form = 0;
    copy[2];
    EXPECT_EQ(map.at(3).stored_form, 3);
    EXPECT_EQ(map.size(), 6u);
    EXPECT_EQ(map.find(2), map.end());
    const PropertyMap moved = std::move(map);
    EXPECT_TRUE(map.empty()); // NOLINT(bugprone-use-after-move): left empty, as documented
    // Checks the contents and not just the size; at() throws for an absent pid where operator[]
    // would add one.
    EXPECT_EQ(moved.at(12).stored_form, 12);
    EXPECT_THROW((void)moved.at(2), std::out_of_range);
}

// A storage belongs to one property, named in full: a name that merely contains or begins
// with another would make one child two (and a walk over nested ones exponential).
TEST_F(Navigation, ChildrenMatchTheWholePropertyName) {
    // The names are chosen to overlap: "MobAttributeList" ends the name of the first child, and
    // "Segment" appears inside both InputSegments names.
    add("/M");
    add("/M/TimelineMobAttributeList-ffcb{0}");
    add("/M/TaggedVa-uteList-ffca{0}"); // shortened by the writer to fit a compound-file name
    add("/M/InputSegments-0b02{0}");
    add("/M/InputSegments-Segment-{0}");
    add("/M/Segment-4803");
    // "TimelineMobAttributeList" ends in the name asked for, which is not enough to match.
    EXPECT_TRUE(file.children("/M", "MobAttributeList").empty());
    EXPECT_EQ(paths(file.children("/M", "TimelineMobAttributeList")),
              (std::vector<std::string>{"TimelineMobAttributeList-ffcb{0}"}));
    // Asked for by its full name, although the storage carries the shortened one.
    EXPECT_EQ(paths(file.children("/M", "TaggedValueAttributeList")),
              (std::vector<std::string>{"TaggedVa-uteList-ffca{0}"}));
    EXPECT_EQ(paths(file.children("/M", "Segment")), (std::vector<std::string>{"Segment-4803"}));
    // Joins the children of both segment properties. "InputSegments-Segment-{0}" is left out
    // because no property number follows its name.
    EXPECT_EQ(paths(file.child_segments("/M")),
              (std::vector<std::string>{"InputSegments-0b02{0}", "Segment-4803"}));
    // An unknown parent gives an empty list, not an error.
    EXPECT_TRUE(file.children("/nowhere", "Segment").empty());
}

TEST(StorageNames, NamesProperty) {
    // A match needs the full name, a hyphen and a hexadecimal number of three or four digits here,
    // with or without an index. A shortened name matches by its two ends: "Identifi" begins and
    // "ionList" ends "IdentificationList". Without a number nothing matches, not even the
    // identical name.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Slots-4403{0}", "Slots", true},
        {"Slots-c01{3}", "Slots", true},
        {"Segment-4803", "Segment", true},
        {"Segment-4803", "Segments", false},
        {"InputSegments-b02{0}", "Segment", false},
        {"InputSegments-Segment-{0}", "InputSegments", false},
        {"InputSegments-Segment-{0}", "Segment", false},
        {"Identifi-ionList-3b06{0}", "IdentificationList", true},
        {"CommentM-uteList-ffd4{1}", "CommentMarkerAttributeList", true},
        {"EssenceDescription-4701", "EssenceDescription", true},
        {"EssenceDescription", "EssenceDescription", false},
        {"Slots", "Slots", false},
    };
    for (const auto& [name, property, expected] : cases)
        EXPECT_EQ(names_property(name, property), expected) << name << " / " << property;
}

TEST_F(Navigation, ChildByPropertyName) {
    add("/M");
    add("/M/EssenceDescription-4701");
    add("/M/Slots-4403{0}");
    add("/M/Slots-4403{0}/Segment-4803");
    ASSERT_NE(file.child("/M", "EssenceDescription"), nullptr);
    EXPECT_EQ(file.child("/M", "EssenceDescription")->path, "/M/EssenceDescription-4701");
    // A beginning of the property name is not enough; the answer is null.
    EXPECT_EQ(file.child("/M", "EssenceDesc"), nullptr);
    EXPECT_EQ(file.child("/M/Slots-4403{0}", "Segment")->path, "/M/Slots-4403{0}/Segment-4803");
    // The segment lies under the slot. child() looks one level down and does not descend further.
    EXPECT_EQ(file.child("/M", "Segment"), nullptr);
}

TEST_F(Navigation, TaggedValues) {
    add("/M");
    // An attribute list element with nested tagged values gives those, not itself.
    add("/M/MobAttributeList-fff9{0}", {{pid::tagged_value_name, {'n', 0}}});
    // Added with index 1 before 0, so the expected order shows that nested values are sorted by
    // element index.
    add("/M/MobAttributeList-fff9{0}/TaggedValueAttributeList-ffca{1}");
    add("/M/MobAttributeList-fff9{0}/TaggedValueAttributeList-ffca{0}");
    // An element that is itself a tagged value.
    add("/M/MobAttributeList-fff9{1}", {{pid::tagged_value_name, {'x', 0}}});
    // Neither nested values nor a name: skipped.
    add("/M/MobAttributeList-fff9{2}");
    add("/M/Attributes-4409{0}", {{pid::tagged_value_name, {'a', 0}}});
    // Unlike an element of MobAttributeList or Attributes, a user comment counts through its
    // nested values alone, so its own name does not bring it into the result.
    add("/M/UserComments-4406{0}",
        {{pid::tagged_value_name, {'u', 0}}}); // has a name but no nested values
    add("/M/UserComments-4406{1}");
    add("/M/UserComments-4406{1}/TaggedVa-uteList-ffc8{0}");
    // Grouped by property: mob attributes, then attributes, then user comments. Within the first
    // group, element 0 is replaced by its nested values, element 1 stands for itself and element 2
    // drops out.
    EXPECT_EQ(paths(file.tagged_values("/M")),
              (std::vector<std::string>{
                  "TaggedValueAttributeList-ffca{0}", "TaggedValueAttributeList-ffca{1}",
                  "MobAttributeList-fff9{1}", "Attributes-4409{0}", "TaggedVa-uteList-ffc8{0}"}));
}

TEST_F(Navigation, HeaderAndMobs) {
    // An empty store answers with null and an empty list, so callers have to check the header
    // before using it.
    EXPECT_EQ(file.header(), nullptr);
    EXPECT_TRUE(file.mobs().empty());
    add("/Header-2");
    // Set by hand, because the fixture's add does not maintain mob_paths as loading does.
    file.mob_paths = {"/Header-2/Content-3b03/Mobs-1901{0}"}; // no object: skipped
    EXPECT_NE(file.header(), nullptr);
    EXPECT_TRUE(file.mobs().empty());
}

} // namespace
} // namespace weaver::aaf
