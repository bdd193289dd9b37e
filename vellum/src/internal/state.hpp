// What a CompoundFile and its streams share: the allocators behind one reader-writer lock.
#pragma once

#include "minialloc.hpp"

#include <shared_mutex>

namespace vellum::internal {

struct SharedState {
    explicit SharedState(MiniSectorAllocator a) : alloc(std::move(a)) {}
    std::shared_mutex lock;
    MiniSectorAllocator alloc;
};

// Reads the mini stream cutoff decision in one place: a stream of at least this many bytes
// lives in regular sectors.
inline bool in_regular_sectors(std::uint64_t len) {
    return len >= MINI_STREAM_CUTOFF;
}

} // namespace vellum::internal
