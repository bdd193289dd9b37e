// The table of directory entries, its tree check, lookups and entry rewrites.
#pragma once

#include "alloc.hpp"
#include "direntry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vellum::internal {

class Directory {
public:
    // Checks the tree reachable from the root.
    static Result<Directory> create(SectorAllocator alloc, std::vector<DirEntry> entries,
                                    std::uint32_t first_dir_sector);

    SectorAllocator& sectors() { return alloc_; }
    const SectorAllocator& sectors() const { return alloc_; }
    std::size_t size() const { return entries_.size(); }
    const DirEntry& entry(std::uint32_t id) const { return entries_[id]; }
    DirEntry& entry(std::uint32_t id) { return entries_[id]; }
    const DirEntry& root() const { return entries_.front(); }
    DirEntry& root() { return entries_.front(); }

    // Writes the in-memory entry over its 128 bytes in the file.
    Result<void> write_entry(std::uint32_t id);

    // The entry at the end of a list of names, starting at the root.
    std::optional<std::uint32_t> lookup(const std::vector<std::u16string>& names) const;

private:
    Directory(SectorAllocator alloc) : alloc_(std::move(alloc)) {}

    SectorAllocator alloc_;
    std::vector<DirEntry> entries_;
    std::uint32_t first_dir_sector_ = ENDOFCHAIN;
};

// A name as Rust-like debug text: in double quotes, with quotes, backslashes and control
// characters escaped. Used in messages about names.
std::string quoted_name(std::u16string_view name);

} // namespace vellum::internal
