// Mini sectors: the MiniFAT, its free list and the mini stream that holds them.
#pragma once

#include "chain.hpp"
#include "directory.hpp"

#include <vector>

namespace vellum::internal {

class MiniSectorAllocator {
public:
    // Cuts the MiniFAT to the mini stream, checks it and builds the free list.
    static Result<MiniSectorAllocator> create(Directory dir, std::vector<std::uint32_t> minifat,
                                              std::uint32_t first_minifat_sector);

    Directory& directory() { return dir_; }
    const Directory& directory() const { return dir_; }
    SectorAllocator& sectors() { return dir_.sectors(); }
    const std::vector<std::uint32_t>& minifat() const { return minifat_; }

    Result<std::vector<std::uint32_t>> chain_ids(std::uint32_t start) const {
        return walk_chain(minifat_, start, true);
    }
    // File offset of a byte inside a mini sector (seek_within_mini_sector).
    Result<std::uint64_t> locate(std::uint32_t mini_id, std::uint32_t within);

    Result<void> set_minifat(std::uint32_t index, std::uint32_t value);
    Result<std::uint32_t> allocate_mini_sector();
    Result<void> free_mini_chain(std::uint32_t start);

    // What the chain template needs.
    std::uint32_t unit_size() const { return MINI_SECTOR_LEN; }
    int fd() const { return dir_.sectors().fd(); }
    Result<std::uint32_t> allocate(SectorFill) { return allocate_mini_sector(); }
    Result<void> link(std::uint32_t prev, std::uint32_t next) { return set_minifat(prev, next); }
    Result<void> free_from(std::uint32_t start) { return free_mini_chain(start); }

private:
    MiniSectorAllocator(Directory dir) : dir_(std::move(dir)) {}
    Result<void> append_to_chain(std::uint32_t start, std::uint32_t id);

    Directory dir_;
    std::vector<std::uint32_t> minifat_;
    std::vector<std::uint32_t> free_;
    std::uint32_t first_minifat_sector_ = ENDOFCHAIN;

    // The mini stream's sectors, valid while the FAT generation and root start are unchanged.
    std::vector<std::uint32_t> stream_sectors_;
    std::uint64_t stream_generation_ = ~std::uint64_t{0};
    std::uint32_t stream_start_ = ENDOFCHAIN;
};

using MiniChain = BasicChain<MiniSectorAllocator>;

} // namespace vellum::internal
