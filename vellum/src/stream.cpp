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

constexpr std::size_t initial_buffer = 1024;

// Moves the first `length` bytes of a chain into an empty chain of the other kind (between
// the mini stream and regular sectors) and frees the old chain.
template <class From, class To>
Result<void> move_head(From& from, std::uint64_t length, To& to) {
    std::vector<std::uint8_t> head(static_cast<std::size_t>(length));
    VL_TRY(from.read_exact(head));
    VL_TRY(from.free());
    return to.write_all(head);
}

} // namespace

Stream::Stream(std::weak_ptr<SharedState> state, std::uint32_t id, std::uint64_t len)
    : buf_(initial_buffer, 0),
      max_size_(std::max(initial_buffer, CompoundFile::max_buffer_size)),
      state_(std::move(state)),
      len_(len),
      id_(id) {}

Stream::Stream(Stream&& o) noexcept
    : buf_(std::move(o.buf_)),
      pos_(o.pos_),
      high_water_(o.high_water_),
      max_size_(o.max_size_),
      state_(std::move(o.state_)),
      len_(o.len_),
      window_(o.window_),
      pending_(std::exchange(o.pending_, false)),
      id_(o.id_) {}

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
    }
    return *this;
}

Stream::~Stream() {
    // Best effort only: a writer that must know calls flush() before letting go.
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

    std::unique_lock guard(state->lock);
    MiniSectorAllocator& mini = state->alloc;
    const DirEntry& e = mini.directory().entry(id_);
    const std::uint64_t entry_len = e.stream_len;
    const std::size_t n = entry_len > window_
                              ? static_cast<std::size_t>(std::min<std::uint64_t>(entry_len - window_, buf_.size()))
                              : 0;
    const std::span<std::uint8_t> dest(buf_.data(), n);
    if (in_regular_sectors(entry_len)) {
        VL_ASSIGN(auto chain, SectorChain::open(mini.sectors(), e.start_sector, SectorFill::zero));
        VL_TRY(chain.seek(window_));
        VL_TRY(chain.read_exact(dest));
    } else {
        VL_ASSIGN(auto chain, MiniChain::open(mini, e.start_sector, SectorFill::zero));
        VL_TRY(chain.seek(window_));
        VL_TRY(chain.read_exact(dest));
    }
    high_water_ = n;
    return {};
}

Result<std::size_t> Stream::read(std::span<std::uint8_t> out) {
    if (pos_ >= high_water_) {
        if (window_ + pos_ >= len_)
            return std::size_t{0};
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
    std::vector<std::uint8_t> out;
    const std::uint64_t pos = position();
    if (len_ > pos)
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(len_ - pos, 1u << 30)));
    std::uint8_t chunk[65536];
    while (true) {
        VL_ASSIGN(const std::size_t n, read(chunk));
        if (n == 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

Result<void> Stream::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (pos_ == buf_.size()) {
            if (buf_.size() >= max_size_) {
                VL_TRY(flush_buffer());
                window_ += pos_;
                pos_ = 0;
                high_water_ = 0;
            } else {
                grow_buffer_to(std::min(max_size_, 4 * buf_.size()));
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

Result<void> Stream::flush_buffer() {
    if (!pending_)
        return {};
    pending_ = false;
    VL_ASSIGN(auto state, lock_state());
    std::unique_lock guard(state->lock);
    MiniSectorAllocator& mini = state->alloc;
    Directory& dir = mini.directory();
    const std::uint32_t start = dir.entry(id_).start_sector;
    const std::uint64_t entry_len = dir.entry(id_).stream_len;
    const std::uint64_t end = window_ + high_water_;
    const std::uint64_t new_len = std::max(entry_len, end);
    const std::span<const std::uint8_t> bytes(buf_.data(), high_water_);

    std::uint32_t new_start = ENDOFCHAIN;
    if (start == ENDOFCHAIN) {
        if (in_regular_sectors(new_len)) {
            VL_ASSIGN(auto chain, SectorChain::open(mini.sectors(), ENDOFCHAIN, SectorFill::zero));
            VL_TRY(chain.write_all(bytes));
            new_start = chain.start();
        } else {
            VL_ASSIGN(auto chain, MiniChain::open(mini, ENDOFCHAIN, SectorFill::zero));
            VL_TRY(chain.write_all(bytes));
            new_start = chain.start();
        }
    } else if (in_regular_sectors(entry_len)) {
        VL_ASSIGN(auto chain, SectorChain::open(mini.sectors(), start, SectorFill::zero));
        VL_TRY(chain.seek(window_));
        VL_TRY(chain.write_all(bytes));
        new_start = chain.start();
    } else if (in_regular_sectors(end)) {
        // The stream outgrows the mini stream: move what precedes the window first.
        VL_ASSIGN(auto old_chain, MiniChain::open(mini, start, SectorFill::zero));
        VL_ASSIGN(auto chain, SectorChain::open(mini.sectors(), ENDOFCHAIN, SectorFill::zero));
        VL_TRY(move_head(old_chain, window_, chain));
        VL_TRY(chain.write_all(bytes));
        new_start = chain.start();
    } else {
        VL_ASSIGN(auto chain, MiniChain::open(mini, start, SectorFill::zero));
        VL_TRY(chain.seek(window_));
        VL_TRY(chain.write_all(bytes));
        new_start = chain.start();
    }
    DirEntry& e = dir.entry(id_);
    e.start_sector = new_start;
    e.stream_len = new_len;
    return dir.write_entry(id_);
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
        Directory& dir = mini.directory();
        const std::uint32_t start = dir.entry(id_).start_sector;
        const std::uint64_t entry_len = dir.entry(id_).stream_len;
        std::uint32_t new_start = ENDOFCHAIN;

        if (start == ENDOFCHAIN) {
            if (in_regular_sectors(new_len)) {
                VL_ASSIGN(auto chain, SectorChain::open(mini.sectors(), ENDOFCHAIN, SectorFill::zero));
                VL_TRY(chain.set_len(new_len));
                new_start = chain.start();
            } else if (new_len > 0) {
                VL_ASSIGN(auto chain, MiniChain::open(mini, ENDOFCHAIN, SectorFill::zero));
                VL_TRY(chain.set_len(new_len));
                new_start = chain.start();
            }
        } else if (in_regular_sectors(entry_len)) {
            VL_ASSIGN(auto chain, SectorChain::open(mini.sectors(), start, SectorFill::zero));
            if (new_len == 0) {
                VL_TRY(chain.free());
            } else if (in_regular_sectors(new_len)) {
                VL_TRY(chain.set_len(new_len));
                new_start = chain.start();
            } else {
                VL_ASSIGN(auto mchain, MiniChain::open(mini, ENDOFCHAIN, SectorFill::zero));
                VL_TRY(move_head(chain, new_len, mchain));
                new_start = mchain.start();
            }
        } else {
            VL_ASSIGN(auto chain, MiniChain::open(mini, start, SectorFill::zero));
            if (new_len == 0) {
                VL_TRY(chain.free());
            } else if (in_regular_sectors(new_len)) {
                VL_ASSIGN(auto rchain, SectorChain::open(mini.sectors(), ENDOFCHAIN, SectorFill::zero));
                VL_TRY(move_head(chain, entry_len, rchain));
                VL_TRY(rchain.set_len(new_len));
                new_start = rchain.start();
            } else {
                VL_TRY(chain.set_len(new_len));
                new_start = chain.start();
            }
        }
        DirEntry& e = dir.entry(id_);
        e.start_sector = new_start;
        e.stream_len = new_len;
        VL_TRY(dir.write_entry(id_));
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
