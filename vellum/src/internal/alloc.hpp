// Regular sectors: the DIFAT, the FAT, the free list and the growth of the FAT.
#pragma once

#include "sector_file.hpp"

#include <vector>

namespace vellum::internal {

// Follows a chain through an allocation table (the FAT, or the MiniFAT when `mini`).
Result<std::vector<std::uint32_t>> walk_chain(const std::vector<std::uint32_t>& table,
                                              std::uint32_t start, bool mini);

class SectorAllocator {
public:
    // Checks the FAT and builds the free list.
    static Result<SectorAllocator> create(SectorFile file, std::vector<std::uint32_t> difat_sectors,
                                          std::vector<std::uint32_t> difat,
                                          std::vector<std::uint32_t> fat);

    SectorFile& file() { return file_; }
    const SectorFile& file() const { return file_; }
    std::uint32_t sector_size() const { return file_.sector_size(); }
    const std::vector<std::uint32_t>& fat() const { return fat_; }
    const std::vector<std::uint32_t>& difat() const { return difat_; }
    // Changes whenever a FAT entry changes, so that cached chains can tell they are stale.
    std::uint64_t generation() const { return generation_; }

    // The FAT entry of a sector, checked like one step of a chain.
    Result<std::uint32_t> next(std::uint32_t id) const;
    Result<std::vector<std::uint32_t>> chain_ids(std::uint32_t start) const {
        return walk_chain(fat_, start, false);
    }

    Result<void> set_fat(std::uint32_t index, std::uint32_t value);
    Result<std::uint32_t> allocate_sector(SectorFill fill);
    Result<void> free_chain(std::uint32_t start);

    // What the chain template needs.
    std::uint32_t unit_size() const { return sector_size(); }
    int fd() const { return file_.fd(); }
    Result<std::uint64_t> locate(std::uint32_t id, std::uint32_t within) {
        return file_.offset_of(id, within);
    }
    Result<std::uint32_t> allocate(SectorFill fill) { return allocate_sector(fill); }
    Result<void> link(std::uint32_t prev, std::uint32_t next) { return set_fat(prev, next); }
    Result<void> free_from(std::uint32_t start) { return free_chain(start); }

private:
    SectorAllocator(SectorFile file) : file_(std::move(file)) {}
    Result<void> add_fat_sector();

    SectorFile file_;
    std::vector<std::uint32_t> difat_sectors_;
    std::vector<std::uint32_t> difat_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> free_;
    std::uint64_t generation_ = 0;
};

} // namespace vellum::internal
