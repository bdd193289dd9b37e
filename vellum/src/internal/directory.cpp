#include "directory.hpp"

#include "vellum/names.hpp"

#include <unordered_set>

namespace vellum::internal {
namespace {

Error malformed(const std::string& what) {
    return Error::invalid_data(fmt::format("Malformed directory ({})", what));
}

} // namespace

std::string quoted_name(std::u16string_view name) {
    const std::string utf8 = to_utf8(name);
    std::string out = "\"";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += ch;
        }
    }
    out += '"';
    return out;
}

Result<Directory> Directory::create(SectorAllocator alloc, std::vector<DirEntry> entries,
                                    std::vector<char16_t> names,
                                    std::vector<std::uint32_t> dir_sectors) {
    const auto name = [&names](const DirEntry& e) {
        return std::u16string_view(names.data() + e.name_at, e.name_len);
    };
    if (entries.empty())
        return Error::invalid_data("Malformed directory (root entry is missing)");
    if (entries.front().stream_len % MINI_SECTOR_LEN != 0)
        return malformed(fmt::format("root stream len is {}, but should be multiple of {}",
                                     entries.front().stream_len, MINI_SECTOR_LEN));

    const auto count = entries.size();
    std::vector<bool> visited(count, false);
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        if (visited[id])
            return Error::invalid_data("Malformed directory (loop in tree)");
        visited[id] = true;
        const DirEntry& e = entries[id];
        if (id == 0) {
            if (e.type != ObjectType::root)
                return malformed(fmt::format("root entry has object type {}", to_string(e.type)));
        } else if (e.type != ObjectType::storage && e.type != ObjectType::stream) {
            return malformed(fmt::format("non-root entry with object type {}", to_string(e.type)));
        }
        if (e.left != NOSTREAM) {
            if (e.left >= count)
                return malformed(fmt::format(
                    "left sibling index is {}, but directory entry count is {}", e.left, count));
            if (compare_names(name(entries[e.left]), name(e)) != std::strong_ordering::less)
                return malformed(fmt::format("name ordering, {} vs {}", quoted_name(name(e)),
                                             quoted_name(name(entries[e.left]))));
            stack.push_back(e.left);
        }
        if (e.right != NOSTREAM) {
            if (e.right >= count)
                return malformed(fmt::format(
                    "right sibling index is {}, but directory entry count is {}", e.right, count));
            if (compare_names(name(e), name(entries[e.right])) != std::strong_ordering::less)
                return malformed(fmt::format("name ordering, {} vs {}", quoted_name(name(e)),
                                             quoted_name(name(entries[e.right]))));
            stack.push_back(e.right);
        }
        if (e.child != NOSTREAM) {
            if (e.child >= count)
                return malformed(fmt::format("child index is {}, but directory entry count is {}",
                                             e.child, count));
            stack.push_back(e.child);
        }
    }

    Directory dir(std::move(alloc));
    dir.entries_ = std::move(entries);
    dir.names_ = std::move(names);
    dir.sectors_ = std::move(dir_sectors);
    return dir;
}

Result<void> Directory::write_changed() {
    const std::uint32_t ss = alloc_.sector_size();
    const std::uint32_t per = ss / DIR_ENTRY_LEN;
    std::vector<std::uint8_t> bytes(ss);
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        const std::uint32_t k = *it / per;
        VL_TRY(alloc_.file().read_in_sector(sectors_[k], 0, bytes));
        for (; it != dirty_.end() && *it / per == k; ++it)
            entries_[*it].store_position(std::span(bytes)
                                             .subspan(std::size_t(*it % per) * DIR_ENTRY_LEN)
                                             .first<DIR_ENTRY_LEN>(),
                                         ss == 4096);
        VL_TRY(alloc_.file().write_sector(sectors_[k], bytes));
    }
    dirty_.clear();
    return {};
}

std::optional<std::uint32_t> Directory::lookup(const std::vector<std::u16string>& names) const {
    std::uint32_t current = 0;
    for (const auto& name : names) {
        std::uint32_t id = entries_[current].child;
        // The tree was checked for loops at opening; the step bound keeps a lookup finite
        // through entries the check did not reach.
        std::size_t steps = 0;
        while (true) {
            if (id == NOSTREAM || id >= entries_.size() || ++steps > entries_.size())
                return std::nullopt;
            const auto order = compare_names(name, this->name(entries_[id]));
            if (order == std::strong_ordering::equal)
                break;
            id = order == std::strong_ordering::greater ? entries_[id].right : entries_[id].left;
        }
        current = id;
    }
    return current;
}

} // namespace vellum::internal
