#include "aaf/mob_id.hpp"

#include "aaf/aaf_reader.hpp"
#include "numeric.hpp"

#include <string_view>

namespace weaver::aaf {

std::optional<MobId> MobId::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_size)
        return std::nullopt;
    MobId id;
    std::copy(bytes.begin(), bytes.end(), id.bytes_.begin());
    id.size_ = static_cast<std::uint8_t>(bytes.size());
    return id;
}

std::optional<MobId> MobId::parse(std::string_view hex) {
    if (hex.size() % 2 != 0 || hex.size() / 2 > max_size)
        return std::nullopt;
    MobId id;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]);
        const int lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        id.bytes_[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    id.size_ = static_cast<std::uint8_t>(hex.size() / 2);
    return id;
}

std::string MobId::hex() const {
    return hex_string(bytes());
}

std::size_t MobId::hash() const {
    const std::string_view view(reinterpret_cast<const char*>(bytes_.data()), size_);
    return std::hash<std::string_view>{}(view);
}

} // namespace weaver::aaf
