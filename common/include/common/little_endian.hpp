// Little-endian integers in byte buffers, as every file format of the system stores them.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace common {

template <class B>
concept byte_like = sizeof(B) == 1 && (std::integral<B> || std::same_as<B, std::byte>);

// The sizeof(T) bytes at p; the caller has checked that they are there.
template <std::unsigned_integral T, byte_like B> constexpr T read_le(const B* p) {
    // Readers call this for every field of every record: one load where the compiler allows.
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        T v;
        std::memcpy(&v, p, sizeof(T));
        return v;
    }
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>(
            v | static_cast<T>(static_cast<T>(static_cast<std::uint8_t>(p[i])) << (8 * i)));
    return v;
}

template <byte_like B> constexpr std::uint16_t le16(const B* p) {
    return read_le<std::uint16_t>(p);
}
template <byte_like B> constexpr std::uint32_t le32(const B* p) {
    return read_le<std::uint32_t>(p);
}
template <byte_like B> constexpr std::uint64_t le64(const B* p) {
    return read_le<std::uint64_t>(p);
}

template <std::unsigned_integral T, byte_like B> constexpr void write_le(B* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<B>(static_cast<std::uint8_t>(v >> (8 * i)));
}

} // namespace common
