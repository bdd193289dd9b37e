// A mob's identity: the bytes of its MobID, or of a reference's SourceID. Usually a 32-byte
// UMID; any other length a file holds is kept as it is, so that ids compare as stored.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weaver::aaf {

class MobId {
public:
    static constexpr std::size_t max_size = 64;

    MobId() = default;
    MobId(const MobId& other) { std::ranges::copy(other.bytes(), storage(other.size_)); }
    MobId& operator=(const MobId& other) {
        if (this != &other)
            std::ranges::copy(other.bytes(), storage(other.size_));
        return *this;
    }
    // What is moved from is left empty.
    MobId(MobId&& other) noexcept
        : short_(other.short_), long_(std::move(other.long_)),
          size_(std::exchange(other.size_, 0)) {}
    MobId& operator=(MobId&& other) noexcept {
        short_ = other.short_;
        long_ = std::move(other.long_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    // None when the value is longer than any id a file can mean.
    static std::optional<MobId> from_bytes(std::span<const std::uint8_t> bytes);
    // From lower- or upper-case hexadecimal text of an even number of digits.
    static std::optional<MobId> parse(std::string_view hex);

    // Two lower-case hexadecimal digits per byte, nothing between them.
    std::string hex() const;
    // An empty id or one of only zero bytes references nothing.
    bool is_null() const {
        return std::ranges::all_of(bytes(), [](std::uint8_t b) { return b == 0; });
    }
    std::span<const std::uint8_t> bytes() const {
        return {long_ ? long_.get() : short_.data(), size_};
    }

    friend bool operator==(const MobId& a, const MobId& b) {
        return std::ranges::equal(a.bytes(), b.bytes());
    }
    friend std::strong_ordering operator<=>(const MobId& a, const MobId& b) {
        const auto x = a.bytes();
        const auto y = b.bytes();
        return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    }
    std::size_t hash() const;

private:
    // Ids of up to a UMID's 32 bytes lie in the id itself, longer ones on the heap: every clip,
    // mob and essence group keeps ids, and room for the longest in each would double its size.
    static constexpr std::size_t inline_size = 32;
    // Room for an id of `size` bytes, which the caller fills.
    std::uint8_t* storage(std::size_t size) {
        size_ = static_cast<std::uint8_t>(size);
        if (size <= inline_size) {
            long_.reset();
            return short_.data();
        }
        long_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        return long_.get();
    }

    std::array<std::uint8_t, inline_size> short_{};
    std::unique_ptr<std::uint8_t[]> long_;
    std::uint8_t size_ = 0;
};

// Mobs in id order, each once: kept for as long as a parse, where a tree of them would cost
// several times the memory.
using MobList = std::vector<MobId>;

} // namespace weaver::aaf

template <> struct std::hash<weaver::aaf::MobId> {
    std::size_t operator()(const weaver::aaf::MobId& id) const { return id.hash(); }
};
