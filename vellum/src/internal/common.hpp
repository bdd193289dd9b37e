// Constants of the compound-file format and small helpers shared by the internal modules.
// Little-endian fields are read and written with common/little_endian.hpp.
#pragma once

#include "common/little_endian.hpp"
#include "vellum/result.hpp"

#include <cstdint>
#include <cstring>
#include <span>

#include <fmt/format.h>

namespace vellum::internal {

inline constexpr std::uint32_t MAXREGSECT = 0xFFFFFFFA;
inline constexpr std::uint32_t INVALID_SECT = 0xFFFFFFFB; // reserved, never a valid entry
inline constexpr std::uint32_t DIFSECT = 0xFFFFFFFC;
inline constexpr std::uint32_t FATSECT = 0xFFFFFFFD;
inline constexpr std::uint32_t ENDOFCHAIN = 0xFFFFFFFE;
inline constexpr std::uint32_t FREESECT = 0xFFFFFFFF;
inline constexpr std::uint32_t NOSTREAM = 0xFFFFFFFF;

inline constexpr std::uint32_t HEADER_LEN = 512;
inline constexpr std::uint32_t HEADER_DIFAT_ENTRIES = 109;
inline constexpr std::uint32_t MINI_SECTOR_LEN = 64;
inline constexpr std::uint64_t MINI_STREAM_CUTOFF = 4096;
inline constexpr std::uint32_t DIR_ENTRY_LEN = 128;

// Header fields the allocators rewrite (byte offsets into the 512-byte header).
inline constexpr std::uint32_t HDR_NUM_FAT_SECTORS = 44;
inline constexpr std::uint32_t HDR_FIRST_MINIFAT = 60;
inline constexpr std::uint32_t HDR_NUM_MINIFAT = 64;
inline constexpr std::uint32_t HDR_FIRST_DIFAT = 68;
inline constexpr std::uint32_t HDR_NUM_DIFAT = 72;
inline constexpr std::uint32_t HDR_DIFAT_ARRAY = 76;

inline Error wrap_invalid_data(const char* outer, const Error& inner) {
    return Error::invalid_data(fmt::format("{} ({})", outer, inner.message()));
}

} // namespace vellum::internal
