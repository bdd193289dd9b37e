// Open streams: a buffer in front of the stream's chain, refilled on reads and written out
// when full, on rewind, resize, flush and destruction.
#include "vellum/compound_file.hpp"

#include "internal/state.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vellum {

using namespace internal;

namespace {

// The buffer is made on first use: streams read in large pieces never need one.
constexpr std::size_t initial_buffer = 1024;
// Reads at least this large go straight into the caller's memory.
constexpr std::size_t direct_read_min = 64 * 1024;

// With 512-byte sectors the directory keeps only 32 bits of a stream's length.
Result<void> check_len_fits(const SharedState& state, std::uint64_t len) {
    if (state.alloc.sectors().sector_size() == 512 && len > 0xFFFFFFFFu)
        return Error::invalid_input(
            fmt::format("A stream of {} bytes does not fit a file of 512-byte sectors", len));
    return {};
}

// The first `length` bytes of a chain of one kind.
template <class Alloc>
Result<std::vector<std::uint8_t>> read_head(Alloc& alloc, const std::vector<std::uint32_t>& ids,
                                            std::uint64_t length) {
    std::vector<std::uint8_t> head(static_cast<std::size_t>(length));
    VL_TRY(read_chain(alloc, ids, 0, head));
    return head;
}

std::size_t units_for(std::uint64_t len, std::uint32_t unit) {
    return static_cast<std::size_t>((len + unit - 1) / unit);
}

} // namespace

Stream::Stream(std::weak_ptr<SharedState> state, std::uint32_t id, std::uint64_t len)
    : max_size_(std::max(initial_buffer, CompoundFile::max_buffer_size)), state_(std::move(state)),
      len_(len), id_(id) {}

Stream::Stream(Stream&& o) noexcept
    : buf_(std::move(o.buf_)), pos_(o.pos_), high_water_(o.high_water_), max_size_(o.max_size_),
      state_(std::move(o.state_)), len_(o.len_), window_(o.window_),
      pending_(std::exchange(o.pending_, false)), id_(o.id_), chain_(std::move(o.chain_)),
      chain_generation_(std::exchange(o.chain_generation_, ~std::uint64_t{0})),
      short_chain_(o.short_chain_), short_len_(o.short_len_) {}

Stream& Stream::operator=(Stream&& o) noexcept {
    if (this != &o) {
        (void)flush_buffer();
        buf_ = std::move(o.buf_);
        pos_ = o.pos_;
        high_water_ = o.high_water_;
        max_size_ = o.max_size_;
        state_ = std::move(o.state_);
        len_ = o.len_;
        window_ = o.window_;
        pending_ = std::exchange(o.pending_, false);
        id_ = o.id_;
        chain_ = std::move(o.chain_);
        chain_generation_ = std::exchange(o.chain_generation_, ~std::uint64_t{0});
        short_chain_ = o.short_chain_;
        short_len_ = o.short_len_;
    }
    return *this;
}

Stream::~Stream() {
    // Best effort only: a writer that must know calls flush() before letting go.
    if (pending_)
        (void)flush_buffer();
}

Result<std::shared_ptr<SharedState>> Stream::lock_state() const {
    auto state = state_.lock();
    if (!state)
        return Error::other("CompoundFile was dropped");
    return state;
}

void Stream::grow_buffer_to(std::size_t size) {
    if (buf_.size() < size)
        buf_.resize(size, 0);
}

template <class Keep> Result<void> Stream::visit_entry_chain(SharedState& state, Keep keep) {
    const DirEntry& e = state.alloc.directory().entry(id_);
    // An empty stream has no chain, whatever its start sector says.
    if (e.stream_len == 0 || e.start_sector == ENDOFCHAIN)
        return {};
    if (in_regular_sectors(e.stream_len))
        return state.alloc.sectors().visit_chain_ids(e.start_sector, keep);
    return state.alloc.visit_chain_ids(e.start_sector, keep);
}

Result<std::vector<std::uint32_t>*> Stream::chain(SharedState& state) {
    if (chain_generation_ != state.generation) {
        chain_.clear();
        // The length says how many units the chain should have; a damaged one may differ,
        // and none has more units than its table has entries.
        const std::uint64_t len = state.alloc.directory().entry(id_).stream_len;
        if (in_regular_sectors(len))
            chain_.reserve(
                std::min<std::size_t>(units_for(len, state.alloc.sectors().sector_size()),
                                      state.alloc.sectors().file().sector_count()));
        else
            chain_.reserve(std::min(units_for(len, MINI_SECTOR_LEN), state.alloc.minifat().size()));
        VL_TRY(visit_entry_chain(state, [this](std::uint32_t id) { chain_.push_back(id); }));
        chain_generation_ = state.generation;
    }
    return &chain_;
}

Result<std::span<const std::uint32_t>> Stream::chain_for_reading(SharedState& state) {
    if (!state.read_only) {
        VL_ASSIGN(const auto* ids, chain(state));
        return std::span<const std::uint32_t>(*ids);
    }
    // Nothing changes the file's tables: the chain is walked once.
    if (chain_generation_ != state.generation) {
        short_len_ = 0;
        chain_.clear();
        VL_TRY(visit_entry_chain(state, [this](std::uint32_t id) {
            if (short_len_ < short_chain_.size()) {
                short_chain_[short_len_++] = id;
                return;
            }
            if (chain_.empty())
                chain_.assign(short_chain_.begin(), short_chain_.end());
            chain_.push_back(id);
        }));
        chain_generation_ = state.generation;
    }
    if (!chain_.empty())
        return std::span<const std::uint32_t>(chain_);
    return std::span<const std::uint32_t>(short_chain_).first(short_len_);
}

Result<std::size_t> Stream::read_chain_at(SharedState& state, std::uint64_t offset,
                                          std::span<std::uint8_t> out) {
    MiniSectorAllocator& mini = state.alloc;
    const std::uint64_t entry_len = mini.directory().entry(id_).stream_len;
    const std::size_t n =
        entry_len > offset
            ? static_cast<std::size_t>(std::min<std::uint64_t>(entry_len - offset, out.size()))
            : 0;
    VL_ASSIGN(const auto ids, chain_for_reading(state));
    const bool regular = in_regular_sectors(entry_len);
    const std::uint64_t held = regular ? chain_len(mini.sectors(), ids) : chain_len(mini, ids);
    if (offset > held)
        return Error::invalid_input(
            fmt::format("Cannot seek to {}, chain length is {} bytes", offset, held));
    if (regular) {
        VL_TRY(read_chain(mini.sectors(), ids, offset, out.first(n)));
    } else {
        VL_TRY(read_chain(mini, ids, offset, out.first(n)));
    }
    return n;
}

Result<void> Stream::refill() {
    VL_TRY(flush_buffer());
    window_ += pos_;
    pos_ = 0;
    high_water_ = 0;
    VL_ASSIGN(auto state, lock_state());
    const std::uint64_t rest = len_ > window_ ? len_ - window_ : 0;
    if (rest > buf_.size())
        grow_buffer_to(static_cast<std::size_t>(
            std::max<std::uint64_t>(initial_buffer, std::min<std::uint64_t>(max_size_, rest))));
    const auto guard = lock_for_reading<ExclusiveReadLock>(*state);
    VL_ASSIGN(high_water_, read_chain_at(*state, window_, buf_));
    return {};
}

Result<std::size_t> Stream::read(std::span<std::uint8_t> out) {
    if (pos_ >= high_water_) {
        if (window_ + pos_ >= len_)
            return std::size_t{0};
        if (out.size() >= direct_read_min && !pending_) {
            // Large reads skip the buffer: one copy fewer.
            window_ += pos_;
            pos_ = 0;
            high_water_ = 0;
            VL_ASSIGN(auto state, lock_state());
            const auto guard = lock_for_reading<ExclusiveReadLock>(*state);
            VL_ASSIGN(const std::size_t n, read_chain_at(*state, window_, out));
            window_ += n;
            return n;
        }
        VL_TRY(refill());
        if (high_water_ == 0)
            return std::size_t{0};
    }
    const std::size_t n = std::min(out.size(), high_water_ - pos_);
    std::memcpy(out.data(), buf_.data() + pos_, n);
    pos_ += n;
    return n;
}

Result<std::vector<std::uint8_t>> Stream::read_to_end() {
    // Memory grows with the bytes actually read, never ahead of them by more than double:
    // the declared length may be far more than the chain holds.
    const std::uint64_t pos = position();
    const std::uint64_t rest = len_ > pos ? len_ - pos : 0;
    std::vector<std::uint8_t> out;
    std::size_t filled = 0;
    while (true) {
        if (filled == out.size()) {
            const std::uint64_t left = rest > filled ? rest - filled : 0;
            const std::uint64_t more =
                std::clamp<std::uint64_t>(left, 1, std::max<std::size_t>(filled, direct_read_min));
            out.resize(filled + static_cast<std::size_t>(more));
        }
        VL_ASSIGN(const std::size_t n, read(std::span(out).subspan(filled)));
        if (n == 0)
            break;
        filled += n;
    }
    out.resize(filled);
    return out;
}

Result<void> Stream::write_all(std::span<const std::uint8_t> bytes) {
    // With nothing buffered, whole buffers' worth go straight from the caller's memory.
    if (high_water_ == 0 && !pending_ && bytes.size() >= max_size_) {
        const std::size_t n = bytes.size() - bytes.size() % max_size_;
        window_ += pos_;
        pos_ = 0;
        VL_TRY(write_out(window_, bytes.first(n)));
        window_ += n;
        len_ = std::max(len_, window_);
        bytes = bytes.subspan(n);
    }
    while (!bytes.empty()) {
        if (pos_ == buf_.size()) {
            if (buf_.size() >= max_size_) {
                VL_TRY(flush_buffer());
                window_ += pos_;
                pos_ = 0;
                high_water_ = 0;
            } else {
                grow_buffer_to(std::min(max_size_, std::max(initial_buffer, 4 * buf_.size())));
            }
            continue;
        }
        const std::size_t n = std::min(bytes.size(), buf_.size() - pos_);
        std::memcpy(buf_.data() + pos_, bytes.data(), n);
        pos_ += n;
        high_water_ = std::max(high_water_, pos_);
        bytes = bytes.subspan(n);
        pending_ = true;
        len_ = std::max(len_, window_ + high_water_);
    }
    return {};
}

Result<void> Stream::flush() {
    return flush_buffer();
}

// `plan` turns the stream's chain into the new one: it writes the stream's new bytes into
// sectors nothing refers to yet and names the chains to give up. The entry then takes
// the new chain and length, and the change is committed.
template <class Change>
Result<void> Stream::change(SharedState& state, std::uint64_t new_len, Change plan) {
    VL_TRY(check_len_fits(state, new_len));
    VL_TRY(state.begin_change());
    Directory& dir = state.alloc.directory();
    const std::uint64_t entry_len = dir.entry(id_).stream_len;
    // The chain changes where it is kept: copying it per change would cost as much as the
    // stream is long.
    VL_ASSIGN(auto* kept, chain(state));
    std::vector<std::uint32_t>& new_chain = *kept;
    PendingFrees frees;
    // From here on the tables in memory change; a failure leaves them ahead of the file.
    chain_generation_ = ~std::uint64_t{0};
    auto result = [&]() -> Result<void> {
        VL_TRY(plan(entry_len, new_chain, frees));
        DirEntry& e = dir.entry(id_);
        e.start_sector = new_chain.empty() ? ENDOFCHAIN : new_chain.front();
        e.stream_len = new_len;
        dir.store_position(id_);
        return commit(state.alloc, frees);
    }();
    if (!result) {
        state.failed = true;
        return result;
    }
    ++state.generation;
    chain_generation_ = state.generation;
    return {};
}

Result<void> Stream::flush_buffer() {
    if (!pending_)
        return {};
    pending_ = false;
    return write_out(window_, std::span(buf_).first(high_water_));
}

Result<void> Stream::write_out(std::uint64_t window, std::span<const std::uint8_t> bytes) {
    VL_ASSIGN(auto state, lock_state());
    std::unique_lock guard(state->lock);
    MiniSectorAllocator& mini = state->alloc;
    SectorAllocator& sectors = mini.sectors();
    const std::uint64_t end = window + bytes.size();
    const std::uint64_t new_len = std::max(state->alloc.directory().entry(id_).stream_len, end);

    return change(*state, new_len,
                  [&](std::uint64_t entry_len, std::vector<std::uint32_t>& ids,
                      PendingFrees& frees) -> Result<void> {
                      if (ids.empty() || in_regular_sectors(entry_len)) {
                          if (in_regular_sectors(new_len))
                              return write_chain(sectors, ids, window, bytes);
                          return write_chain(mini, ids, window, bytes);
                      }
                      if (!in_regular_sectors(end))
                          return write_chain(mini, ids, window, bytes);
                      // The stream outgrows the mini stream: what precedes the window moves with
                      // it.
                      VL_ASSIGN(const auto head, read_head(mini, ids, window));
                      frees.mini_sectors = std::exchange(ids, {});
                      VL_TRY(write_chain(sectors, ids, 0, head));
                      return write_chain(sectors, ids, window, bytes);
                  });
}

Result<void> Stream::set_len(std::uint64_t new_len) {
    if (new_len == len_)
        return {};
    const std::uint64_t new_pos = std::min(new_len, position());
    VL_TRY(flush_buffer());
    VL_ASSIGN(auto state, lock_state());
    {
        std::unique_lock guard(state->lock);
        MiniSectorAllocator& mini = state->alloc;
        SectorAllocator& sectors = mini.sectors();
        // New bytes are written as zeros: the sectors may hold anything from before.
        auto result = change(*state, new_len,
                             [&](std::uint64_t entry_len, std::vector<std::uint32_t>& ids,
                                 PendingFrees& frees) -> Result<void> {
                                 const bool was_regular =
                                     !ids.empty() && in_regular_sectors(entry_len);
                                 const bool was_mini = !ids.empty() && !was_regular;
                                 const std::uint64_t old_len = ids.empty() ? 0 : entry_len;
                                 if (new_len == 0) {
                                     (was_regular ? frees.sectors : frees.mini_sectors) =
                                         std::exchange(ids, {});
                                     return {};
                                 }
                                 if (in_regular_sectors(new_len)) {
                                     if (was_mini) {
                                         VL_ASSIGN(const auto head, read_head(mini, ids, old_len));
                                         frees.mini_sectors = std::exchange(ids, {});
                                         VL_TRY(write_chain(sectors, ids, 0, head));
                                     }
                                     if (new_len < old_len)
                                         frees.sectors = truncate_chain(sectors, ids, new_len);
                                     return zero_chain(sectors, ids, old_len, new_len);
                                 }
                                 if (was_regular) {
                                     VL_ASSIGN(const auto head, read_head(sectors, ids, new_len));
                                     frees.sectors = std::exchange(ids, {});
                                     return write_chain(mini, ids, 0, head);
                                 }
                                 if (new_len < old_len)
                                     frees.mini_sectors = truncate_chain(mini, ids, new_len);
                                 return zero_chain(mini, ids, old_len, new_len);
                             });
        VL_TRY(result);
    }
    len_ = new_len;
    window_ = new_pos;
    pos_ = 0;
    high_water_ = 0;
    return {};
}

Result<void> Stream::rewind() {
    if (window_ != 0) {
        VL_TRY(flush_buffer());
        window_ = 0;
        pos_ = 0;
        high_water_ = 0;
    } else {
        pos_ = 0;
    }
    return {};
}

} // namespace vellum
