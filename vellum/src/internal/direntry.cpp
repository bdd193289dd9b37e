#include "direntry.hpp"

#include "vellum/names.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vellum::internal {
namespace {

Error malformed(const std::string& what) {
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

// 16-bit lanes of a 64-bit word: four name units at a time, with no branch per unit.
constexpr std::uint64_t lanes(std::uint16_t v) {
    return v * 0x0001'0001'0001'0001ull;
}
// Nonzero when a lane is zero. A borrow may also mark lanes above a zero one, which are
// units after it: ignoring lanes past the name never hides a match within it.
constexpr std::uint64_t zero_lanes(std::uint64_t x) {
    return (x - lanes(1)) & ~x & lanes(0x8000);
}

// Whether a name needs a closer look: most names have neither surrogates nor a character
// names may not hold, and every entry of a file is read at opening.
struct NameMarks {
    bool surrogates = false;
    bool forbidden = false;
};

NameMarks name_marks(std::span<const std::uint8_t, 64> field, std::size_t units) {
    std::uint64_t surrogates = 0;
    std::uint64_t forbidden = 0;
    for (std::size_t first = 0; first < units; first += 4) {
        const std::uint64_t x = common::le64(field.data() + 2 * first);
        const std::uint64_t in_name = units - first >= 4
                                          ? ~std::uint64_t{0}
                                          : (std::uint64_t{1} << (16 * (units - first))) - 1;
        surrogates |= zero_lanes((x & lanes(0xF800)) ^ lanes(0xD800)) & in_name;
        forbidden |= (zero_lanes(x ^ lanes(u'/')) | zero_lanes(x ^ lanes(u'\\')) |
                      zero_lanes(x ^ lanes(u':')) | zero_lanes(x ^ lanes(u'!'))) &
                     in_name;
    }
    return {surrogates != 0, forbidden != 0};
}

} // namespace

Result<void> DirEntry::read(std::span<const std::uint8_t, DIR_ENTRY_LEN> b, bool sectors_4096,
                            DirEntry& e, std::vector<char16_t>& names) {
    const std::uint16_t name_len = common::le16(&b[64]);
    if (name_len > 64)
        return malformed(fmt::format("name length too large: {}", name_len));
    if (name_len % 2 != 0)
        return malformed(fmt::format("odd name length: {}", name_len));
    const std::size_t units = name_len == 0 ? 0 : name_len / 2 - 1;
    const std::size_t at = names.size();
    names.resize(at + units);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(names.data() + at, b.data(), units * 2);
    } else {
        for (std::size_t i = 0; i < units; ++i)
            names[at + i] = static_cast<char16_t>(common::le16(&b[2 * i]));
    }
    e.name_at = static_cast<std::uint32_t>(at);
    e.name_len = static_cast<std::uint8_t>(units);
    const std::u16string_view name(names.data() + at, units);
    const NameMarks marks = name_marks(b.first<64>(), units);
    if (marks.surrogates && !valid_utf16(name))
        return Error::invalid_data("Malformed directory entry (name not valid UTF-16)");

    const std::uint8_t type = b[66];
    if (type != 0 && type != 1 && type != 2 && type != 5)
        return malformed(fmt::format("invalid object type: {}", type));
    e.type = static_cast<ObjectType>(type);
    if (e.type == ObjectType::root) {
        constexpr std::u16string_view root_name = u"Root Entry";
        names.resize(at);
        names.insert(names.end(), root_name.begin(), root_name.end());
        e.name_len = static_cast<std::uint8_t>(root_name.size());
    } else if (marks.forbidden) {
        VL_TRY(validate_name(name));
    }

    const std::uint8_t color = b[67];
    if (color > 1)
        return malformed(fmt::format("invalid color: {}", color));
    e.color = static_cast<Color>(color);

    e.left = common::le32(&b[68]);
    if (e.left >= INVALID_SECT && e.left <= ENDOFCHAIN)
        return malformed(fmt::format("invalid left sibling: {}", e.left));
    e.right = common::le32(&b[72]);
    if (e.right >= INVALID_SECT && e.right <= ENDOFCHAIN)
        return malformed(fmt::format("invalid right sibling: {}", e.right));
    e.child = common::le32(&b[76]);
    if (e.child != NOSTREAM) {
        if (e.type == ObjectType::stream)
            return malformed(fmt::format("non-empty stream child: {}", e.child));
        if (e.child >= INVALID_SECT)
            return malformed(fmt::format("invalid child: {}", e.child));
    }

    // The on-disk GUID keeps its first three fields little-endian; UUID order is big-endian.
    std::memcpy(e.clsid.data(), &b[80], e.clsid.size());
    std::reverse(e.clsid.begin(), e.clsid.begin() + 4);
    std::swap(e.clsid[4], e.clsid[5]);
    std::swap(e.clsid[6], e.clsid[7]);
    e.state_bits = common::le32(&b[96]);
    e.creation_time = common::le64(&b[100]);
    e.modification_time = common::le64(&b[108]);
    e.start_sector = common::le32(&b[116]);
    e.stream_len = common::le64(&b[120]);

    if (e.type == ObjectType::stream) {
        e.clsid = {};
        e.creation_time = 0;
        e.modification_time = 0;
    } else if (e.type == ObjectType::storage) {
        e.start_sector = 0;
        e.stream_len = 0;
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
