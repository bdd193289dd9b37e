/*
 * Lays a knowledge base out as one block of bytes and turns such a block back into a checked
 * CompiledKB. The writer pools the entries' strings, flattens the owner lists and places the
 * sections one after another behind a fixed header that records their offsets and counts. The
 * reader goes from the outside in: header, section table, matching counts, owner offsets,
 * automaton, owners, entries. Each step relies on bounds proved by the earlier ones, so the order
 * of the checks matters.
 */
#include "kb_format.hpp"

#include "common/utf8.hpp"
#include "kb_binary_format.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace namewright {

using namespace KBBinaryFormat;

namespace {

constexpr std::uint64_t maxU32 = std::numeric_limits<std::uint32_t>::max();
// An index below 2^30 shifted left by one stays below 2^31, so a packed owner fits a non-negative
// int32, and the reader can reject negative ones.
constexpr std::uint64_t maxEntries = std::uint64_t(1) << 30; // owner = index << 1 | canonical

// A string in the pool, which has no terminators. The offset counts from the start of the pool,
// not of the blob.
struct StringSlice {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Appends each distinct string once; later uses share its slice.
class StringPool {
public:
    // Interning "kick", "bass" and "kick" again gives {0, 4}, {4, 4} and {0, 4}. Nothing is
    // returned when the pool would outgrow 32-bit offsets.
    std::optional<StringSlice> intern(const std::string& s) {
        if (auto it = slices_.find(s); it != slices_.end())
            return it->second;
        // A length equal to maxU32 is refused as well, because that value in a length field is
        // absentString.
        if (s.size() >= maxU32 || bytes_.size() + s.size() > maxU32)
            return std::nullopt;
        // Taken before the bytes are appended, while the pool's size is still the offset of the
        // new string.
        const StringSlice slice{static_cast<std::uint32_t>(bytes_.size()),
                                static_cast<std::uint32_t>(s.size())};
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        slices_.emplace(s, slice);
        return slice;
    }
    // Must come after the last intern: the slices remain, but the bytes they refer to have been
    // moved out.
    Blob::Bytes take() { return std::move(bytes_); }

private:
    Blob::Bytes bytes_;
    std::unordered_map<std::string, StringSlice> slices_;
};

void putSlice(std::uint8_t* p, StringSlice slice) {
    writeU32(p, slice.offset);
    writeU32(p + 4, slice.length);
}

// One row of the section table: the offset is in bytes from the start of the blob, the count in
// elements, not bytes.
struct SectionEntry {
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
};

// Reads back the number that serialize writes by casting the enumerator, so the two must agree.
// The noOption byte also lands in the default case, so a caller has to test for it first.
std::optional<Option> optionFromCode(std::uint8_t code) {
    switch (code) {
    case 0:
        return Option::main;
    case 1:
        return Option::strong;
    case 2:
        return Option::info;
    case 3:
        return Option::weak;
    default:
        return std::nullopt;
    }
}

} // namespace

// Writes little-endian whatever the host's byte order; negative values keep their two's complement
// bits.
Blob::Bytes KBSerializer::int32Data(std::span<const std::int32_t> values) {
    Blob::Bytes out(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        writeU32(out.data() + i * 4, static_cast<std::uint32_t>(values[i]));
    return out;
}

// patternOwners, formCategoryCount and the automaton's patternLengths must each have one element
// per pattern, in the same order. The sizes are not compared here, but validating rejects a blob
// whose counts disagree.
Result<Blob::Bytes> KBSerializer::serialize(
    std::int64_t kbVersion, std::span<const std::uint8_t> jsonSHA256,
    const std::vector<Entry>& entries, const std::vector<std::vector<FormOwner>>& patternOwners,
    const std::vector<std::int32_t>& formCategoryCount, const FlatAutomaton& automaton) {
    if (entries.size() >= maxEntries)
        return TarvoRenameError::tooLarge("more than 2^30 entries");

    // Entries and their strings, interned in the order category, keep, instrument.
    StringPool pool;
    // Record layout: kind at byte 0, option at 1, two zero bytes, then the slices of category at
    // 4, keep at 12 and instrument at 20, which makes 28 bytes.
    Blob::Bytes records(entries.size() * entryRecordSize, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::uint8_t* r = records.data() + i * entryRecordSize;
        r[0] = static_cast<std::uint8_t>(e.kind);
        r[1] = e.option ? static_cast<std::uint8_t>(*e.option) : noOption;
        const auto category = pool.intern(e.category);
        const auto keep = pool.intern(e.keep);
        if (!category || !keep)
            return TarvoRenameError::tooLarge("string pool of 4 GiB or more");
        putSlice(r + 4, *category);
        putSlice(r + 12, *keep);
        if (e.instrument) {
            const auto instrument = pool.intern(*e.instrument);
            if (!instrument)
                return TarvoRenameError::tooLarge("string pool of 4 GiB or more");
            putSlice(r + 20, *instrument);
        } else {
            // The length field alone marks absence. An empty instrument has length 0 and so stays
            // distinct from none.
            putSlice(r + 20, StringSlice{0, absentString});
        }
    }

    // Pattern p owns the range from ownerOffsets[p] up to, but not including, ownerOffsets[p + 1].
    // Lists of 2, 0 and 1 owners give the offsets 0, 2, 2, 3.
    std::vector<std::int32_t> ownerOffsets{0};
    std::vector<std::int32_t> owners;
    for (const auto& list : patternOwners) {
        // Entry 5 is packed as 11 when the form is canonical and as 10 when it is not.
        for (const FormOwner& o : list)
            owners.push_back(
                static_cast<std::int32_t>((o.entryIndex << 1) | (o.isCanonical ? 1 : 0)));
        if (owners.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
            return TarvoRenameError::tooLarge("more than 2^31 keyword owners");
        ownerOffsets.push_back(static_cast<std::int32_t>(owners.size()));
    }

    // The position in this array is the Section value used for element sizes and table rows, so
    // the order here must match the enumeration.
    const std::array<Blob::Bytes, sectionCount> sections{
        int32Data(automaton.gotoTable),
        int32Data(automaton.failLinks),
        int32Data(automaton.outputOffsets),
        int32Data(automaton.outputData),
        int32Data(automaton.patternLengths),
        int32Data(formCategoryCount),
        int32Data(ownerOffsets),
        int32Data(owners),
        std::move(records),
        pool.take(),
    };

    std::array<SectionEntry, sectionCount> table{};
    std::uint64_t end = headerSize;
    for (std::size_t s = 0; s < sectionCount; ++s) {
        // Rounds up to a multiple of 4, which validating demands of every offset: 130 would become
        // 132, while 128 stays.
        end = (end + 3) & ~std::uint64_t(3);
        const std::uint64_t count = sections[s].size() / elementSize(static_cast<Section>(s));
        if (end > maxU32 || count > maxU32)
            return TarvoRenameError::tooLarge("compiled knowledge base of 4 GiB or more");
        table[s] = {static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(count)};
        end += sections[s].size();
    }
    if (end > maxU32)
        return TarvoRenameError::tooLarge("compiled knowledge base of 4 GiB or more");

    // The zero fill also supplies the padding and the rest of a digest shorter than 32 bytes.
    Blob::Bytes blob(static_cast<std::size_t>(end), 0);
    std::memcpy(blob.data(), magic, 4);
    writeU32(blob.data() + 4, formatVersion);
    writeU32(blob.data() + 8, static_cast<std::uint32_t>(kbVersion));
    writeU32(blob.data() + 12, static_cast<std::uint32_t>(end));
    // An empty digest may have no storage at all; memcpy must not see its null pointer.
    std::copy_n(jsonSHA256.begin(), std::min(jsonSHA256.size(), digestSize),
                blob.begin() + digestOffset);
    // Ten rows of 8 bytes from offset 48 end exactly at the 128-byte header's end, so another
    // section would need a larger header.
    for (std::size_t s = 0; s < sectionCount; ++s) {
        writeU32(blob.data() + sectionTableOffset + s * 8, table[s].offset);
        writeU32(blob.data() + sectionTableOffset + s * 8 + 4, table[s].count);
        // An empty section may have no storage to copy from; its table row is written all the
        // same, with count 0.
        if (!sections[s].empty())
            std::memcpy(blob.data() + table[s].offset, sections[s].data(), sections[s].size());
    }
    return blob;
}

std::optional<CompiledKB>
CompiledKB::validating(std::shared_ptr<const Blob> blob,
                       std::optional<std::span<const std::uint8_t>> expectedSHA256) {
    if (!blob)
        return std::nullopt;
    const std::span<const std::uint8_t> bytes = blob->bytes();
    const std::uint64_t size = bytes.size();
    const std::uint8_t* base = bytes.data();

    // Header.
    if (size < headerSize || std::memcmp(base, magic, 4) != 0 ||
        readU32(base + 4) != formatVersion || readU32(base + 12) != size)
        return std::nullopt;
    // Ties the blob to one source text. Without an expected digest the stored one is not compared.
    if (expectedSHA256) {
        if (expectedSHA256->size() != digestSize ||
            std::memcmp(expectedSHA256->data(), base + digestOffset, digestSize) != 0)
            return std::nullopt;
    }

    // Section table: aligned and inside the blob, sizes in 64 bits so nothing overflows.
    std::array<SectionEntry, sectionCount> table{};
    for (std::size_t s = 0; s < sectionCount; ++s) {
        table[s].offset = readU32(base + sectionTableOffset + s * 8);
        table[s].count = readU32(base + sectionTableOffset + s * 8 + 4);
        // In 32 bits, 2^30 elements of 4 bytes would come to 0 and pass the test below.
        const std::uint64_t bytesNeeded =
            std::uint64_t(table[s].count) * elementSize(static_cast<Section>(s));
        if (table[s].offset % 4 != 0 || std::uint64_t(table[s].offset) + bytesNeeded > size)
            return std::nullopt;
    }
    auto section = [&](Section s) { return table[static_cast<std::size_t>(s)]; };
    // Does no bounds check of its own: the index must be below the section's count, which the
    // count comparisons below establish before the first use.
    auto i32At = [&](Section s, std::uint64_t i) {
        return readI32(base + section(s).offset + i * 4);
    };

    // There must be at least one node, one goto row of 37 symbols per node, and one output offset
    // more than nodes: 10 nodes need 370 goto cells and 11 offsets.
    const std::uint64_t nodeCount = section(Section::failLinks).count;
    if (nodeCount == 0 || section(Section::gotoTable).count != nodeCount * symbolCount ||
        section(Section::outputOffsets).count != nodeCount + 1)
        return std::nullopt;
    const std::uint64_t patternCount = section(Section::patternLengths).count;
    if (section(Section::formCategoryCount).count != patternCount ||
        section(Section::ownerOffsets).count != patternCount + 1)
        return std::nullopt;

    // Owner offsets: from 0, never decreasing, ending at the owner count.
    const std::uint64_t ownerCount = section(Section::owners).count;
    if (i32At(Section::ownerOffsets, 0) != 0)
        return std::nullopt;
    // With the first offset 0 and none smaller than the one before, no offset is negative, so the
    // unsigned casts and the subtraction further down cannot wrap.
    for (std::uint64_t p = 1; p <= patternCount; ++p) {
        if (i32At(Section::ownerOffsets, p) < i32At(Section::ownerOffsets, p - 1))
            return std::nullopt;
    }
    // Together with the rising order this keeps every owner index read below inside the owners
    // section.
    if (std::int64_t(i32At(Section::ownerOffsets, patternCount)) != std::int64_t(ownerCount))
        return std::nullopt;

    std::vector<std::int32_t> patternLengths(patternCount);
    std::vector<std::int32_t> formCategoryCount(patternCount);
    for (std::uint64_t p = 0; p < patternCount; ++p) {
        patternLengths[p] = i32At(Section::patternLengths, p);
        formCategoryCount[p] = i32At(Section::formCategoryCount, p);
    }

    // The automaton checks its own tables, including that no report can reach before the
    // start of the searched text.
    AutomatonSections automatonSections;
    automatonSections.gotoOffset = section(Section::gotoTable).offset;
    automatonSections.failOffset = section(Section::failLinks).offset;
    automatonSections.outputOffsetsOffset = section(Section::outputOffsets).offset;
    automatonSections.outputDataOffset = section(Section::outputData).offset;
    // The number of output offsets is not passed on, as it has already been checked to be
    // nodeCount + 1.
    automatonSections.nodeCount = static_cast<std::uint32_t>(nodeCount);
    automatonSections.outputDataCount = section(Section::outputData).count;
    auto automaton = CompiledAutomaton::fromBlob(blob, automatonSections, patternLengths);
    if (!automaton)
        return std::nullopt;

    const std::uint64_t entryCount = section(Section::entries).count;
    std::vector<std::vector<FormOwner>> patternOwners(patternCount);
    for (std::uint64_t p = 0; p < patternCount; ++p) {
        const auto from = static_cast<std::uint64_t>(i32At(Section::ownerOffsets, p));
        const auto to = static_cast<std::uint64_t>(i32At(Section::ownerOffsets, p + 1));
        patternOwners[p].reserve(to - from);
        for (std::uint64_t j = from; j < to; ++j) {
            const std::int32_t packed = i32At(Section::owners, j);
            // The sign is tested before the shift, since a negative value stays negative when
            // shifted. The index must name an existing entry, so later lookups by it stay in
            // range.
            if (packed < 0 || std::uint64_t(packed >> 1) >= entryCount)
                return std::nullopt;
            patternOwners[p].push_back(FormOwner{packed >> 1, (packed & 1) != 0});
        }
    }

    const SectionEntry pool = section(Section::stringPool);
    // An absent marker, a slice reaching past the pool and invalid UTF-8 all give nothing.
    // Category and keep are read straight through this, so neither can be absent.
    auto readString = [&](const std::uint8_t* slice) -> std::optional<std::string> {
        const std::uint32_t offset = readU32(slice);
        const std::uint32_t length = readU32(slice + 4);
        if (length == absentString || std::uint64_t(offset) + length > pool.count)
            return std::nullopt;
        const std::string_view text(reinterpret_cast<const char*>(base + pool.offset + offset),
                                    length);
        if (!common::is_valid_utf8(text))
            return std::nullopt;
        return std::string(text);
    };

    std::vector<Entry> entries;
    entries.reserve(entryCount);
    for (std::uint64_t i = 0; i < entryCount; ++i) {
        const std::uint8_t* r = base + section(Section::entries).offset + i * entryRecordSize;
        Entry e;
        // The id is not stored: it is the record's position, the same number the packed owners
        // refer to.
        e.id = static_cast<std::int32_t>(i);
        // Checked before the cast, so that only 0, 1 and 2 become an EntryKind.
        if (r[0] > 2)
            return std::nullopt;
        e.kind = static_cast<EntryKind>(r[0]);
        if (r[1] != noOption) {
            e.option = optionFromCode(r[1]);
            if (!e.option)
                return std::nullopt;
        }
        auto category = readString(r + 4);
        auto keep = readString(r + 12);
        if (!category || !keep)
            return std::nullopt;
        e.category = std::move(*category);
        e.keep = std::move(*keep);
        // Byte 24 is the length half of the instrument's slice. Testing it first separates "no
        // instrument", which is valid, from a damaged slice, which rejects the whole blob.
        if (readU32(r + 24) != absentString) {
            auto instrument = readString(r + 20);
            if (!instrument)
                return std::nullopt;
            e.instrument = std::move(*instrument);
        }
        entries.push_back(std::move(e));
    }

    return CompiledKB{readI32(base + 8), std::move(entries), std::move(patternOwners),
                      std::move(formCategoryCount), std::move(*automaton)};
}

} // namespace namewright
