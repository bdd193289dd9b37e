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
    // Checks the tree reachable from the root.
    static Result<Directory> create(SectorAllocator alloc, std::vector<DirEntry> entries,
                                    std::vector<char16_t> names,
                                    std::vector<std::uint32_t> dir_sectors);

    SectorAllocator& sectors() { return alloc_; }
    const SectorAllocator& sectors() const { return alloc_; }
    std::size_t size() const { return entries_.size(); }
    const DirEntry& entry(std::uint32_t id) const { return entries_[id]; }
    DirEntry& entry(std::uint32_t id) { return entries_[id]; }
    std::u16string_view name(const DirEntry& e) const {
        return {names_.data() + e.name_at, e.name_len};
    }
    const DirEntry& root() const { return entries_.front(); }
    DirEntry& root() { return entries_.front(); }

    const std::vector<std::uint32_t>& chain() const { return sectors_; }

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
    std::vector<char16_t> names_;        // the units of every entry's name, one after another
    std::vector<std::uint32_t> sectors_; // the directory's chain
    std::set<std::uint32_t> dirty_;      // entries whose position is to be written
};

// A name for messages: in double quotes, with quotes and backslashes escaped by a backslash,
// newline, return, tab and NUL as \n \r \t \0, and other control characters as \u{hex},
// so that any name shows on one line and unambiguously.
std::string quoted_name(std::u16string_view name);

} // namespace vellum::internal
