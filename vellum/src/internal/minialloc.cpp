#include "minialloc.hpp"

namespace vellum::internal {

Result<MiniSectorAllocator> MiniSectorAllocator::create(Directory dir,
                                                        std::vector<std::uint32_t> minifat,
                                                        std::uint32_t first_minifat_sector) {
    const std::uint64_t mini_sectors = dir.root().stream_len / MINI_SECTOR_LEN;
    if (minifat.size() > mini_sectors)
        minifat.resize(static_cast<std::size_t>(mini_sectors));

    std::vector<bool> pointed(minifat.size(), false);
    for (std::size_t i = 0; i < minifat.size(); ++i) {
        const std::uint32_t v = minifat[i];
        if (v >= INVALID_SECT)
            continue;
        if (v >= minifat.size())
            return Error::invalid_data(
                fmt::format("Malformed MiniFAT (MiniFAT has {} entries, but mini sector {} points to {})",
                            minifat.size(), i, v));
        if (pointed[v])
            return Error::invalid_data(
                fmt::format("Malformed MiniFAT (mini sector {} pointed to twice)", v));
        pointed[v] = true;
    }

    MiniSectorAllocator m(std::move(dir));
    for (std::size_t i = 0; i < minifat.size(); ++i)
        if (minifat[i] == FREESECT)
            m.free_.push_back(static_cast<std::uint32_t>(i));
    m.minifat_ = std::move(minifat);
    m.first_minifat_sector_ = first_minifat_sector;
    return m;
}

Result<std::uint64_t> MiniSectorAllocator::locate(std::uint32_t mini_id, std::uint32_t within) {
    SectorAllocator& sectors = dir_.sectors();
    const std::uint32_t root_start = dir_.root().start_sector;
    if (stream_generation_ != sectors.generation() || stream_start_ != root_start) {
        VL_ASSIGN(stream_sectors_, sectors.chain_ids(root_start));
        stream_generation_ = sectors.generation();
        stream_start_ = root_start;
    }
    const std::uint32_t per_sector = sectors.sector_size() / MINI_SECTOR_LEN;
    const std::size_t index = mini_id / per_sector;
    if (index >= stream_sectors_.size())
        return Error::invalid_data("invalid sector id");
    return sectors.file().offset_of(stream_sectors_[index],
                                    (mini_id % per_sector) * MINI_SECTOR_LEN + within);
}

Result<void> MiniSectorAllocator::set_minifat(std::uint32_t index, std::uint32_t value) {
    if (index > minifat_.size())
        return Error::invalid_data(fmt::format("MiniFAT entry {} is beyond its {} entries", index,
                                               minifat_.size()));
    VL_ASSIGN(auto chain, SectorChain::open(sectors(), first_minifat_sector_, SectorFill::fat));
    VL_TRY(chain.seek(std::uint64_t(index) * 4));
    std::uint8_t bytes[4];
    put_u32(bytes, value);
    VL_TRY(chain.write_all(bytes));
    if (index == minifat_.size())
        minifat_.push_back(value);
    else
        minifat_[index] = value;
    return {};
}

// Links a freshly taken sector after the last sector of a regular chain.
Result<void> MiniSectorAllocator::append_to_chain(std::uint32_t start, std::uint32_t id) {
    VL_ASSIGN(const auto ids, sectors().chain_ids(start));
    if (ids.empty())
        return Error::invalid_data("invalid sector id");
    return sectors().set_fat(ids.back(), id);
}

Result<std::uint32_t> MiniSectorAllocator::allocate_mini_sector() {
    while (!free_.empty()) {
        const std::uint32_t id = free_.back();
        free_.pop_back();
        if (id < minifat_.size() && minifat_[id] == FREESECT) {
            VL_TRY(set_minifat(id, ENDOFCHAIN));
            return id;
        }
    }

    SectorAllocator& sectors = this->sectors();
    SectorFile& file = sectors.file();
    const std::uint32_t per_sector = sectors.sector_size() / 4;
    if (first_minifat_sector_ == ENDOFCHAIN) {
        VL_ASSIGN(const std::uint32_t s, sectors.allocate_sector(SectorFill::fat));
        first_minifat_sector_ = s;
        VL_TRY(file.write_header_u32(HDR_FIRST_MINIFAT, s));
        VL_TRY(file.write_header_u32(HDR_NUM_MINIFAT, 1));
    } else if (minifat_.size() % per_sector == 0) {
        VL_ASSIGN(const std::uint32_t s, sectors.allocate_sector(SectorFill::fat));
        VL_TRY(append_to_chain(first_minifat_sector_, s));
        VL_ASSIGN(const auto ids, sectors.chain_ids(first_minifat_sector_));
        VL_TRY(file.write_header_u32(HDR_NUM_MINIFAT, static_cast<std::uint32_t>(ids.size())));
    }

    const auto m = static_cast<std::uint32_t>(minifat_.size());
    VL_TRY(set_minifat(m, ENDOFCHAIN));

    DirEntry& root = dir_.root();
    if (root.start_sector == ENDOFCHAIN) {
        VL_ASSIGN(const std::uint32_t s, sectors.allocate_sector(SectorFill::zero));
        root.start_sector = s;
    } else if (root.stream_len % sectors.sector_size() == 0) {
        VL_ASSIGN(const std::uint32_t s, sectors.allocate_sector(SectorFill::zero));
        VL_TRY(append_to_chain(root.start_sector, s));
    }
    root.stream_len += MINI_SECTOR_LEN;
    VL_TRY(dir_.write_entry(0));
    return m;
}

Result<void> MiniSectorAllocator::free_mini_chain(std::uint32_t start) {
    std::uint32_t id = start;
    while (id != ENDOFCHAIN) {
        if (id >= minifat_.size())
            return Error::invalid_data(fmt::format(
                "Found reference to mini sector {}, but MiniFAT has only {} entries", id, minifat_.size()));
        const std::uint32_t next = minifat_[id];
        if (next == FREESECT)
            return Error::invalid_input(fmt::format("sector {} freed twice", id));
        VL_TRY(set_minifat(id, FREESECT));
        free_.push_back(id);
        id = next;
    }

    DirEntry& root = dir_.root();
    const std::uint64_t old_len = root.stream_len;
    while (!minifat_.empty() && minifat_.back() == FREESECT) {
        minifat_.pop_back();
        root.stream_len = root.stream_len >= MINI_SECTOR_LEN ? root.stream_len - MINI_SECTOR_LEN : 0;
    }
    std::erase_if(free_, [&](std::uint32_t f) { return f >= minifat_.size(); });
    if (root.stream_len != old_len)
        VL_TRY(dir_.write_entry(0));
    return {};
}

} // namespace vellum::internal
