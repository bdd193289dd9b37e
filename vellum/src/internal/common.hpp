// Constants of the compound-file format and small helpers shared by the internal modules.
#pragma once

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

inline std::uint16_t get_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t get_u64(const std::uint8_t* p) {
    return std::uint64_t(get_u32(p)) | (std::uint64_t(get_u32(p + 4)) << 32);
}
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_u64(std::uint8_t* p, std::uint64_t v) {
    put_u32(p, static_cast<std::uint32_t>(v));
    put_u32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

inline Error wrap_invalid_data(const char* outer, const Error& inner) {
    return Error::invalid_data(fmt::format("{} ({})", outer, inner.message()));
}

} // namespace vellum::internal

