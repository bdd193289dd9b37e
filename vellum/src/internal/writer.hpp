// How changes reach the file. An operation changes the tables in memory and writes new
// stream bytes into sectors that nothing on disk refers to yet; commit then writes the
// changed table sectors, the header, and last the directory entries that switch streams
// to their new chains. Chains given up are freed only after that, so a failure at any
// step leaves every stream readable.
#pragma once

#include "minialloc.hpp"

#include <vector>

namespace vellum::internal {

// Chains an operation gives up, freed once the new state is on disk.
struct PendingFrees {
    std::vector<std::uint32_t> sectors;
    std::vector<std::uint32_t> mini_sectors;
};

Result<void> commit(MiniSectorAllocator& alloc, const PendingFrees& frees);

// A file in which two chains share a sector cannot be written safely: rewriting one would
// change the other. Reports the first sector found twice.
Result<void> check_chains_unshared(MiniSectorAllocator& alloc);

} // namespace vellum::internal
