#include "direntry.hpp"

#include "vellum/names.hpp"

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstring>

namespace vellum::internal {
namespace {

Error malformed_entry(const std::string& what) {
    return Error::invalid_data(fmt::format("Malformed directory entry ({})", what));
}

bool valid_utf16(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        if (c >= 0xDC00 || i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
            return false;
        ++i;
    }
    return true;
}

// Stores a value with its most significant byte first.
template <std::unsigned_integral T> void store_big_endian(std::uint8_t* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
}

// Whether a name needs a closer look: most names have neither surrogates nor a character
// names may not hold, and every entry of a file is read at opening.
struct NameMarks {
    bool surrogates = false;
    bool forbidden = false;
};

// The whole 64-byte field is looked at eight units at a time, with no branch per unit; lanes
// past the name are masked out.
NameMarks name_marks(std::span<const std::uint8_t, 64> field, std::size_t units) {
    // Signed lanes: a signed lane comparison is one instruction, and units are only compared
    // for equality, bit for bit.
    using Lanes = std::int16_t __attribute__((vector_size(16)));
    constexpr Lanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto count = static_cast<std::int16_t>(units);
    Lanes surrogates{};
    Lanes forbidden{};
#pragma GCC unroll 4
    for (std::int16_t first = 0; first < 32; first += 8) {
        Lanes x;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&x, field.data() + 2 * first, sizeof x);
        } else {
            for (int i = 0; i < 8; ++i)
                x[i] = static_cast<std::int16_t>(common::le16(field.data() + 2 * (first + i)));
        }
        const Lanes in_name = lane < static_cast<std::int16_t>(count - first);
        surrogates |=
            ((x & static_cast<std::int16_t>(0xF800)) == static_cast<std::int16_t>(0xD800)) &
            in_name;
        forbidden |= ((x == std::int16_t{'/'}) | (x == std::int16_t{'\\'}) |
                      (x == std::int16_t{':'}) | (x == std::int16_t{'!'})) &
                     in_name;
    }
    const auto any = [](Lanes m) {
        std::uint64_t halves[2];
        std::memcpy(halves, &m, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    };
    return {any(surrogates), any(forbidden)};
}

} // namespace

Result<void> DirEntry::read(std::span<const std::uint8_t, DIR_ENTRY_LEN> b, bool sectors_4096,
                            DirEntry& e, std::vector<char16_t>* pool, std::uint32_t in_place_at) {
    const std::uint16_t name_len = common::le16(&b[64]);
    if (name_len > 64)
        return malformed_entry(fmt::format("name length too large: {}", name_len));
    if (name_len % 2 != 0)
        return malformed_entry(fmt::format("odd name length: {}", name_len));
    const std::size_t units = name_len == 0 ? 0 : name_len / 2 - 1;
    e.name_len = static_cast<std::uint8_t>(units);
    const NameMarks marks = name_marks(b.first<64>(), units);
    // The name as units, looked at only when the marks ask for it.
    char16_t converted[32];
    const auto name = [&]() -> std::u16string_view {
        if constexpr (std::endian::native == std::endian::little) {
            // The file's bytes are an array of bytes, which holds units as well.
            return {reinterpret_cast<const char16_t*>(b.data()), units};
        } else {
            for (std::size_t i = 0; i < units; ++i)
                converted[i] = static_cast<char16_t>(common::le16(&b[2 * i]));
            return {converted, units};
        }
    };
    if (marks.surrogates && !valid_utf16(name()))
        return Error::invalid_data("Malformed directory entry (name not valid UTF-16)");

    const std::uint8_t type = b[66];
    if (type != 0 && type != 1 && type != 2 && type != 5)
        return malformed_entry(fmt::format("invalid object type: {}", type));
    e.type = static_cast<ObjectType>(type);
    // A root's name is not kept: it is always "Root Entry".
    if (e.type != ObjectType::root) {
        if (marks.forbidden)
            VL_TRY(validate_name(name()));
        if (pool) {
            e.name_at = static_cast<std::uint32_t>(pool->size());
            pool->resize(pool->size() + units);
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(pool->data() + e.name_at, b.data(), units * 2);
            } else {
                for (std::size_t i = 0; i < units; ++i)
                    (*pool)[e.name_at + i] = static_cast<char16_t>(common::le16(&b[2 * i]));
            }
        } else {
            e.name_at = in_place_at;
        }
    }

    const std::uint8_t color = b[67];
    if (color > 1)
        return malformed_entry(fmt::format("invalid color: {}", color));
    e.color = static_cast<Color>(color);

    e.left = common::le32(&b[68]);
    if (e.left >= INVALID_SECT && e.left <= ENDOFCHAIN)
        return malformed_entry(fmt::format("invalid left sibling: {}", e.left));
    e.right = common::le32(&b[72]);
    if (e.right >= INVALID_SECT && e.right <= ENDOFCHAIN)
        return malformed_entry(fmt::format("invalid right sibling: {}", e.right));
    e.child = common::le32(&b[76]);
    if (e.child != NOSTREAM) {
        if (e.type == ObjectType::stream)
            return malformed_entry(fmt::format("non-empty stream child: {}", e.child));
        if (e.child >= INVALID_SECT)
            return malformed_entry(fmt::format("invalid child: {}", e.child));
    }

    e.state_bits = common::le32(&b[96]);
    e.start_sector = common::le32(&b[116]);
    e.stream_len = common::le64(&b[120]);
    e.depth = unreached;
    if (e.type == ObjectType::stream) {
        e.clsid = {};
        e.creation_time = 0;
        e.modification_time = 0;
    } else {
        // The on-disk GUID keeps its first three fields little-endian; UUID order is
        // big-endian.
        store_big_endian(e.clsid.data(), common::le32(&b[80]));
        store_big_endian(e.clsid.data() + 4, common::le16(&b[84]));
        store_big_endian(e.clsid.data() + 6, common::le16(&b[86]));
        std::memcpy(e.clsid.data() + 8, &b[88], 8);
        e.creation_time = common::le64(&b[100]);
        e.modification_time = common::le64(&b[108]);
        if (e.type == ObjectType::storage) {
            e.start_sector = 0;
            e.stream_len = 0;
        }
    }
    if (!sectors_4096)
        e.stream_len &= 0xFFFFFFFFu;
    return {};
}

void DirEntry::store_position(std::span<std::uint8_t, DIR_ENTRY_LEN> raw, bool sectors_4096) const {
    common::write_le<std::uint32_t>(&raw[116], start_sector);
    if (sectors_4096)
        common::write_le<std::uint64_t>(&raw[120], stream_len);
    else
        common::write_le<std::uint32_t>(&raw[120], static_cast<std::uint32_t>(stream_len));
}

} // namespace vellum::internal
