// Loading whole files: small ones written by the test writer and the real AAF files.
#include "aaf/aaf_reader.hpp"
#include "aaf/class_code.hpp"
#include "aaf/pid.hpp"

#include "cfb_builder.hpp"
#include "fixture_files.hpp"

#include "vellum/compound_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace weaver::aaf {
namespace {

using Bytes = std::vector<std::uint8_t>;
using vellum::testkit::Node;

// Low byte first with a closing zero unit, so u"" is two zero bytes: a name that is present but
// empty.
Bytes utf16(std::u16string_view s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// A "properties" stream holding the given (pid, value) pairs.
Bytes props(std::initializer_list<std::pair<std::uint16_t, Bytes>> values) {
    // Four header bytes: the byte-order marker 0x4C, a zero, and the entry count with its high
    // byte fixed at zero, which limits a table to 255 entries.
    Bytes s{0x4C, 0x00, static_cast<std::uint8_t>(values.size()), 0};
    // Values are gathered apart because they follow the whole table, in the order of the entries.
    // One entry with a one-byte value makes 4 + 6 + 1 = 11 bytes.
    Bytes data;
    for (const auto& [pid, v] : values) {
        // Six bytes an entry: pid, stored form and length, each 16 bits with the low byte first. A
        // value must stay below 65536 bytes, or its length would wrap.
        for (std::uint16_t x : {pid, stored_form::data, static_cast<std::uint16_t>(v.size())}) {
            s.push_back(static_cast<std::uint8_t>(x));
            s.push_back(static_cast<std::uint8_t>(x >> 8));
        }
        data.insert(data.end(), v.begin(), v.end());
    }
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

Node object(std::u16string name, Bytes properties, std::vector<Node> more = {},
            std::array<std::uint8_t, 16> clsid = {}) {
    // The stream is what makes a storage an object for the loader; a plain Node::dir without it is
    // walked but not listed as one.
    more.push_back(Node::stream(u"properties", std::move(properties)));
    return Node::dir(std::move(name), std::move(more), clsid);
}

Result<AafFile> load(const std::vector<Node>& tree) {
    // Goes through real compound-file bytes rather than a hand-filled store, so the directory
    // walk, the class ids and the property tables are all exercised. The container is local to
    // this function: what the tests read afterwards has to come from the AafFile.
    const auto cfb = vellum::testkit::build_cfb(tree);
    vellum::testkit::MemFile mem(cfb.bytes);
    auto file = mem.open();
    if (!file)
        return Error("open", file.error());
    return AafFile::load_objects(std::move(file).value());
}

TEST(Load, ObjectsMobsChildrenAndNames) {
    // Byte 6 of a storage's class id is what class_code() returns. The header gets the code of a
    // composition mob so that the check below compares against a value set on the storage itself,
    // not one implied by its name.
    std::array<std::uint8_t, 16> header_class{};
    header_class[6] = class_code::composition_mob;
    // The mobs are given out of order and with hexadecimal indices, one with a slot beneath it and
    // an essence stream's storage beside them, to show what is sorted, what is left out and what
    // goes on a list of its own.
    const std::vector<Node> tree{
        Node::stream(u"properties", props({{pid::header_content, {1}}})),
        object(u"Header-2", props({{pid::header_content, {0}}}),
               {object(u"Content-3b03", props({}),
                       {object(u"Mobs-1901{a}", props({{pid::mob_name, utf16(u"a")}})),
                        object(u"Mobs-1901{2}", props({{pid::mob_name, utf16(u"two")}})),
                        object(u"Mobs-1901{10}", props({{pid::mob_name, utf16(u"ten")}})),
                        object(u"Mobs-1901{1a}", props({}), {object(u"Slots-4403{0}", props({}))}),
                        object(u"EssenceData-1902{0}", props({}))})},
               header_class),
        Node::dir(u"Loose", {object(u"Inner-1", props({}))}),
        Node::dir(
            u"MetaDictionary-1",
            {object(u"Properties-1{0}", props({{pid::meta_definition_name, utf16(u"Length")},
                                               {pid::property_definition_local_id, {0x02, 0x02}}})),
             object(u"Properties-1{1}", props({{pid::meta_definition_name, utf16(u"")},
                                               {pid::property_definition_local_id, {0x03, 0x02}}})),
             object(u"Properties-1{2}", props({{pid::meta_definition_name, utf16(u"Short")},
                                               {pid::property_definition_local_id, {0x04}}})),
             object(u"Properties-1{3}",
                    props({{pid::meta_definition_name, utf16(u"Again")},
                           {pid::property_definition_local_id, {0x02, 0x02}}}))}),
    };
    auto file = load(tree);
    ASSERT_TRUE(file.ok()) << file.error().chain();

    // Indices count in hexadecimal: 2, a, 10 and 1a are 2, 10, 16 and 26, so this is ascending
    // order. The slot under 1a does not get onto the list.
    EXPECT_EQ(file->mob_paths,
              (std::vector<std::string_view>{
                  "/Header-2/Content-3b03/Mobs-1901{2}", "/Header-2/Content-3b03/Mobs-1901{a}",
                  "/Header-2/Content-3b03/Mobs-1901{10}", "/Header-2/Content-3b03/Mobs-1901{1a}"}));
    // Essence data lies in the same storage as the mobs but is kept on a separate list.
    EXPECT_EQ(file->essence_data,
              (std::vector<std::string_view>{"/Header-2/Content-3b03/EssenceData-1902{0}"}));

    // The root storage is an object too, under the empty path, because it has its own "properties"
    // stream. Its class id stays zero, which shows that the header's does not leak into its
    // parent.
    const AafObject* root = file->object("");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind(), "");
    EXPECT_EQ(root->class_id, (std::array<std::uint8_t, 16>{}));
    ASSERT_NE(file->header(), nullptr);
    EXPECT_EQ(file->header()->kind(), "Header");
    EXPECT_EQ(file->header()->class_code(), class_code::composition_mob);

    // A storage without "properties" is no object, but its contents are listed under it.
    EXPECT_EQ(file->object("/Loose"), nullptr);
    // The assertion on the size guards front(), and the path shows that the storage which is no
    // object still appears in its children's paths.
    const auto loose = file->contents("/Loose");
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(loose.front()->path, "/Loose/Inner-1");
    EXPECT_TRUE(file->object("/Loose/Inner-1")->properties.empty()); // a table of no entries
    EXPECT_EQ(file->children("/Loose", "Inner").size(), 1u);

    // Counted rather than searched for, so that a header listed twice would fail as well.
    const auto top = file->contents("");
    EXPECT_EQ(std::count(top.begin(), top.end(), file->header()), 1);
    // One of the four definitions survives: {0x02, 0x02} is 0x0202, the pid of component_length.
    // The second has an empty name, the third an identifier of one byte, and the fourth repeats
    // 0x0202, where the first name stays.
    EXPECT_EQ(file->property_names,
              (std::unordered_map<std::uint16_t, std::string>{{pid::component_length, "Length"}}));
}

TEST(Load, Errors) {
    // message() is the outermost text alone; chain() appends the causes, here the system's reason,
    // after a colon.
    auto missing = AafFile::open("/nonexistent/file.aaf");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "Cannot open file: /nonexistent/file.aaf");
    EXPECT_EQ(missing.error().chain(),
              "Cannot open file: /nonexistent/file.aaf: No such file or directory");
    EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);

    // mkstemp writes the unique name over the X's, so the path has to be a writable array and not
    // a string literal.
    char path[] = "/tmp/weaver-notcfb-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Longer than the 512-byte header of a compound file, so the refusal comes from the magic
    // number and not from the file being too short. Each 'x' is 0x78, which is why the message
    // shows eight times 78.
    const std::string junk(600, 'x');
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), 600);
    ::close(fd);
    // Opened before the unlink, and unlinked before the assertions, so that a failing one does not
    // leave the file behind.
    auto junk_file = AafFile::open(path);
    ::unlink(path);
    ASSERT_FALSE(junk_file.ok());
    EXPECT_EQ(junk_file.error().message(), "Not a valid CFB/AAF file");
    EXPECT_EQ(junk_file.error().chain(), "Not a valid CFB/AAF file: Invalid CFB file (wrong magic "
                                         "number): [78, 78, 78, 78, 78, 78, 78, 78]");
    EXPECT_EQ(junk_file.error().kind(), ErrorKind::bad_input);
}

// One overwritten sector must not turn a session into an empty one: a property table that is
// cut short, overrun or of the wrong byte order fails the load and names the object.
TEST(Load, DamagedPropertyTablesAreErrorsWithTheirPath) {
    // A sound table to start from, so that the changed marker byte is its one defect; 'B' is the
    // 0x42 of the message.
    Bytes big_endian = props({{pid::mob_name, utf16(u"a")}});
    big_endian[0] = 'B';
    // "abc" takes 8 bytes with its closing zero. Two are cut off while the entry still says 8, so
    // the value runs 2 bytes past the end.
    Bytes overrun = props({{pid::mob_name, utf16(u"abc")}});
    overrun.resize(overrun.size() - 2);
    // The third case claims 2 entries, which need 4 + 2 * 6 = 16 bytes where there are 10; the
    // first does not even fill the 4-byte header.
    const std::pair<Bytes, const char*> cases[] = {
        {Bytes{0x4C, 0, 3}, "property table of 3 bytes is shorter than its header"},
        {big_endian, "property table has byte-order marker 0x42, not 0x4c"},
        {Bytes{0x4C, 0, 2, 0, 1, 2, 3, 4, 5, 6},
         "property table of 2 entries does not fit its 10 bytes"},
        {overrun, "value of property 0x4402 runs past the end of the property table"},
    };
    for (const auto& [stream, reason] : cases) {
        SCOPED_TRACE(reason);
        // The damaged table sits two levels below sound ones, so the error has to name the mob and
        // not an ancestor.
        auto file =
            load({object(u"Header-2", props({}),
                         {object(u"Content-3b03", props({}), {object(u"Mobs-1901{0}", stream)})})});
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error().kind(), ErrorKind::bad_input);
        EXPECT_EQ(file.error().chain(),
                  std::string("Damaged object /Header-2/Content-3b03/Mobs-1901{0}: ") + reason);
    }
}

// Storages nested one in another, each an object with its own class, `levels` deep below
// the root.
std::vector<Node> nested(std::size_t levels) {
    // Built from the inside out. The innermost storage is a plain one, so `levels` storages hold
    // `levels` - 1 objects. `levels` must be at least 1, since the subtraction below is unsigned.
    Node inner = Node::dir(u"Leaf", {});
    for (std::size_t i = levels - 1; i > 0; --i) {
        std::array<std::uint8_t, 16> clsid{};
        // The code equals the object's depth, counted from 1 below the root. With 256 levels the
        // largest is 255, which still fits the byte.
        clsid[6] = static_cast<std::uint8_t>(i);
        inner = object(u"Components-1001{0}", props({}), {std::move(inner)}, clsid);
    }
    return {std::move(inner)};
}

// Nesting no real file has is refused before it costs memory with every level of every path
// (a path is kept per object, never per storage walked); below the limit each object still
// gets the class of its own storage.
TEST(Load, DeepNesting) {
    // One level past the limit: 257 storages, the innermost being the leaf.
    auto deep = load(nested(max_storage_depth + 1));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind(), ErrorKind::bad_input);
    // rfind with position 0 tests for a prefix; the rest of the path is long and of no interest.
    EXPECT_EQ(deep.error().message().rfind(
                  "Damaged file: storages nest deeper than 256 levels at /Components-1001{0}/", 0),
              0u);

    // Exactly at the limit, which is still accepted.
    auto file = load(nested(max_storage_depth));
    ASSERT_TRUE(file.ok()) << file.error().chain();
    std::string path;
    // Stops one short of the limit because the last storage is the leaf, which has no "properties"
    // and so is no object. Comparing the code with the level would expose a class taken from a
    // neighbouring depth.
    for (std::size_t level = 1; level < max_storage_depth; ++level) {
        path += "/Components-1001{0}";
        const AafObject* o = file->object(path);
        ASSERT_NE(o, nullptr) << level;
        EXPECT_EQ(o->class_code(), level) << level;
    }
}

// A missing name and an empty one both come out as "", so a comparison with a non-empty name fails
// in either case.
std::string name_of(const AafObject& o, std::uint16_t pid) {
    const AafProperty* p = o.property(pid);
    return p ? utf16_to_string(p->data) : "";
}

// Facts read with an independent reader (olefile and a few lines of Python) once, by hand.
TEST(RealFiles, FactsMatchAnIndependentReader) {
    if (vellum::testkit::fixture_files().empty())
        GTEST_SKIP() << "no AAF fixtures in " << vellum::testkit::fixtures_dir();
    // A null first_mob_name marks a file without mobs, for which the slot fields are not looked
    // at.
    struct Fact {
        const char* file;
        std::size_t mobs;
        const char* first_mob_name;
        double first_slot_rate;
        std::uint32_t first_slot_id;
        const char* product;
    };
    // Exact rates are written as fractions, 30000 / 1001 being about 29.97, because a rounded
    // literal would fail EXPECT_DOUBLE_EQ.
    const Fact facts[] = {
        {"LibAAF/test/aaf/PT_Fades.aaf", 100, "Pro Tools:PT_Fades.ptx", 30.0, 3, "ProTools"},
        {"otio-aaf-adapter/tests/sample_data/simple.aaf", 26, "OTIO TEST 1.Exported.01", 24.0, 10,
         "Avid Media Composer 8.6.3.43955"},
        {"LibAAF/test/aaf/MC_TC_29.97_DF.aaf", 4, "1000hz-18dbs16b44.1k.wav", 30000.0 / 1001.0, 1,
         "Avid Media Composer 23.12"},
        {"pyaaf2/tests/test_files/empty.aaf", 0, nullptr, 0, 0, "PyAAF"},
    };
    for (const auto& f : facts) {
        SCOPED_TRACE(f.file);
        auto file = AafFile::open_path(vellum::testkit::fixture(f.file));
        ASSERT_TRUE(file.ok()) << file.error().chain();
        const auto mobs = file->mobs();
        ASSERT_EQ(mobs.size(), f.mobs);
        // Also guards mobs.front(), which would be undefined on the empty list of the last file.
        if (f.first_mob_name) {
            EXPECT_EQ(name_of(*mobs.front(), pid::mob_name), f.first_mob_name);
            const auto slots = file->children(mobs.front()->path, "Slots");
            ASSERT_FALSE(slots.empty());
            EXPECT_DOUBLE_EQ(*slots.front()->rational(pid::timeline_mob_slot_edit_rate),
                             f.first_slot_rate);
            EXPECT_EQ(slots.front()->uint(pid::mob_slot_slot_id), f.first_slot_id);
        }
        // object() takes a full path as stored, so the shortened storage name is spelled out here;
        // children() would match it by the property's full name.
        const AafObject* ident = file->object("/Header-2/Identifi-ionList-3b06{0}");
        ASSERT_NE(ident, nullptr);
        EXPECT_EQ(name_of(*ident, pid::identification_product_name), f.product);
    }
}

TEST(RealFiles, EveryFileLoads) {
    const auto files = vellum::testkit::fixture_files();
    if (files.empty())
        GTEST_SKIP() << "no AAF fixtures in " << vellum::testkit::fixtures_dir();
    for (const auto& path : files) {
        // The assertion after this ends the test at the first file that does not load, since the
        // checks below dereference the result.
        auto file = AafFile::open_path(path);
        ASSERT_TRUE(file.ok()) << path << ": " << file.error().chain();
        EXPECT_NE(file->header(), nullptr) << path;
        // Navigation reaches every mob's slots and segments without failing.
        for (const AafObject* mob : file->mobs())
            for (const AafObject* slot : file->children(mob->path, "Slots"))
                (void)file->child_segments(slot->path);
    }
}

} // namespace
} // namespace weaver::aaf
