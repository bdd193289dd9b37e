// One 128-byte directory entry.
#pragma once

#include "common.hpp"

#include "vellum/compound_file.hpp"

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace vellum::internal {

enum class Color : std::uint8_t { red = 0, black = 1 };

struct DirEntry {
    static constexpr std::uint32_t unreached = ~std::uint32_t{0};

    // Every field is set by read(), the only maker of entries: nothing is cleared
    // beforehand, so a table of entries made for reading into (entries come by the hundred
    // thousand) costs nothing to make.
    DirEntry() {}
    // The name's units lie from `name_at` on, in the directory's pool of names or in place in
    // the file's bytes (Directory::name): a table of small entries, with no room kept for
    // names longer than the one each has. A root's name is "Root Entry", whatever it holds.
    std::uint32_t name_at;
    std::uint8_t name_len;
    ObjectType type;
    Color color;
    std::uint32_t left;
    std::uint32_t right;
    std::uint32_t child;
    std::array<std::uint8_t, 16> clsid; // UUID byte order
    std::uint32_t state_bits;
    std::uint64_t creation_time;
    std::uint64_t modification_time;
    std::uint32_t start_sector;
    // Levels below the root (the root is 0), set by the directory's tree check for the
    // entries the root reaches; `unreached` until then, which is how the check tells an entry
    // reached twice. It fills what would be padding.
    std::uint32_t depth;
    std::uint64_t stream_len;

    // Parses and checks one entry into `e` (a directory reads thousands, in place), its name
    // added to `pool`; `sectors_4096` keeps the high half of the stream size. Without a pool
    // the name stays where `bytes` has it, which is unit `in_place_at` of the names' base
    // (on a little-endian machine only: units are read as they lie).
    static Result<void> read(std::span<const std::uint8_t, DIR_ENTRY_LEN> bytes, bool sectors_4096,
                             DirEntry& e, std::vector<char16_t>* pool,
                             std::uint32_t in_place_at = 0);
    // Puts the start sector and the stream length into the entry's stored bytes, whose other
    // fields stay as the file had them; with 512-byte sectors the high half of the length
    // field is left as it was.
    void store_position(std::span<std::uint8_t, DIR_ENTRY_LEN> bytes, bool sectors_4096) const;
};

} // namespace vellum::internal
