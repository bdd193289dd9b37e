// A mob's identity: the bytes of its MobID, or of a reference's SourceID. Usually a 32-byte
// UMID; any other length a file holds is kept as it is, so that ids compare as stored.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace weaver::aaf {

class MobId {
public:
    static constexpr std::size_t max_size = 64;

    MobId() = default;
    // None when the value is longer than any id a file can mean.
    static std::optional<MobId> from_bytes(std::span<const std::uint8_t> bytes);
    // From lower- or upper-case hexadecimal text of an even number of digits.
    static std::optional<MobId> parse(std::string_view hex);

    // Two lower-case hexadecimal digits per byte, nothing between them.
    std::string hex() const;
    // An empty id or one of only zero bytes references nothing.
    bool is_null() const {
        return std::all_of(bytes_.begin(), bytes_.begin() + size_,
                           [](std::uint8_t b) { return b == 0; });
    }
    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

    friend bool operator==(const MobId& a, const MobId& b) {
        return a.size_ == b.size_ &&
               std::equal(a.bytes_.begin(), a.bytes_.begin() + a.size_, b.bytes_.begin());
    }
    friend std::strong_ordering operator<=>(const MobId& a, const MobId& b) {
        return std::lexicographical_compare_three_way(a.bytes_.begin(), a.bytes_.begin() + a.size_,
                                                      b.bytes_.begin(), b.bytes_.begin() + b.size_);
    }
    std::size_t hash() const;

private:
    std::array<std::uint8_t, max_size> bytes_{};
    std::uint8_t size_ = 0;
};

// Mobs in id order, each once: kept for as long as a parse, where a tree of them would cost
// several times the memory.
using MobList = std::vector<MobId>;

} // namespace weaver::aaf

template <> struct std::hash<weaver::aaf::MobId> {
    std::size_t operator()(const weaver::aaf::MobId& id) const { return id.hash(); }
};
