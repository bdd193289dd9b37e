#include "alloc.hpp"

namespace vellum::internal {

Result<std::vector<std::uint32_t>> walk_chain(const std::vector<std::uint32_t>& table,
                                              std::uint32_t start, bool mini) {
    std::vector<std::uint32_t> ids;
    std::uint32_t id = start;
    while (id != ENDOFCHAIN) {
        ids.push_back(id);
        if (id >= table.size())
            return Error::invalid_data(
                mini ? fmt::format("Found reference to mini sector {}, but MiniFAT has only {} entries",
                                   id, table.size())
                     : fmt::format("Found reference to sector {}, but FAT has only {} entries", id,
                                   table.size()));
        const std::uint32_t next = table[id];
        if (next != ENDOFCHAIN && (next > MAXREGSECT || next >= table.size()))
            return Error::invalid_data(fmt::format("next_id ({}) is invalid", next));
        // Only a return to the first id needs testing: the table checks exclude every other
        // loop. The length bound only guards tables that were never checked.
        if (next == start || ids.size() > table.size())
            return Error::invalid_data(mini ? fmt::format("Minichain contained duplicate sector id {}", next)
                                            : fmt::format("Chain contained duplicate sector id {}", next));
        id = next;
    }
    return ids;
}

Result<SectorAllocator> SectorAllocator::create(SectorFile file,
                                                std::vector<std::uint32_t> difat_sectors,
                                                std::vector<std::uint32_t> difat,
                                                std::vector<std::uint32_t> fat) {
    SectorAllocator a(std::move(file));
    for (std::uint32_t id : difat_sectors)
        if (id < fat.size())
            fat[id] = DIFSECT;
    for (std::uint32_t id : difat)
        if (id < fat.size())
            fat[id] = FATSECT;

    std::vector<bool> pointed(fat.size(), false);
    for (std::size_t i = 0; i < fat.size(); ++i) {
        const std::uint32_t v = fat[i];
        if (v <= MAXREGSECT) {
            if (v >= fat.size())
                return Error::invalid_data(fmt::format(
                    "Malformed FAT (FAT has {} entries, but sector {} points to {})", fat.size(), i, v));
            if (pointed[v])
                return Error::invalid_data(fmt::format("Malformed FAT (sector {} pointed to twice)", v));
            pointed[v] = true;
        } else if (v == INVALID_SECT) {
            return Error::invalid_data(fmt::format("Malformed FAT (0x{:08X} is not a valid FAT entry)", v));
        }
    }
    for (std::size_t i = 0; i < fat.size(); ++i)
        if (fat[i] == FREESECT)
            a.free_.push_back(static_cast<std::uint32_t>(i));

    a.difat_sectors_ = std::move(difat_sectors);
    a.difat_ = std::move(difat);
    a.fat_ = std::move(fat);
    return a;
}

Result<std::uint32_t> SectorAllocator::next(std::uint32_t id) const {
    if (id >= fat_.size())
        return Error::invalid_data(
            fmt::format("Found reference to sector {}, but FAT has only {} entries", id, fat_.size()));
    const std::uint32_t next = fat_[id];
    if (next != ENDOFCHAIN && (next > MAXREGSECT || next >= fat_.size()))
        return Error::invalid_data(fmt::format("next_id ({}) is invalid", next));
    return next;
}

Result<void> SectorAllocator::set_fat(std::uint32_t index, std::uint32_t value) {
    const std::uint32_t per_sector = sector_size() / 4;
    const std::size_t fat_sector_index = index / per_sector;
    if (fat_sector_index >= difat_.size() || index > fat_.size())
        return Error::invalid_data(fmt::format(
            "Tried to seek to sector {}, but sector count is only {}", index, file_.sector_count()));
    std::uint8_t bytes[4];
    put_u32(bytes, value);
    VL_TRY(file_.write_in_sector(difat_[fat_sector_index], (index % per_sector) * 4, bytes));
    if (index == fat_.size())
        fat_.push_back(value);
    else
        fat_[index] = value;
    ++generation_;
    return {};
}

// Appends a FAT sector describing itself, and a DIFAT sector when the DIFAT needs one.
Result<void> SectorAllocator::add_fat_sector() {
    const std::uint32_t ss = sector_size();
    const auto f = static_cast<std::uint32_t>(fat_.size());
    VL_TRY(file_.init_sector(f, SectorFill::fat));
    const std::size_t position = difat_.size();
    difat_.push_back(f);
    VL_TRY(set_fat(f, FATSECT));

    if (position < HEADER_DIFAT_ENTRIES) {
        VL_TRY(file_.write_header_u32(HDR_DIFAT_ARRAY + 4 * static_cast<std::uint32_t>(position), f));
    } else {
        const std::size_t per_difat = ss / 4 - 1;
        const std::size_t k = position - HEADER_DIFAT_ENTRIES;
        const std::size_t difat_index = k / per_difat;
        const auto slot = static_cast<std::uint32_t>(k % per_difat);
        if (difat_index >= difat_sectors_.size()) {
            const auto d = static_cast<std::uint32_t>(fat_.size());
            VL_TRY(file_.init_sector(d, SectorFill::difat));
            VL_TRY(set_fat(d, DIFSECT));
            if (!difat_sectors_.empty()) {
                std::uint8_t bytes[4];
                put_u32(bytes, d);
                VL_TRY(file_.write_in_sector(difat_sectors_.back(), ss - 4, bytes));
            }
            difat_sectors_.push_back(d);
            VL_TRY(file_.write_header_u32(HDR_FIRST_DIFAT, difat_sectors_.front()));
            VL_TRY(file_.write_header_u32(HDR_NUM_DIFAT,
                                          static_cast<std::uint32_t>(difat_sectors_.size())));
        }
        if (difat_index >= difat_sectors_.size())
            return Error::invalid_data("DIFAT sector missing");
        std::uint8_t bytes[4];
        put_u32(bytes, f);
        VL_TRY(file_.write_in_sector(difat_sectors_[difat_index], slot * 4, bytes));
    }
    return file_.write_header_u32(HDR_NUM_FAT_SECTORS, static_cast<std::uint32_t>(difat_.size()));
}

Result<std::uint32_t> SectorAllocator::allocate_sector(SectorFill fill) {
    if (!free_.empty()) {
        const std::uint32_t id = free_.back();
        free_.pop_back();
        VL_TRY(set_fat(id, ENDOFCHAIN));
        VL_TRY(file_.init_sector(id, fill));
        return id;
    }
    if (fat_.size() % (sector_size() / 4) == 0)
        VL_TRY(add_fat_sector());
    const auto id = static_cast<std::uint32_t>(fat_.size());
    VL_TRY(set_fat(id, ENDOFCHAIN));
    VL_TRY(file_.init_sector(id, fill));
    return id;
}

Result<void> SectorAllocator::free_chain(std::uint32_t start) {
    std::uint32_t id = start;
    while (id != ENDOFCHAIN) {
        VL_ASSIGN(const std::uint32_t next, this->next(id));
        VL_TRY(set_fat(id, FREESECT));
        free_.push_back(id);
        id = next;
    }
    return {};
}

} // namespace vellum::internal
