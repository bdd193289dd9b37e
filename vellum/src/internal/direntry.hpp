// One 128-byte directory entry.
#pragma once

#include "common.hpp"

#include "vellum/compound_file.hpp"

#include <array>
#include <span>
#include <string_view>

namespace vellum::internal {

enum class Color : std::uint8_t { red = 0, black = 1 };

struct DirEntry {
    // A checked name has at most 31 code units: it is kept in place, with no allocation.
    static constexpr std::size_t max_name_units = 31;
    // Every field is set by read(), the only maker of entries, and units past name_len are
    // never read: nothing is cleared beforehand, so a table of entries made for reading
    // into (entries come by the hundred thousand) costs nothing to make.
    DirEntry() {}
    std::array<char16_t, max_name_units> name_units;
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
    std::uint64_t stream_len;

    std::u16string_view name() const { return {name_units.data(), name_len}; }

    // Parses and checks one entry into `e` (a directory reads thousands, in place);
    // `sectors_4096` keeps the high half of the stream size.
    static Result<void> read(std::span<const std::uint8_t, DIR_ENTRY_LEN> bytes, bool sectors_4096,
                             DirEntry& e);
    // Puts the start sector and the stream length into the entry's stored bytes, whose other
    // fields stay as the file had them; with 512-byte sectors the high half of the length
    // field is left as it was.
    void store_position(std::span<std::uint8_t, DIR_ENTRY_LEN> bytes, bool sectors_4096) const;
};

} // namespace vellum::internal
