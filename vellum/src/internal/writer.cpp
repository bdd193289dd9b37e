/*
 * Puts an operation's table changes on disk in a fixed order, and checks that no two chains
 * overlap before a file is written to. A commit extends the file and writes the tables, and only
 * when chains were given up does it free them and write the tables a second time. The overlap
 * check claims one chain after another in an array with a slot per sector, so the first id claimed
 * twice is reported with the names of both owners.
 */
#include "writer.hpp"

#include "vellum/names.hpp"

namespace vellum::internal {
namespace {

Result<void> write_changed_tables(MiniSectorAllocator& alloc) {
    VL_TRY(alloc.sectors().write_tables());
    VL_TRY(alloc.write_tables());
    VL_TRY(alloc.sectors().file().write_header());
    return alloc.directory().write_changed();
}

// Who uses a sector or a mini sector, for the message about sharing.
constexpr std::uint32_t unowned = 0xFFFFFFFF;
// Values from 0xFFFFFFF0 up stand for the file's own structures, lower ones for directory entry
// ids. The two cannot meet, as read_directory refuses a directory with anywhere near that many
// entries.
constexpr std::uint32_t owner_fat = 0xFFFFFFF0;
constexpr std::uint32_t owner_difat = 0xFFFFFFF1;
constexpr std::uint32_t owner_directory = 0xFFFFFFF2;
constexpr std::uint32_t owner_minifat = 0xFFFFFFF3;
constexpr std::uint32_t owner_ministream = 0xFFFFFFF4;

std::string owner_name(const Directory& dir, std::uint32_t owner) {
    switch (owner) {
    case owner_fat:
        return "the FAT";
    case owner_difat:
        return "the DIFAT";
    case owner_directory:
        return "the directory";
    case owner_minifat:
        return "the MiniFAT";
    case owner_ministream:
        return "the mini stream";
    default:
        return fmt::format("stream {}", quoted_name(dir.name(dir.entry(owner))));
    }
}

class Owners {
public:
    Owners(const Directory& dir, std::size_t size, const char* unit)
        : dir_(dir), owner_(size, unowned), unit_(unit) {}

    // Stops at the first id that already has an owner, even the same one: a chain that visits
    // sector 7 twice fails like two chains that share it.
    Result<void> claim(std::span<const std::uint32_t> ids, std::uint32_t owner) {
        for (const std::uint32_t id : ids) {
            if (id >= owner_.size())
                continue; // not a sector of the table: the walks report those
            if (owner_[id] != unowned)
                return Error::invalid_data(
                    fmt::format("Cannot write to this file: {} and {} share {} {}",
                                owner_name(dir_, owner_[id]), owner_name(dir_, owner), unit_, id));
            owner_[id] = owner;
        }
        return {};
    }

private:
    const Directory& dir_;
    std::vector<std::uint32_t> owner_;
    const char* unit_;
};

} // namespace

Result<void> commit(MiniSectorAllocator& alloc, const PendingFrees& frees) {
    VL_TRY(alloc.sectors().file().extend_over_sectors());
    VL_TRY(write_changed_tables(alloc));
    if (frees.sectors.empty() && frees.mini_sectors.empty())
        return {};
    // The directory on disk no longer refers to these chains. If the process stops before the
    // second pass, they stay marked as used, which costs space but no stream data.
    alloc.sectors().free_sectors(frees.sectors);
    VL_TRY(alloc.free_mini_sectors(frees.mini_sectors));
    return write_changed_tables(alloc);
}

Result<void> check_chains_unshared(MiniSectorAllocator& alloc) {
    SectorAllocator& sectors = alloc.sectors();
    const Directory& dir = alloc.directory();
    Owners regular(dir, sectors.fat().size(), "sector");
    VL_TRY(regular.claim(sectors.difat(), owner_fat));
    VL_TRY(regular.claim(sectors.difat_sectors(), owner_difat));
    VL_TRY(regular.claim(dir.chain(), owner_directory));
    VL_TRY(regular.claim(alloc.minifat_chain(), owner_minifat));
    VL_ASSIGN(const auto* stream, alloc.stream_chain());
    VL_TRY(regular.claim(*stream, owner_ministream));

    Owners mini(dir, alloc.minifat().size(), "mini sector");
    for (std::uint32_t id = 1; id < dir.size(); ++id) {
        const DirEntry& e = dir.entry(id);
        if (e.type != ObjectType::stream || e.stream_len == 0 || e.start_sector == ENDOFCHAIN)
            continue;
        // The length decides which table the start sector indexes: 5 is a regular sector for a
        // long stream and a mini sector for a short one, hence the two separate owner arrays.
        if (e.stream_len >= MINI_STREAM_CUTOFF) {
            VL_ASSIGN(const auto ids, sectors.chain_ids(e.start_sector));
            VL_TRY(regular.claim(ids, id));
        } else {
            VL_ASSIGN(const auto ids, alloc.chain_ids(e.start_sector));
            VL_TRY(mini.claim(ids, id));
        }
    }
    return {};
}

} // namespace vellum::internal
