// Regular sectors: the DIFAT, the FAT, the free list and the growth of the FAT. The tables
// live in memory; changed FAT and DIFAT sectors are written whole by write_tables.
#pragma once

#include "sector_file.hpp"

#include <map>
#include <set>
#include <vector>

namespace vellum::internal {

// The defects a chain can show, reported alike wherever chains are followed.
Error chain_reference_error(std::uint32_t id, std::size_t table_len, bool mini);
Error chain_next_error(std::uint32_t next);
Error chain_loop_error(std::uint32_t next, bool mini);

// Follows a chain through an allocation table (the FAT, or the MiniFAT when `mini`), calling
// visit(id) for each of its ids in order. Ids from the table's end up to `table_len` are free
// entries that the table does not hold.
template <class Visit>
Result<void> visit_chain(std::span<const std::uint32_t> table, std::size_t table_len,
                         std::uint32_t start, bool mini, Visit visit) {
    std::size_t count = 0;
    for (std::uint32_t id = start; id != ENDOFCHAIN;) {
        if (id >= table_len)
            return chain_reference_error(id, table_len, mini);
        visit(id);
        ++count;
        const std::uint32_t next = id < table.size() ? table[id] : FREESECT;
        if (next != ENDOFCHAIN && (next > MAXREGSECT || next >= table_len))
            return chain_next_error(next);
        // Only a return to the first id needs testing: the table checks exclude every other
        // loop. The length bound only guards tables that were never checked.
        if (next == start || count > table.size())
            return chain_loop_error(next, mini);
        id = next;
    }
    return {};
}

// The ids of a chain, as visit_chain finds them. `expected` is the length the caller
// expects, room for which is taken at once (never more than the table could hold).
Result<std::vector<std::uint32_t>> walk_chain(std::span<const std::uint32_t> table,
                                              std::size_t table_len, std::uint32_t start, bool mini,
                                              std::size_t expected = 0);

class SectorAllocator {
public:
    // Checks the FAT and builds the free list. `fat` holds the entries the FAT sectors give
    // for sectors of the file; sectors past them count as free but are taken only as the FAT
    // grows over them.
    static Result<SectorAllocator> create(SectorFile file, std::vector<std::uint32_t> difat_sectors,
                                          std::vector<std::uint32_t> difat,
                                          std::vector<std::uint32_t> fat);

    SectorFile& file() { return file_; }
    const SectorFile& file() const { return file_; }
    std::uint32_t sector_size() const { return file_.sector_size(); }
    const std::vector<std::uint32_t>& fat() const { return fat_; }
    const std::vector<std::uint32_t>& difat() const { return difat_; }
    const std::vector<std::uint32_t>& difat_sectors() const { return difat_sectors_; }

    // The FAT entry of a sector, checked like one step of a chain.
    Result<std::uint32_t> next(std::uint32_t id) const;
    Result<std::vector<std::uint32_t>> chain_ids(std::uint32_t start,
                                                 std::size_t expected = 0) const {
        return walk_chain(fat_, table_len(), start, false, expected);
    }
    template <class Visit> Result<void> visit_chain_ids(std::uint32_t start, Visit visit) const {
        return visit_chain(fat_, table_len(), start, false, visit);
    }

    void set_fat(std::uint32_t index, std::uint32_t value);
    // A sector whose FAT entry is ENDOFCHAIN; its bytes are whatever the sector held.
    Result<std::uint32_t> allocate_sector();
    // Marks the sectors free and pushes them on the free list in this order.
    void free_sectors(std::span<const std::uint32_t> ids);
    // Writes the FAT and DIFAT sectors that changed.
    Result<void> write_tables();

    // What the chain functions need: sectors address the file directly.
    std::uint32_t unit_size() const { return sector_size(); }
    // Where a unit starts, or nothing for one past the file's sectors (position_error says
    // why): a plain value, as chains ask once per unit.
    std::optional<std::uint64_t> position(std::uint32_t id) const {
        if (id >= file_.sector_count())
            return std::nullopt;
        return (std::uint64_t(id) + 1) * file_.sector_size();
    }
    Error position_error(std::uint32_t id) const { return file_.offset_of(id, 0).error(); }
    Result<void> read_run(std::uint64_t pos, std::span<std::uint8_t> out) {
        return file_.read_at(pos, out);
    }
    Result<void> write_run(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
        return file_.write_at(pos, bytes);
    }
    bool reads_as_zeros(std::uint32_t id) const { return file_.beyond_end(id); }
    Result<std::uint32_t> allocate() { return allocate_sector(); }
    void link(std::uint32_t prev, std::uint32_t next) { set_fat(prev, next); }

private:
    SectorAllocator(SectorFile file) : file_(std::move(file)) {}
    std::size_t table_len() const { return std::max<std::size_t>(fat_.size(), trailing_end_); }
    Result<void> add_fat_sector();
    Result<std::vector<std::uint8_t>*> difat_sector_image(std::size_t index);

    SectorFile file_;
    std::vector<std::uint32_t> difat_sectors_;
    std::vector<std::uint32_t> difat_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> free_;
    std::uint32_t trailing_end_ = 0;                               // sectors counted at opening
    std::set<std::uint32_t> dirty_fat_;                            // indexes into the DIFAT
    std::map<std::size_t, std::vector<std::uint8_t>> dirty_difat_; // DIFAT chain index -> bytes
};

} // namespace vellum::internal
