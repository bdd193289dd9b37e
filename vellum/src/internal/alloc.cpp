/*
 * Keeps a compound file's sector table in memory, checks it at opening, and hands out and takes
 * back sectors. Changes to the table go through set_fat, which also notes the FAT sector they fall
 * in; write_tables later writes just the noted sectors. When the table is full, add_fat_sector
 * extends it, and the DIFAT that locates it, before a new sector is given out. Chains are followed
 * with bounds checks, so damaged links come back as errors.
 */
#include "alloc.hpp"

#include <algorithm>
#include <unordered_set>

namespace vellum::internal {

Error chain_reference_error(std::uint32_t id, std::size_t table_len, bool mini) {
    return Error::invalid_data(
        mini ? fmt::format("Found reference to mini sector {}, but MiniFAT has only {} entries", id,
                           table_len)
             : fmt::format("Found reference to sector {}, but FAT has only {} entries", id,
                           table_len));
}

Error chain_next_error(std::uint32_t next) {
    return Error::invalid_data(fmt::format("next_id ({}) is invalid", next));
}

Error chain_loop_error(std::uint32_t next, bool mini) {
    return Error::invalid_data(mini
                                   ? fmt::format("Minichain contained duplicate sector id {}", next)
                                   : fmt::format("Chain contained duplicate sector id {}", next));
}

Result<std::vector<std::uint32_t>> walk_chain(std::span<const std::uint32_t> table,
                                              std::size_t table_len, std::uint32_t start, bool mini,
                                              std::size_t expected) {
    std::vector<std::uint32_t> ids;
    // The expected count is only a hint for the reservation, capped by the table length so that an
    // exaggerated count cannot claim more memory than the table justifies.
    ids.reserve(std::min(expected, table_len));
    VL_TRY(
        visit_chain(table, table_len, start, mini, [&](std::uint32_t id) { ids.push_back(id); }));
    return ids;
}

Result<SectorAllocator> SectorAllocator::create(SectorFile file,
                                                std::vector<std::uint32_t> difat_sectors,
                                                std::vector<std::uint32_t> difat,
                                                std::vector<std::uint32_t> fat) {
    SectorAllocator a(std::move(file));
    a.trailing_end_ = a.file_.sector_count();
    // The sectors holding the tables are marked before the scans below, whatever the FAT said of
    // them. Otherwise one listed as free would enter the free list and be overwritten as data.
    for (std::uint32_t id : difat_sectors)
        if (id < fat.size())
            fat[id] = DIFSECT;
    for (std::uint32_t id : difat)
        if (id < fat.size())
            fat[id] = FATSECT;

    // Pointers may reach the sectors past the FAT's entries; those are checked in a set, so
    // that memory follows the entries the file holds.
    const std::size_t len = std::max<std::size_t>(fat.size(), a.trailing_end_);
    // Each sector may have at most one predecessor, or two chains would share it. With 128 FAT
    // entries and 130 sectors in the file, a pointer to 129 is accepted and remembered in the set,
    // a second one to 129 is refused, and one to 130 is out of range.
    std::vector<bool> pointed(fat.size(), false);
    std::unordered_set<std::uint32_t> pointed_past;
    for (std::size_t i = 0; i < fat.size(); ++i) {
        const std::uint32_t v = fat[i];
        if (v <= MAXREGSECT) {
            if (v >= len)
                return Error::invalid_data(fmt::format(
                    "Malformed FAT (FAT has {} entries, but sector {} points to {})", len, i, v));
            if (v < fat.size() ? pointed[v] : !pointed_past.insert(v).second)
                return Error::invalid_data(
                    fmt::format("Malformed FAT (sector {} pointed to twice)", v));
            if (v < fat.size())
                pointed[v] = true;
        } else if (v == INVALID_SECT) {
            return Error::invalid_data(
                fmt::format("Malformed FAT (0x{:08X} is not a valid FAT entry)", v));
        }
    }
    // The list is ascending and allocate_sector takes from its back, so the highest free sector is
    // reused first.
    for (std::size_t i = 0; i < fat.size(); ++i)
        if (fat[i] == FREESECT)
            a.free_.push_back(static_cast<std::uint32_t>(i));

    a.difat_sectors_ = std::move(difat_sectors);
    a.difat_ = std::move(difat);
    a.fat_ = std::move(fat);
    return a;
}

Result<std::uint32_t> SectorAllocator::next(std::uint32_t id) const {
    const std::size_t len = table_len();
    if (id >= len)
        return chain_reference_error(id, len, false);
    // A sector past the FAT's entries reads as free, which the next check rejects as a link. A
    // successful result is therefore ENDOFCHAIN or an id inside the table.
    const std::uint32_t next = id < fat_.size() ? fat_[id] : FREESECT;
    if (next != ENDOFCHAIN && (next > MAXREGSECT || next >= len))
        return chain_next_error(next);
    return next;
}

// The index may be at most the current length; that exact value appends one entry. With 512-byte
// sectors a FAT sector holds 128 entries, so index 300 marks FAT sector 2, a position in difat_
// and not a sector number.
void SectorAllocator::set_fat(std::uint32_t index, std::uint32_t value) {
    if (index == fat_.size())
        fat_.push_back(value);
    else
        fat_[index] = value;
    dirty_fat_.insert(index / (sector_size() / 4));
}

// The bytes of one DIFAT sector, read or made fresh on first change.
Result<std::vector<std::uint8_t>*> SectorAllocator::difat_sector_image(std::size_t index) {
    auto it = dirty_difat_.find(index);
    if (it != dirty_difat_.end())
        return &it->second;
    const std::uint32_t ss = sector_size();
    const std::uint32_t id = difat_sectors_[index];
    // A sector the file does not hold yet starts with every slot free (all bits set) and its last
    // four bytes, the link to the next DIFAT sector, ending the chain. The image stays in
    // dirty_difat_, so asking for it also schedules its writing.
    std::vector<std::uint8_t> bytes(ss, 0xFF);
    if (file_.beyond_end(id)) {
        common::write_le<std::uint32_t>(bytes.data() + ss - 4, ENDOFCHAIN);
    } else {
        VL_TRY(file_.read_in_sector(id, 0, bytes));
    }
    return &dirty_difat_.emplace(index, std::move(bytes)).first->second;
}

// Appends a FAT sector describing itself, and a DIFAT sector when the DIFAT needs one.
Result<void> SectorAllocator::add_fat_sector() {
    const std::uint32_t ss = sector_size();
    // Relies on the FAT being exactly full, so that the new sector's own entry is the first one it
    // holds. With 512-byte sectors and one full FAT sector, f is 128 and set_fat marks 128 / 128 =
    // 1, the place in difat_ just filled.
    const auto f = static_cast<std::uint32_t>(fat_.size());
    const std::size_t position = difat_.size();
    difat_.push_back(f);
    file_.note_sector_used(f);
    set_fat(f, FATSECT);

    if (position < HEADER_DIFAT_ENTRIES) {
        file_.set_header_u32(HDR_DIFAT_ARRAY + 4 * static_cast<std::uint32_t>(position), f);
        // Readers stop at the first free entry: one must follow, whatever the header held.
        if (position + 1 < HEADER_DIFAT_ENTRIES)
            file_.set_header_u32(HDR_DIFAT_ARRAY + 4 * static_cast<std::uint32_t>(position + 1),
                                 FREESECT);
    } else {
        // The last slot of a DIFAT sector is its link, leaving 127 of 128 for FAT sectors at 512
        // bytes. After the header's 109 entries, position 235 gives k = 126, the last slot of
        // DIFAT sector 0, and position 236 gives slot 0 of sector 1.
        const std::size_t per_difat = ss / 4 - 1;
        const std::size_t k = position - HEADER_DIFAT_ENTRIES;
        const std::size_t difat_index = k / per_difat;
        const auto slot = static_cast<std::uint32_t>(k % per_difat);
        if (difat_index >= difat_sectors_.size()) {
            // The DIFAT sector takes the number after f, so its entry lands in the FAT sector just
            // added, which has room.
            const auto d = static_cast<std::uint32_t>(fat_.size());
            file_.note_sector_used(d);
            set_fat(d, DIFSECT);
            // The former last DIFAT sector must link to the new one; this runs before the push,
            // while size() - 1 still names the former.
            if (!difat_sectors_.empty()) {
                VL_ASSIGN(auto* last, difat_sector_image(difat_sectors_.size() - 1));
                common::write_le<std::uint32_t>(last->data() + ss - 4, d);
            }
            difat_sectors_.push_back(d);
            file_.set_header_u32(HDR_FIRST_DIFAT, difat_sectors_.front());
            file_.set_header_u32(HDR_NUM_DIFAT, static_cast<std::uint32_t>(difat_sectors_.size()));
        }
        if (difat_index >= difat_sectors_.size())
            return Error::invalid_data("DIFAT sector missing");
        VL_ASSIGN(auto* image, difat_sector_image(difat_index));
        common::write_le<std::uint32_t>(image->data() + slot * 4, f);
    }
    file_.set_header_u32(HDR_NUM_FAT_SECTORS, static_cast<std::uint32_t>(difat_.size()));
    return {};
}

Result<std::uint32_t> SectorAllocator::allocate_sector() {
    if (!free_.empty()) {
        const std::uint32_t id = free_.back();
        free_.pop_back();
        // A sector handed out is a chain of one until the caller links it.
        set_fat(id, ENDOFCHAIN);
        return id;
    }
    // The FAT grows only when every sector it can describe is in use.
    if (fat_.size() >= difat_.size() * std::size_t(sector_size() / 4))
        VL_TRY(add_fat_sector());
    // Read after the growth above, which appends one or two entries of its own.
    const auto id = static_cast<std::uint32_t>(fat_.size());
    if (id > MAXREGSECT)
        return Error::other("The file has no sector numbers left");
    file_.note_sector_used(id);
    set_fat(id, ENDOFCHAIN);
    return id;
}

// Each id must be in use and given once, since a repeated id would later be handed out twice. The
// sectors' contents are not touched.
void SectorAllocator::free_sectors(std::span<const std::uint32_t> ids) {
    for (const std::uint32_t id : ids) {
        set_fat(id, FREESECT);
        free_.push_back(id);
    }
}

Result<void> SectorAllocator::write_tables() {
    const std::uint32_t ss = sector_size();
    const std::size_t per = ss / 4;
    std::vector<std::uint8_t> bytes(ss);
    for (const std::uint32_t k : dirty_fat_) {
        const std::uint32_t id = difat_[k];
        const std::size_t first = std::size_t(k) * per;
        // The last FAT sector may be only partly covered: with 300 entries, sector 2 covers 256 to
        // 299, and its other 84 slots keep what the file holds.
        const std::size_t end = std::min(fat_.size(), first + per);
        // Entries past the FAT's end keep what the sector holds.
        if (end - first < per && !file_.beyond_end(id)) {
            VL_TRY(file_.read_in_sector(id, 0, bytes));
        } else {
            // The buffer is shared by all rounds, so it is reset here to keep the previous
            // sector's entries out.
            std::fill(bytes.begin(), bytes.end(), 0xFF);
        }
        for (std::size_t i = first; i < end; ++i)
            common::write_le<std::uint32_t>(bytes.data() + 4 * (i - first), fat_[i]);
        VL_TRY(file_.write_sector(id, bytes));
    }
    // Reached only when every FAT sector was written; after a failure the marks remain, and
    // another call writes them again.
    dirty_fat_.clear();
    for (const auto& [index, image] : dirty_difat_)
        VL_TRY(file_.write_sector(difat_sectors_[index], image));
    dirty_difat_.clear();
    return {};
}

} // namespace vellum::internal
