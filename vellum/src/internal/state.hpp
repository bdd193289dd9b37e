// What a CompoundFile and its streams share: the allocators behind one reader-writer lock.
#pragma once

#include "writer.hpp"

#include <filesystem>
#include <optional>
#include <shared_mutex>

namespace vellum::internal {

// A copy being rewritten: renamed over the target on commit, removed if never committed.
struct Replacement {
    std::filesystem::path temp;
    std::filesystem::path target;
    bool committed = false;
};

struct SharedState {
    explicit SharedState(MiniSectorAllocator a) : alloc(std::move(a)) {}
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;
    ~SharedState();

    // Checks once that the file may be written, and that no earlier change failed half-way
    // (the tables in memory would then no longer match the file).
    Result<void> begin_change();

    std::shared_mutex lock;
    MiniSectorAllocator alloc;
    std::uint64_t generation = 0; // raised by every committed change; streams' chains compare it
    bool failed = false;
    std::optional<Result<void>> writable;
    std::optional<Replacement> replacement;
};

// Reads the mini stream cutoff decision in one place: a stream of at least this many bytes
// lives in regular sectors.
inline bool in_regular_sectors(std::uint64_t len) {
    return len >= MINI_STREAM_CUTOFF;
}

} // namespace vellum::internal
