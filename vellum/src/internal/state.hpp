// What a CompoundFile and its streams share: the allocators behind one reader-writer lock,
// which a file opened for reading only does without.
#pragma once

#include "writer.hpp"

#include <filesystem>
#include <mutex>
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
    SharedState(MiniSectorAllocator a, bool reading_only)
        : alloc(std::move(a)), read_only(reading_only) {}
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;
    ~SharedState();

    // Checks once that the file may be written, and that no earlier change failed half-way
    // (the tables in memory would then no longer match the file).
    Result<void> begin_change();

    std::shared_mutex lock;
    MiniSectorAllocator alloc;
    // Open for reading only: nothing changes the tables after opening (changes are refused
    // before they touch them, and what reads fill in on first use is filled in at opening),
    // so readers take no lock.
    const bool read_only;
    std::uint64_t generation = 0; // raised by every committed change; streams' chains compare it
    bool failed = false;
    std::optional<Result<void>> writable;
    std::optional<Replacement> replacement;
};

// Holds `Lock` on the state's lock, or nothing for a file open for reading only.
template <class Lock> Lock lock_for_reading(SharedState& state) {
    return state.read_only ? Lock() : Lock(state.lock);
}
using SharedReadLock = std::shared_lock<std::shared_mutex>;
// Reads of a writable file fill in the mini stream's tables on first use.
using ExclusiveReadLock = std::unique_lock<std::shared_mutex>;

// Reads the mini stream cutoff decision in one place: a stream of at least this many bytes
// lives in regular sectors.
inline bool in_regular_sectors(std::uint64_t len) {
    return len >= MINI_STREAM_CUTOFF;
}

} // namespace vellum::internal
