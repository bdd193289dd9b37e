/*
 * Compiles knowledge base JSON into its binary blob and validates blobs back into entries, an
 * automaton and pattern owners. Some tests pin the layout down to single bytes, so a change of
 * format has to be matched here. A parameterized suite compiles the same sample for each case,
 * checks that it validates, damages it and expects a refusal. The helpers find sections through
 * the blob's own table, so a mutation must read the offsets and counts it needs before it
 * overwrites them.
 */
#include "kb_format.hpp"
#include "knowledge_base.hpp"
#include "sha256.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace namewright {
namespace {

using KBBinaryFormat::Section;
using testing::digestOf;
using testing::getU32;
using testing::putU32;
using testing::sectionOf;

// Throws on failure because the fatal GoogleTest assertions cannot be used in a function that
// returns a value; the framework reports the exception as a failure of the running test. The
// digest of the JSON text goes into the blob, where validation can compare it.
Blob::Bytes compileOrDie(const std::string& json) {
    auto bytes = KnowledgeBase::compile(json, digestOf(json));
    if (!bytes)
        throw std::runtime_error(bytes.error().description());
    return std::move(bytes).value();
}

// Without a digest the expected span stays unset and the blob is judged by its structure alone.
// The span only views the by-value parameter, which lives until this function returns.
std::optional<CompiledKB> validate(const Blob::Bytes& bytes,
                                   std::optional<Sha256Digest> digest = std::nullopt) {
    std::optional<std::span<const std::uint8_t>> expected;
    if (digest)
        expected = std::span<const std::uint8_t>(*digest);
    return CompiledKB::validating(Blob::fromBytes(bytes), expected);
}

// Builds the expected file by hand and compares every byte, so the header, the section table and
// the placing of empty sections are all fixed. With no entries there is still one node, the root.
TEST(KBFormat, EmptyKnowledgeBaseIs292BytesExactly) {
    const std::string json = R"({"version": 7, "instruments": [], "generalInfo": []})";
    const Sha256Digest digest = digestOf(json);
    const Blob::Bytes blob = compileOrDie(json);

    // The header is 128 bytes: fixed fields up to 16, the 32-byte digest up to 48, then ten table
    // rows of 8 bytes.
    Blob::Bytes expected(128, 0);
    const std::uint8_t magic[] = {'T', 'R', 'K', 'B'};
    std::copy(std::begin(magic), std::end(magic), expected.begin());
    putU32(expected, 4, 1);
    putU32(expected, 8, 7);
    putU32(expected, 12, 292);
    std::copy(digest.begin(), digest.end(), expected.begin() + 16);
    // Each row is a byte offset and an element count. The root's 37 goto values take 148 bytes, so
    // the next section starts at 128 + 148 = 276; one failure link leads to 280 and two output
    // offsets to 288. Empty sections carry the offset where their data would start, and the single
    // owner offset brings the end to 292.
    const std::uint32_t table[10][2] = {{128, 37}, {276, 1}, {280, 2}, {288, 0}, {288, 0},
                                        {288, 0},  {288, 1}, {292, 0}, {292, 0}, {292, 0}};
    for (std::size_t s = 0; s < 10; ++s) {
        putU32(expected, 48 + s * 8, table[s][0]);
        putU32(expected, 48 + s * 8 + 4, table[s][1]);
    }
    expected.resize(292, 0); // every table value of an empty automaton is 0

    EXPECT_EQ(blob, expected);
    const auto parsed = validate(blob, digest);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, 7);
    EXPECT_TRUE(parsed->entries.empty());
    EXPECT_EQ(parsed->automaton.nodeCount(), 1);
    EXPECT_EQ(parsed->automaton.patternCount(), 0);
}

// Negative numbers are stored in two's complement, so -2 becomes FE FF FF FF; 0x01020304 shows the
// byte order by coming out as 4, 3, 2, 1.
TEST(KBFormat, Int32DataIsLittleEndian) {
    const std::int32_t values[] = {1, -2, 0x01020304};
    EXPECT_EQ(KBSerializer::int32Data(values),
              (Blob::Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
}

// Four entries of every kind, shared categories, forms that are found and one that is not.
const std::string sampleJson = R"({
  "version": 3,
  "instruments": [
    {"category": "drums", "instrument": "Kick", "keep": "Kick", "option": "main",
     "alternatives": ["kik", "BD"]},
    {"category": "drums", "instrument": "Snare", "keep": "Snare", "alternatives": ["sn"]},
    {"category": "Guitar", "keep": "Gtr", "option": "weak", "alternatives": ["guitar", ""]}
  ],
  "generalInfo": [
    {"category": "info", "keep": "DI", "type": "x", "alternatives": ["direct"]}
  ]
})";

// Checks the parsed view of the sample first, then the raw records behind it. Ids run on from the
// instruments into the general info, so the one info entry gets 3.
TEST(KBFormat, RoundTripsEntriesOwnersAndStrings) {
    const Blob::Bytes blob = compileOrDie(sampleJson);
    const auto parsed = validate(blob, digestOf(sampleJson));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, 3);
    // Categories come back in upper case while the other strings keep their spelling. An
    // instrument row without an "instrument" field becomes categorizable, as the "Gtr" row does.
    const std::vector<Entry> expected{
        {0, EntryKind::instrument, "DRUMS", "Kick", "Kick", Option::main},
        {1, EntryKind::instrument, "DRUMS", "Snare", "Snare", std::nullopt},
        {2, EntryKind::categorizable, "GUITAR", std::nullopt, "Gtr", Option::weak},
        {3, EntryKind::generalInfo, "INFO", std::nullopt, "DI", std::nullopt},
    };
    EXPECT_EQ(parsed->entries, expected);
    // kick kik bd snare sn gtr guitar di direct
    const std::vector<std::vector<FormOwner>> owners{{{0, true}},  {{0, false}}, {{0, false}},
                                                     {{1, true}},  {{1, false}}, {{2, true}},
                                                     {{2, false}}, {{3, true}},  {{3, false}}};
    // Patterns are numbered entry by entry, the keep form before its alternatives, and the flag is
    // true for the keep form. "kik" is pattern 1 and belongs to entry 0 with false.
    EXPECT_EQ(parsed->patternOwners, owners);
    EXPECT_EQ(parsed->formCategoryCount, std::vector<std::int32_t>(9, 1));
    // There are nine patterns and not ten because the empty alternative of the third entry
    // produces none.
    EXPECT_EQ(parsed->automaton.patternLengths(),
              (std::vector<std::int32_t>{4, 3, 2, 5, 2, 3, 6, 2, 6}));

    // Repeated strings share one slice of the pool: both DRUMS categories, Kick as keep and
    // as instrument.
    const auto records = sectionOf(blob, Section::entries).offset;
    // Records are 28 bytes apart, so this compares the category offsets of entries 0 and 1; the
    // next line compares keep and instrument offsets within entry 0.
    EXPECT_EQ(getU32(blob, records + 4), getU32(blob, records + 28 + 4));
    EXPECT_EQ(getU32(blob, records + 12), getU32(blob, records + 20));
    // Absence is marked in the length field, which leaves length 0 free to mean an empty string
    // that is present.
    EXPECT_EQ(getU32(blob, records + 2 * 28 + 24), 0xFFFFFFFFu); // no instrument
    EXPECT_EQ(blob[records + 28 + 1], 0xFF);                     // no option
}

// An empty instrument must come back as a set but empty string; comparing an unset optional with
// "" would fail.
TEST(KBFormat, EmptyStringsAreAccepted) {
    const std::string json =
        R"({"version": 1, "instruments": [{"category": "", "instrument": "", "keep": "x"}],
            "generalInfo": []})";
    const auto parsed = validate(compileOrDie(json));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->entries.at(0).category, "");
    EXPECT_EQ(parsed->entries.at(0).instrument, "");
}

// ---- damaged and forged blobs ----

struct Mutation {
    // The label is what identifies a failing case, as the mutation itself is a function and cannot
    // be printed usefully.
    const char* label;
    std::function<void(Blob::Bytes&)> apply;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Mutation.
void PrintTo(const Mutation& m, std::ostream* os) {
    *os << m.label;
}

// Byte position of an element in a section of 4-byte values. Entries are wider and need record()
// instead.
std::size_t at(const Blob::Bytes& b, Section s, std::size_t index = 0) {
    return sectionOf(b, s).offset + index * 4;
}
// Table rows start at byte 48 and hold the offset, then the count, with the section's enumerator
// as row number. Row 2 therefore has its offset at 64 and its count at 68.
std::size_t tableField(Section s, bool count) {
    return 48 + static_cast<std::size_t>(s) * 8 + (count ? 4 : 0);
}
// Start of a 28-byte entry record: kind at +0, option at +1, then offset and length pairs for the
// category at +4, the keep at +12 and the instrument at +20.
std::size_t record(const Blob::Bytes& b, std::size_t index) {
    return sectionOf(b, Section::entries).offset + index * 28;
}
// Changes only the number in the table; no data moves and the blob keeps its size, so the table
// disagrees with the contents.
void setCount(Blob::Bytes& b, Section s, std::uint32_t v) {
    putU32(b, tableField(s, true), v);
}
void setOffset(Blob::Bytes& b, Section s, std::uint32_t v) {
    putU32(b, tableField(s, false), v);
}
// The cast keeps the bit pattern, so -1 is written as four FF bytes.
void setI32(Blob::Bytes& b, Section s, std::size_t i, std::int32_t v) {
    putU32(b, at(b, s, i), static_cast<std::uint32_t>(v));
}
std::uint32_t count(const Blob::Bytes& b, Section s) {
    return sectionOf(b, s).count;
}
// Node reached from the root by one letter.
std::int32_t child(const Blob::Bytes& b, std::uint32_t node, char letter) {
    // Each node has a row of 37 values with the letters first: 'k' from the root is element 10,
    // and from node 2 it would be 2 * 37 + 10 = 84.
    return static_cast<std::int32_t>(
        getU32(b, at(b, Section::gotoTable, node * 37 + static_cast<std::uint32_t>(letter - 'a'))));
}

class RejectedBlob : public ::testing::TestWithParam<Mutation> {};

// The first validation proves the sample good, so the refusal can only come from the mutation. The
// digest covers the JSON and not the blob, so damage outside the digest field has to be caught by
// the structural checks.
TEST_P(RejectedBlob, FailsValidation) {
    Blob::Bytes blob = compileOrDie(sampleJson);
    ASSERT_TRUE(validate(blob, digestOf(sampleJson)));
    GetParam().apply(blob);
    EXPECT_FALSE(validate(blob, digestOf(sampleJson)));
}

// The two wrapping counts are chosen to look small in 32-bit arithmetic: 0x40000001 owners of 4
// bytes come to 2^32 + 4 and wrap to 4, and 0x0924924A entries of 28 bytes come to 2^32 + 24 and
// wrap to 24. Sizes must be computed in a wider type to notice them.
INSTANTIATE_TEST_SUITE_P(
    Mutations, RejectedBlob,
    ::testing::Values(
        // header
        Mutation{"one byte short", [](auto& b) { b.pop_back(); }},
        Mutation{"one byte long", [](auto& b) { b.push_back(0); }},
        Mutation{"shorter than a header", [](auto& b) { b.resize(100); }},
        Mutation{"empty", [](auto& b) { b.clear(); }},
        Mutation{"wrong magic", [](auto& b) { b[3] = 'X'; }},
        Mutation{"format version 2", [](auto& b) { putU32(b, 4, 2); }},
        Mutation{"header length below the real one",
                 [](auto& b) { putU32(b, 12, static_cast<std::uint32_t>(b.size() - 4)); }},
        Mutation{"digest of another JSON", [](auto& b) { b[20] ^= 1; }},
        // section table
        Mutation{"section offset not a multiple of 4",
                 [](auto& b) {
                     setOffset(b, Section::patternLengths,
                               sectionOf(b, Section::patternLengths).offset + 2);
                 }},
        Mutation{
            "string pool past the end",
            [](auto& b) { setCount(b, Section::stringPool, count(b, Section::stringPool) + 1); }},
        Mutation{"count whose byte size wraps 32 bits",
                 [](auto& b) { setCount(b, Section::owners, 0x40000001); }},
        Mutation{"entry count whose byte size wraps 32 bits",
                 [](auto& b) { setCount(b, Section::entries, 0x0924924A); }},
        Mutation{"no nodes", [](auto& b) { setCount(b, Section::failLinks, 0); }},
        Mutation{
            "goto table not 37 per node",
            [](auto& b) { setCount(b, Section::gotoTable, count(b, Section::gotoTable) - 1); }},
        Mutation{"output offsets not one more than nodes",
                 [](auto& b) {
                     // Each node's outputs lie between its own offset and the next one, so the
                     // list needs one closing value beyond the last node.
                     setCount(b, Section::outputOffsets, count(b, Section::outputOffsets) - 1);
                 }},
        Mutation{"category counts not one per pattern",
                 [](auto& b) {
                     setCount(b, Section::formCategoryCount,
                              count(b, Section::formCategoryCount) - 1);
                 }},
        Mutation{"owner offsets not one more than patterns",
                 [](auto& b) {
                     // Nine patterns need ten owner offsets; this leaves nine.
                     setCount(b, Section::ownerOffsets, count(b, Section::ownerOffsets) - 1);
                 }},
        // offsets lists
        Mutation{"output offsets start above 0",
                 [](auto& b) { setI32(b, Section::outputOffsets, 0, 1); }},
        Mutation{"output offsets decrease",
                 [](auto& b) { setI32(b, Section::outputOffsets, 1, -1); }},
        Mutation{"output offsets end short of the data",
                 [](auto& b) {
                     // The index equals the node count, which is the closing offset. It must equal
                     // the number of outputs, and one less would leave the last output belonging
                     // to no node.
                     setI32(b, Section::outputOffsets, count(b, Section::failLinks),
                            static_cast<std::int32_t>(count(b, Section::outputData)) - 1);
                 }},
        Mutation{"owner offsets start above 0",
                 [](auto& b) { setI32(b, Section::ownerOffsets, 0, 1); }},
        Mutation{"owner offsets decrease", [](auto& b) { setI32(b, Section::ownerOffsets, 2, 0); }},
        Mutation{"owner offsets end beyond the owners",
                 [](auto& b) {
                     // The closing offset of the nine patterns is at index 9; it becomes 10 while
                     // the sample has nine owners.
                     setI32(b, Section::ownerOffsets, count(b, Section::patternLengths),
                            static_cast<std::int32_t>(count(b, Section::owners)) + 1);
                 }},
        // table values
        Mutation{"goto target beyond the nodes",
                 [](auto& b) {
                     // No form in the sample starts with 'q', so this adds an edge to the root and
                     // breaks no existing one. The node count is the smallest index that is out of
                     // range.
                     setI32(b, Section::gotoTable, 'q' - 'a',
                            static_cast<std::int32_t>(count(b, Section::failLinks)));
                 }},
        Mutation{"negative goto target",
                 [](auto& b) { setI32(b, Section::gotoTable, 'q' - 'a', -1); }},
        Mutation{"failure link beyond the nodes",
                 [](auto& b) {
                     setI32(b, Section::failLinks, 1,
                            static_cast<std::int32_t>(count(b, Section::failLinks)));
                 }},
        Mutation{"output beyond the patterns",
                 [](auto& b) {
                     // Patterns are numbered from 0, so with nine of them the value 9 is the first
                     // that names none.
                     setI32(b, Section::outputData, 0,
                            static_cast<std::int32_t>(count(b, Section::patternLengths)));
                 }},
        Mutation{"negative pattern length",
                 [](auto& b) { setI32(b, Section::patternLengths, 8, -1); }},
        Mutation{"negative owner", [](auto& b) { setI32(b, Section::owners, 0, -2); }},
        Mutation{"owner beyond the entries",
                 [](auto& b) {
                     // An owner keeps the entry index above its lowest bit, so 4 << 1 is 8 and
                     // names entry 4, while the sample's entries end at 3.
                     setI32(b, Section::owners, 0,
                            static_cast<std::int32_t>(count(b, Section::entries) << 1));
                 }},
        // entry records
        Mutation{"kind 3", [](auto& b) { b[record(b, 1)] = 3; }},
        Mutation{"option 4", [](auto& b) { b[record(b, 1) + 1] = 4; }},
        Mutation{"category length marked absent",
                 [](auto& b) { putU32(b, record(b, 0) + 8, 0xFFFFFFFF); }},
        Mutation{"category beyond the pool",
                 [](auto& b) { putU32(b, record(b, 0) + 4, count(b, Section::stringPool)); }},
        Mutation{"keep length beyond the pool",
                 [](auto& b) { putU32(b, record(b, 3) + 16, count(b, Section::stringPool)); }},
        Mutation{"instrument beyond the pool",
                 [](auto& b) { putU32(b, record(b, 1) + 20, 0x7FFFFFF0); }},
        Mutation{"keep not UTF-8",
                 [](auto& b) {
                     // Overwrites the first byte of "Snare" in the pool, reached through the keep
                     // offset at +12 of the record. The 'n' that follows is no continuation byte,
                     // so the sequence is invalid.
                     b[sectionOf(b, Section::stringPool).offset + getU32(b, record(b, 1) + 12)] =
                         0xC3; // a lead byte followed by ASCII
                 }},
        // forged automata: reports must fit inside the text read so far, and the search
        // must always end
        Mutation{"pattern longer than the node that reports it",
                 [](auto& b) { setI32(b, Section::patternLengths, 4, 3); }}, // "sn" as 3
        Mutation{"huge pattern length",
                 [](auto& b) { setI32(b, Section::patternLengths, 0, 0x7FFFFFFF); }},
        Mutation{"reported pattern of length 0",
                 [](auto& b) { setI32(b, Section::patternLengths, 2, 0); }},
        Mutation{"failure link to itself",
                 [](auto& b) {
                     // Walks the path of "kik" to its second node. A search falls back along
                     // failure links when no edge fits, and a link to the same node would keep it
                     // there forever.
                     const auto k = child(b, 0, 'k');
                     const auto ki = child(b, static_cast<std::uint32_t>(k), 'i');
                     setI32(b, Section::failLinks, static_cast<std::size_t>(ki), ki);
                 }},
        Mutation{"failure link to a deeper node",
                 [](auto& b) {
                     // Failure links have to lead nearer to the root; this one goes from depth 1
                     // to depth 2, which could send a search round in circles.
                     const auto k = child(b, 0, 'k');
                     const auto ki = child(b, static_cast<std::uint32_t>(k), 'i');
                     setI32(b, Section::failLinks, static_cast<std::size_t>(k), ki);
                 }},
        Mutation{"two edges into one node",
                 [](auto& b) { setI32(b, Section::gotoTable, 'q' - 'a', child(b, 0, 'k')); }},
        Mutation{"edge back to an ancestor", [](auto& b) {
                     // Gives the node an edge to itself on 'q', which no sample form uses there.
                     // Such a loop lets the text grow without the node's depth growing, so the
                     // depth could no longer bound a reported pattern's length.
                     const auto k = child(b, 0, 'k');
                     setI32(b, Section::gotoTable, static_cast<std::size_t>(k) * 37 + ('q' - 'a'),
                            k);
                 }}));

// Covers no digest, the digest of another text and a digest of the wrong size.
TEST(KBFormat, DigestIsCheckedOnlyWhenExpected) {
    const Blob::Bytes blob = compileOrDie(sampleJson);
    EXPECT_TRUE(validate(blob));
    // The added space changes nothing in the JSON's meaning, but the digest is taken over the
    // text, so the blob counts as compiled from something else.
    EXPECT_FALSE(validate(blob, digestOf(sampleJson + " ")));
    // Four bytes cannot stand for a 32-byte digest, so the length alone must lead to a refusal.
    const std::uint8_t shortDigest[4] = {};
    EXPECT_FALSE(CompiledKB::validating(Blob::fromBytes(blob), std::span(shortDigest)));
}

// Entry 0 starts with both fields set, and the test replaces them with the absent markers. Its
// kind stays instrument, so validation must not require an instrument name for that kind. The
// digest still matches because the JSON is unchanged.
TEST(KBFormat, OptionAndInstrumentMayBeAbsent) {
    Blob::Bytes blob = compileOrDie(sampleJson);
    const std::size_t r = record(blob, 0);
    blob[r + 1] = 0xFF;
    // Only the length at +24 is marked; the old offset at +20 stays and must be ignored.
    putU32(blob, r + 24, 0xFFFFFFFF);
    const auto parsed = validate(blob, digestOf(sampleJson));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->entries[0].option);
    EXPECT_FALSE(parsed->entries[0].instrument);
}

} // namespace
} // namespace namewright
