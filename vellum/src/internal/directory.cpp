#include "directory.hpp"

#include "vellum/names.hpp"

#include <cstring>
#include <unordered_set>

namespace vellum::internal {
namespace {

Error malformed_directory(const std::string& what) {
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

namespace {

// compare_names for two names that can each be read as 32 units from their start: eight
// units at a time while both are ASCII (the tree check compares every pair of linked
// siblings at opening), and compare_names itself for any other unit or at a difference.
std::strong_ordering compare_entry_names(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return a.size() <=> b.size();
    using Lanes = std::int16_t __attribute__((vector_size(16)));
    constexpr Lanes lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto units = static_cast<std::int16_t>(a.size());
    for (std::int16_t first = 0; first < units; first += 8) {
        Lanes x;
        Lanes y;
        std::memcpy(&x, a.data() + first, sizeof x);
        std::memcpy(&y, b.data() + first, sizeof y);
        const Lanes in_name = lane + first < units;
        x &= in_name;
        y &= in_name;
        const Lanes other = (x | y) & static_cast<std::int16_t>(0xFF80);
        // ASCII lower case to upper case, as fold_upper does for these units.
        x -= ((x >= 'a') & (x <= 'z')) & 0x20;
        y -= ((y >= 'a') & (y <= 'z')) & 0x20;
        const Lanes differ = (x != y) | (other != 0);
        std::uint64_t halves[2];
        std::memcpy(halves, &differ, sizeof halves);
        if ((halves[0] | halves[1]) == 0)
            continue;
        std::memcpy(halves, &other, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
            const auto from = static_cast<std::size_t>(first);
            return compare_names(a.substr(from), b.substr(from));
        }
        for (int i = 0; i < 8; ++i)
            if (x[i] != y[i])
                return x[i] <=> y[i];
    }
    return std::strong_ordering::equal;
}

// Checks the tree reachable from the root and lists it in the walk's order: pre-order, each
// storage before its contents, siblings in name order. One pass does both, so that a walk
// reads the list instead of stepping through the tree again.
class TreeCheck {
public:
    explicit TreeCheck(Directory& dir) : dir_(dir) {}

    Result<std::vector<std::uint32_t>> run() {
        std::vector<std::uint32_t> order;
        order.reserve(dir_.size());
        VL_TRY(enter(0, 0));
        const DirEntry& root = dir_.root();
        // The root's siblings are checked like any entry's, but the walk lists none of them.
        if (root.left != NOSTREAM) {
            VL_TRY(check_left(root));
            VL_TRY(push_spine(root.left, 0, false));
        }
        stack_.push_back({0, true});
        while (!stack_.empty()) {
            const Item item = stack_.back();
            stack_.pop_back();
            const DirEntry& e = dir_.entry(item.id);
            if (item.listed)
                order.push_back(item.id);
            // The right siblings go below the contents on the stack: a storage's contents
            // come next in the walk.
            if (e.right != NOSTREAM) {
                if (e.right >= dir_.size())
                    return malformed_directory(
                        fmt::format("right sibling index is {}, but directory entry count is {}",
                                    e.right, dir_.size()));
                const DirEntry& right = dir_.entry(e.right);
                if (compare_entry_names(dir_.name(e), dir_.name(right)) !=
                    std::strong_ordering::less)
                    return malformed_directory(fmt::format("name ordering, {} vs {}",
                                                           quoted_name(dir_.name(e)),
                                                           quoted_name(dir_.name(right))));
                VL_TRY(push_spine(e.right, e.depth, item.listed && item.id != 0));
            }
            if (e.child != NOSTREAM) {
                if (e.child >= dir_.size())
                    return malformed_directory(
                        fmt::format("child index is {}, but directory entry count is {}", e.child,
                                    dir_.size()));
                VL_TRY(push_spine(e.child, e.depth + 1, item.listed));
            }
        }
        return order;
    }

private:
    struct Item {
        std::uint32_t id;
        bool listed;
    };

    // Every entry is reached once: a second arrival means the links do not form a tree.
    Result<void> enter(std::uint32_t id, std::uint32_t depth) {
        DirEntry& e = dir_.entry(id);
        if (e.depth != DirEntry::unreached)
            return Error::invalid_data("Malformed directory (loop in tree)");
        e.depth = depth;
        if (id == 0) {
            if (e.type != ObjectType::root)
                return malformed_directory(
                    fmt::format("root entry has object type {}", to_string(e.type)));
        } else if (e.type != ObjectType::storage && e.type != ObjectType::stream) {
            return malformed_directory(
                fmt::format("non-root entry with object type {}", to_string(e.type)));
        }
        return {};
    }

    Result<void> check_left(const DirEntry& e) const {
        if (e.left >= dir_.size())
            return malformed_directory(fmt::format(
                "left sibling index is {}, but directory entry count is {}", e.left, dir_.size()));
        const DirEntry& left = dir_.entry(e.left);
        if (compare_entry_names(dir_.name(left), dir_.name(e)) != std::strong_ordering::less)
            return malformed_directory(fmt::format("name ordering, {} vs {}",
                                                   quoted_name(dir_.name(e)),
                                                   quoted_name(dir_.name(left))));
        return {};
    }

    // Enters `id` and its left siblings down to the first in name order, which ends on top.
    Result<void> push_spine(std::uint32_t id, std::uint32_t depth, bool listed) {
        while (true) {
            VL_TRY(enter(id, depth));
            stack_.push_back({id, listed});
            const DirEntry& e = dir_.entry(id);
            if (e.left == NOSTREAM)
                return {};
            VL_TRY(check_left(e));
            id = e.left;
        }
    }

    Directory& dir_;
    std::vector<Item> stack_;
};

} // namespace

Result<Directory> Directory::create(SectorAllocator alloc, std::vector<DirEntry> entries,
                                    std::vector<char16_t> names,
                                    std::vector<std::uint32_t> dir_sectors) {
    if (entries.empty())
        return Error::invalid_data("Malformed directory (root entry is missing)");
    if (entries.front().stream_len % MINI_SECTOR_LEN != 0)
        return malformed_directory(
            fmt::format("root stream len is {}, but should be multiple of {}",
                        entries.front().stream_len, MINI_SECTOR_LEN));
    Directory dir(std::move(alloc));
    dir.entries_ = std::move(entries);
    dir.names_ = std::move(names);
    dir.name_base_ = dir.names_.empty()
                         ? reinterpret_cast<const char16_t*>(dir.alloc_.file().image())
                         : dir.names_.data();
    dir.sectors_ = std::move(dir_sectors);
    VL_ASSIGN(dir.walk_order_, TreeCheck(dir).run());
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
