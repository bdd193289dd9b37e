// The AAF rewrite on copies of the real files: the parser reads the new names and the moved
// start back, every stream but the changed ones keeps its bytes, an independent reader
// (olefile) opens each copy and sees the same, and the sources stay as they were.
#include "aaf/parser.hpp"
#include "aaf/rewrite.hpp"
#include "file_support.hpp"

#include "aaf/pid.hpp"
#include "fixture_files.hpp"
#include "reference_reader.hpp"

#include "common/temp_dir.hpp"
#include "vellum/compound_file.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace weaver::aaf {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Streams = std::map<std::string, Bytes>;
using vellum::testkit::fnv1a64;
using vellum::testkit::reference_listing;

// Grows a slot's properties stream past the mini-stream cut-off of 4096 bytes.
const std::string long_name = "Long " + std::string(2100, 'n');
// Non-ASCII, and a character beyond the basic plane (a surrogate pair).
const std::string wide_name = "Gérard — 台詞 \xF0\x9F\x8E\xAC";
// Used only for a file in which timecode_storages finds a start; such a copy must then read back a
// start exactly 100 frames later.
constexpr std::int64_t shift_frames = 100;

// One compound file seen two ways: raw bytes keyed by stream path, for comparing a copy with its
// source, and printed entries, for comparing it with the independent reader.
struct Listing {
    Streams streams;
    std::set<std::string> lines; // as the independent reader prints them
    std::uint32_t sector_size = 0;
};

// A file that does not open records a test failure and yields an empty listing with sector size 0,
// so the caller carries on.
Listing listing(const fs::path& path) {
    Listing out;
    auto file = vellum::CompoundFile::open_path(path);
    EXPECT_TRUE(file.ok()) << path;
    if (!file)
        return out;
    out.sector_size = file->sector_size();
    auto walk = file->walk();
    while (auto e = walk.next()) {
        // Entries that are not streams keep hash 0, and their lines must match the reference in
        // that form too.
        std::uint64_t hash = 0;
        if (e->type == vellum::ObjectType::stream) {
            Bytes bytes = file->open_stream(*e).value().read_to_end().value();
            hash = fnv1a64(bytes);
            out.streams[e->path] = std::move(bytes);
        }
        // The longest text fits: three spaces, 20 decimal digits, 16 hex digits and the terminator
        // make 40 bytes. The path is of open length, so it is appended outside the buffer.
        char buf[64];
        std::snprintf(buf, sizeof buf, " %llu %llx ",
                      static_cast<unsigned long long>(e->stream_len),
                      static_cast<unsigned long long>(hash));
        out.lines.insert(vellum::to_string(e->type) + std::string(buf) + e->path);
    }
    return out;
}

// The properties of a stream with one of them left out.
PropertyMap without(const Bytes& stream, std::uint16_t left_out) {
    auto props = parse_properties(stream);
    EXPECT_TRUE(props.ok());
    PropertyMap out;
    // A stream that does not parse gives an empty map, and two of those would compare equal; the
    // expectation above is what fails the test then.
    if (props)
        for (const AafProperty& p : *props)
            if (p.pid != left_out)
                out[p.pid] = p;
    return out;
}

// Walks both maps in step, so it relies on both iterating in the same order. The size check comes
// first because the loop tests only the end of a.
bool same(const PropertyMap& a, const PropertyMap& b) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->pid != j->pid || i->stored_form != j->stored_form ||
            !std::ranges::equal(i->data, j->data))
            return false;
    return true;
}

// A name's position in the result is the audio track index that the rename map uses. A parse
// failure gives an empty list, which shows up when the caller compares sizes or names.
std::vector<std::string> audio_names(const fs::path& path) {
    auto p = AafParser::create(path.string());
    EXPECT_TRUE(p.ok());
    if (!p || !p->parse().ok())
        return {};
    std::vector<std::string> out;
    for (const auto& t : p->tracks)
        if (!t.is_video)
            out.push_back(t.name);
    return out;
}

// No value when the file cannot be parsed or has no timing; compared with a number, that counts as
// unequal.
std::optional<std::int64_t> start_frames(const fs::path& path) {
    auto p = AafParser::create(path.string());
    if (!p || !p->parse().ok() || !p->timing)
        return std::nullopt;
    return p->timing->timecode_start_frames;
}

// The storages a rewrite of `file` may change: its sound slots and timecode components.
std::set<std::string> timecode_storages(const fs::path& file) {
    // Only timecode streams are gathered here; the test collects the renamed slots itself. The
    // "/properties" suffix makes each entry match a stream path in a Listing.
    std::set<std::string> out;
    auto f = AafFile::open_path(file);
    if (!f)
        return out;
    const AafObject* comp = find_composition_mob(*f);
    for (const AafObject* slot : f->children(comp->path, "Slots")) {
        const AafObject* seg = f->child(slot->path, "Segment");
        if (!seg || seg->data_kind() != DataKind::Timecode)
            continue;
        // The start sits either on the segment itself or on its direct components. Components are
        // searched only when the segment has none, one level deep.
        if (seg->has(pid::timecode_start))
            out.insert(std::string(seg->path) + "/properties");
        else
            for (const AafObject* c : f->children(seg->path, "Components"))
                if (c->has(pid::timecode_start))
                    out.insert(std::string(c->path) + "/properties");
    }
    return out;
}

TEST(RewriteRealFiles, RenamedAndShiftedCopiesReadBack) {
    const auto files = vellum::testkit::fixture_files();
    if (files.empty())
        GTEST_SKIP() << "no AAF fixtures in " << vellum::testkit::fixtures_dir();
    common::TempDir dir("rewrite-fixtures");
    std::vector<fs::path> copies;
    std::map<std::string, Listing> expected_of; // copy -> what its own reading gave
    std::set<std::uint32_t> sector_sizes;
    int shifted_files = 0;
    int n = 0;
    for (const auto& source : files) {
        auto slots = list_sound_slots(source);
        if (!slots || slots->empty())
            continue;
        SCOPED_TRACE(source.string());
        const Bytes source_bytes = weaver::test::read_bytes(source);
        const Listing before = listing(source);
        const std::vector<std::string> names_before = audio_names(source);
        ASSERT_EQ(names_before.size(), slots->size());

        // The long name is 2105 characters, 4210 bytes in UTF-16, so the name alone exceeds 4096.
        // A file with a single audio track gets this rename only.
        TrackRenames renames{{0, long_name}};
        if (slots->size() > 1)
            renames[1] = wide_name;
        const fs::path copy = dir / ("copy" + std::to_string(n++) + ".aaf");
        const auto tc = timecode_storages(source);
        auto done = rewrite_aaf_copy(source, copy, {renames, tc.empty() ? 0 : shift_frames, 0});
        ASSERT_TRUE(done.ok()) << done.error().error.chain();
        EXPECT_EQ(done->tc_components_shifted, tc.size());
        shifted_files += tc.empty() ? 0 : 1;

        // What the parser reads back.
        std::vector<std::string> names = names_before;
        std::set<std::string> renamed;
        // Only a slot that already has a name is expected to change; for an unnamed one the old
        // reading stands and its stream must stay identical.
        for (const auto& [index, name] : renames)
            if ((*slots)[index].name) {
                names[index] = name;
                renamed.insert((*slots)[index].path + "/properties");
            }
        EXPECT_EQ(done->tracks_renamed, renamed.size());
        EXPECT_EQ(audio_names(copy), names);
        if (!tc.empty()) {
            EXPECT_EQ(start_frames(copy), *start_frames(source) + shift_frames);
        }

        // Byte for byte, but for the one changed value of each changed stream.
        const Listing after = listing(copy);
        sector_sizes.insert(after.sector_size);
        // Equal counts, together with finding each old path below, prove that no stream was added
        // or dropped.
        ASSERT_EQ(after.streams.size(), before.streams.size());
        for (const auto& [path, bytes] : before.streams) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(after.streams.count(path));
            const Bytes& now = after.streams.at(path);
            if (renamed.count(path)) {
                EXPECT_TRUE(same(without(now, pid::mob_slot_slot_name),
                                 without(bytes, pid::mob_slot_slot_name)));
                // The comparison above sees parsed properties only, so the leading bytes are
                // checked on their own.
                EXPECT_EQ(Bytes(now.begin(), now.begin() + 4),
                          Bytes(bytes.begin(), bytes.begin() + 4));
            } else if (tc.count(path)) {
                EXPECT_TRUE(
                    same(without(now, pid::timecode_start), without(bytes, pid::timecode_start)));
                // The new start takes the same room as the old one, so the stream keeps its
                // length.
                EXPECT_EQ(now.size(), bytes.size());
            } else {
                EXPECT_EQ(now, bytes);
            }
        }
        if (renamed.count((*slots)[0].path + "/properties")) {
            EXPECT_GT(after.streams.at((*slots)[0].path + "/properties").size(), 4096u);
        }
        expected_of[copy.string()] = after;
        copies.push_back(copy);

        // Back to the old name: the stream shrinks below the cut-off to its first bytes.
        if ((*slots)[0].name) {
            // The counter is shared with the first copy, so names do not collide: copy0.aaf is
            // undone into copy1.aaf, and the next source starts at copy2.aaf.
            const fs::path back = dir / ("copy" + std::to_string(n++) + ".aaf");
            // Starts from the renamed copy, so a shifted timecode stays shifted and the second
            // track keeps its new name; hence only the first slot's stream is compared with the
            // source.
            auto undone = rename_tracks_in_aaf(copy, back, {{0, *(*slots)[0].name}});
            ASSERT_TRUE(undone.ok()) << undone.error().chain();
            const Listing restored = listing(back);
            const std::string first = (*slots)[0].path + "/properties";
            EXPECT_EQ(restored.streams.at(first), before.streams.at(first));
            expected_of[back.string()] = restored;
            copies.push_back(back);
        }
        EXPECT_EQ(weaver::test::read_bytes(source), source_bytes) << "the source changed";
    }
    // Sources without readable sound slots are skipped, so without this check a run that tested
    // nothing would pass.
    ASSERT_FALSE(copies.empty()) << "no fixture has audio tracks";
    // The copies must cover both sector sizes, and no other may occur.
    EXPECT_EQ(sector_sizes, (std::set<std::uint32_t>{512, 4096}));
    EXPECT_GT(shifted_files, 0);

    // Reads all copies in one call, while the temporary directory still exists.
    const auto reference = reference_listing(copies);
    ASSERT_EQ(reference.size(), copies.size())
        << "the independent reader (python3-olefile) did not run";
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.string());
        // Compares type, length, content hash and path of each entry as sets, so the order in
        // which either reader walks the file does not matter.
        EXPECT_EQ(reference.at(copy.string()), expected_of.at(copy.string()).lines);
    }
}

} // namespace
} // namespace weaver::aaf
