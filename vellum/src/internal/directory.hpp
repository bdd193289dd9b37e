// The table of directory entries, its tree check, lookups and entry rewrites.
#pragma once

#include "alloc.hpp"
#include "direntry.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellum::internal {

class Directory {
public:
    // Checks the tree reachable from the root and lists it in the walk's order. The entries'
    // names lie in `names`, or, when it is empty, in place in the bytes of the file, which
    // the allocator's file then holds in memory.
    static Result<Directory> create(SectorAllocator alloc, std::vector<DirEntry> entries,
                                    std::vector<char16_t> names,
                                    std::vector<std::uint32_t> dir_sectors);

    SectorAllocator& sectors() { return alloc_; }
    const SectorAllocator& sectors() const { return alloc_; }
    std::size_t size() const { return entries_.size(); }
    const DirEntry& entry(std::uint32_t id) const { return entries_[id]; }
    DirEntry& entry(std::uint32_t id) { return entries_[id]; }
    // Each name can be read as 32 units from its start (the pool has room after its last
    // name, a name in place lies in its entry's 64-byte field), for comparisons that take
    // several units at a time.
    std::u16string_view name(const DirEntry& e) const {
        if (e.type == ObjectType::root)
            return {root_name, root_name_len};
        return {name_base_ + e.name_at, e.name_len};
    }
    const DirEntry& root() const { return entries_.front(); }
    DirEntry& root() { return entries_.front(); }

    const std::vector<std::uint32_t>& chain() const { return sectors_; }
    // The entries reachable from the root in the walk's order (root first, each storage
    // before its contents, siblings in name order); each one's `depth` is set.
    const std::vector<std::uint32_t>& walk_order() const { return walk_order_; }

    // Marks the entry's start sector and length for writing; write_changed puts them into
    // the sectors holding such entries, whose other bytes stay as the file has them.
    void store_position(std::uint32_t id) { dirty_.insert(id); }
    Result<void> write_changed();

    // The entry at the end of a list of names, starting at the root.
    std::optional<std::uint32_t> lookup(const std::vector<std::u16string>& names) const;

private:
    Directory(SectorAllocator alloc) : alloc_(std::move(alloc)) {}

    SectorAllocator alloc_;
    std::vector<DirEntry> entries_;
    static constexpr char16_t root_name[32] = u"Root Entry";
    static constexpr std::size_t root_name_len = 10;

    std::vector<char16_t> names_;         // the units of every entry's name, one after another
    const char16_t* name_base_ = nullptr; // names_ or the file's bytes
    std::vector<std::uint32_t> sectors_;  // the directory's chain
    std::vector<std::uint32_t> walk_order_;
    std::set<std::uint32_t> dirty_; // entries whose position is to be written
};

// A name for messages: in double quotes, with quotes and backslashes escaped by a backslash,
// newline, return, tab and NUL as \n \r \t \0, and other control characters as \u{hex},
// so that any name shows on one line and unambiguously.
std::string quoted_name(std::u16string_view name);

} // namespace vellum::internal
