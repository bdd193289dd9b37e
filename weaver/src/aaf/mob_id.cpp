/*
 * Builds ids from raw bytes or hexadecimal text, writes them back as text and hashes them. Both
 * ways in check the length before they ask storage() for room, because it keeps the size in a
 * single byte.
 */
#include "aaf/mob_id.hpp"

#include "aaf/aaf_reader.hpp"
#include "numeric.hpp"

#include <string_view>

namespace weaver::aaf {

std::optional<MobId> MobId::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_size)
        return std::nullopt;
    MobId id;
    std::ranges::copy(bytes, id.storage(bytes.size()));
    return id;
}

std::optional<MobId> MobId::parse(std::string_view hex) {
    if (hex.size() % 2 != 0 || hex.size() / 2 > max_size)
        return std::nullopt;
    MobId id;
    std::uint8_t* out = id.storage(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]);
        const int lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // High digit first: "1f" gives 1 * 16 + 15 = 31.
        out[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return id;
}

std::string MobId::hex() const {
    return hex_string(bytes());
}

// Covers the same bytes that == compares, so equal ids hash alike.
std::size_t MobId::hash() const {
    const auto b = bytes();
    const std::string_view view(reinterpret_cast<const char*>(b.data()), b.size());
    return std::hash<std::string_view>{}(view);
}

} // namespace weaver::aaf
