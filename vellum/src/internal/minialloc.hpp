// Mini sectors: the MiniFAT, its free list and the mini stream that holds them. Like the FAT,
// the MiniFAT lives in memory and its changed sectors are written whole by write_tables.
#pragma once

#include "chain.hpp"
#include "directory.hpp"

#include <optional>
#include <set>
#include <vector>

namespace vellum::internal {

class MiniSectorAllocator {
public:
    // `minifat` holds every entry of the MiniFAT's sectors (`minifat_chain`); the entries in
    // use are cut to the mini stream, checked, and give the free list.
    static Result<MiniSectorAllocator> create(Directory dir, std::vector<std::uint32_t> minifat,
                                              std::vector<std::uint32_t> minifat_chain);

    Directory& directory() { return dir_; }
    const Directory& directory() const { return dir_; }
    SectorAllocator& sectors() { return dir_.sectors(); }
    const SectorAllocator& sectors() const { return dir_.sectors(); }
    std::span<const std::uint32_t> minifat() const { return std::span(minifat_).first(len_); }
    const std::vector<std::uint32_t>& minifat_chain() const { return minifat_chain_; }
    // The regular sectors of the mini stream.
    Result<const std::vector<std::uint32_t>*> stream_chain();
    // Fills in now what reads would fill in on first use, so that reads change nothing and
    // need no lock; a file open for reading only keeps no image of its mini stream. A mini
    // stream that cannot be found fails each read, as before.
    void prepare_lock_free_reads();

    Result<std::vector<std::uint32_t>> chain_ids(std::uint32_t start,
                                                 std::size_t expected = 0) const {
        return walk_chain(minifat(), len_, start, true, expected);
    }
    template <class Visit> Result<void> visit_chain_ids(std::uint32_t start, Visit visit) const {
        return visit_chain(minifat(), len_, start, true, visit);
    }

    // What the chain functions need: mini sectors address the mini stream.
    std::uint32_t unit_size() const { return MINI_SECTOR_LEN; }
    std::optional<std::uint64_t> position(std::uint32_t id) const {
        return std::uint64_t(id) * MINI_SECTOR_LEN;
    }
    Error position_error(std::uint32_t) const { return Error::invalid_data("invalid sector id"); }
    Result<void> read_run(std::uint64_t pos, std::span<std::uint8_t> out);
    Result<void> write_run(std::uint64_t pos, std::span<const std::uint8_t> bytes);
    bool reads_as_zeros(std::uint32_t) const { return false; }
    Result<std::uint32_t> allocate();
    void link(std::uint32_t prev, std::uint32_t next) { set_minifat(prev, next); }

    // Marks the mini sectors free, then drops the free entries at the MiniFAT's end and
    // shortens the mini stream by as much.
    Result<void> free_mini_sectors(std::span<const std::uint32_t> ids);
    // Writes the MiniFAT sectors that changed.
    Result<void> write_tables();

private:
    MiniSectorAllocator(Directory dir) : dir_(std::move(dir)) {}
    void set_minifat(std::uint32_t index, std::uint32_t value);
    // Checks that the mini stream's sectors hold the bytes [pos, pos + n).
    Result<void> check_in_stream(std::uint64_t pos, std::size_t n);
    // Reads a small mini stream into memory once, unless the whole file is there already.
    void load_image();

    Directory dir_;
    std::vector<std::uint32_t> minifat_; // every entry of the MiniFAT's sectors
    std::size_t len_ = 0;                // entries in use
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> minifat_chain_;
    std::set<std::size_t> dirty_; // indexes into the MiniFAT's chain
    std::optional<std::vector<std::uint32_t>> stream_chain_;
    // The mini stream's bytes, read once when it is small: streams below the cutoff are
    // then served from memory, and writes go to both.
    std::optional<std::vector<std::uint8_t>> image_;
    bool image_tried_ = false;
};

using MiniChainIds = std::vector<std::uint32_t>;

} // namespace vellum::internal
