/*
 * Allocates, frees, reads and writes mini sectors, the small pieces into which the root entry's
 * stream is cut. An id times MINI_SECTOR_LEN is a position in that stream, and the stream's chain
 * of regular sectors, looked up on first use and then cached, turns the position into places in
 * the file. MiniFAT changes stay in memory, their sectors noted as dirty, until write_tables() is
 * called, while stream bytes are passed on at once and copied into the image if there is one.
 */
#include "minialloc.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vellum::internal {
namespace {

// Mini streams up to this size are kept in memory once read.
constexpr std::uint64_t mini_image_limit = 64u << 20;

} // namespace

Result<MiniSectorAllocator> MiniSectorAllocator::create(Directory dir,
                                                        std::vector<std::uint32_t> minifat,
                                                        std::vector<std::uint32_t> minifat_chain) {
    // Free entries at the end are not in use, nor are entries past the root's stream: with 64-byte
    // mini sectors, a stream of 640 bytes leaves at most 10 of a 128-entry sector.
    std::size_t len = minifat.size();
    while (len > 0 && minifat[len - 1] == FREESECT)
        --len;
    const std::uint64_t mini_sectors = dir.root().stream_len / MINI_SECTOR_LEN;
    if (len > mini_sectors)
        len = static_cast<std::size_t>(mini_sectors);

    // Each mini sector may have one predecessor at most, so two chains cannot run into each other.
    // Values from INVALID_SECT up are markers, not links, and are skipped.
    std::vector<bool> pointed(len, false);
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint32_t v = minifat[i];
        if (v >= INVALID_SECT)
            continue;
        if (v >= len)
            return Error::invalid_data(fmt::format(
                "Malformed MiniFAT (MiniFAT has {} entries, but mini sector {} points to {})", len,
                i, v));
        if (pointed[v])
            return Error::invalid_data(
                fmt::format("Malformed MiniFAT (mini sector {} pointed to twice)", v));
        pointed[v] = true;
    }

    MiniSectorAllocator m(std::move(dir));
    // Ids go in ascending, and allocate() takes from the back, so the highest free one is used
    // first.
    for (std::size_t i = 0; i < len; ++i)
        if (minifat[i] == FREESECT)
            m.free_.push_back(static_cast<std::uint32_t>(i));
    // The vector keeps its full length, entries past `len_` included, because write_tables()
    // writes whole sectors from it.
    m.minifat_ = std::move(minifat);
    m.len_ = len;
    m.minifat_chain_ = std::move(minifat_chain);
    return m;
}

// Only a successful walk is cached; after a failure the next call tries again. The pointer is to
// the member itself, so it shows sectors that allocate() appends later.
Result<const std::vector<std::uint32_t>*> MiniSectorAllocator::stream_chain() {
    if (!stream_chain_) {
        VL_ASSIGN(auto ids, sectors().chain_ids(dir_.root().start_sector));
        stream_chain_ = std::move(ids);
    }
    return &*stream_chain_;
}

// The limit is what the chain's sectors can hold, not the root's stream length. Success also means
// that `stream_chain_` is filled, which lets callers dereference it afterwards.
Result<void> MiniSectorAllocator::check_in_stream(std::uint64_t pos, std::size_t n) {
    VL_ASSIGN(const auto* chain, stream_chain());
    if (pos + n > chain_len(sectors(), *chain))
        return Error::invalid_data("invalid sector id");
    return {};
}

void MiniSectorAllocator::load_image() {
    // A file held in memory whole needs no second copy of its mini stream.
    if (image_ || image_tried_ || sectors().file().in_memory() || !stream_chain_)
        return;
    // Set before the attempt, so that a stream that is too large or fails to read is not tried
    // again at each read.
    image_tried_ = true;
    const std::uint64_t len = chain_len(sectors(), *stream_chain_);
    if (len <= mini_image_limit) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(len));
        // A mini stream that the file does not wholly hold is read piece by piece, so that
        // the streams it does hold stay readable.
        if (read_chain(sectors(), *stream_chain_, 0, image))
            image_ = std::move(image);
    }
}

void MiniSectorAllocator::prepare_lock_free_reads() {
    (void)stream_chain();
    // No copy of the mini stream: a reader copies each stream's bytes out anyway, mostly once,
    // and a second copy of every small stream would stay in memory beside what the reader
    // keeps for as long as the file is open. The system's cache serves the reads instead.
    image_tried_ = true;
}

// Takes one of three ways: straight from the file's bytes in memory, from the image, or through
// the chain. The first needs the chain already cached, so a first read goes the general way, which
// fills it.
Result<void> MiniSectorAllocator::read_run(std::uint64_t pos, std::span<std::uint8_t> out) {
    const SectorFile& file = sectors().file();
    if (file.in_memory() && stream_chain_) {
        // The file's bytes are at hand: each piece is copied from where its sector lies,
        // with no step through the general chain reader (small streams make a read or two).
        const std::vector<std::uint32_t>& chain = *stream_chain_;
        // The shift and the mask rely on a sector size that is a power of two. With 512-byte
        // sectors, position 1000 is in the chain's sector 1 at offset 488, so the first piece is
        // at most 24 bytes.
        const std::uint32_t ss = file.sector_size();
        const int shift = std::countr_zero(ss);
        if (pos + out.size() > (std::uint64_t(chain.size()) << shift))
            return Error::invalid_data("invalid sector id");
        while (!out.empty()) {
            const std::uint32_t within = static_cast<std::uint32_t>(pos & (ss - 1));
            const std::size_t piece = std::min<std::size_t>(out.size(), ss - within);
            const std::optional<std::uint64_t> at =
                sectors().position(chain[static_cast<std::size_t>(pos >> shift)]);
            if (!at)
                return sectors().position_error(chain[static_cast<std::size_t>(pos >> shift)]);
            VL_TRY(file.read_at(*at + within, out.first(piece)));
            out = out.subspan(piece);
            pos += piece;
        }
        return {};
    }
    VL_TRY(check_in_stream(pos, out.size()));
    load_image();
    if (image_) {
        std::memcpy(out.data(), image_->data() + pos, out.size());
        return {};
    }
    return read_chain(sectors(), *stream_chain_, pos, out);
}

Result<void> MiniSectorAllocator::write_run(std::uint64_t pos,
                                            std::span<const std::uint8_t> bytes) {
    VL_TRY(check_in_stream(pos, bytes.size()));
    VL_TRY(for_each_run(sectors(), *stream_chain_, pos, bytes.size(),
                        [&](std::uint64_t at, std::uint64_t from, std::uint64_t n) {
                            return sectors().write_run(at,
                                                       bytes.subspan(static_cast<std::size_t>(from),
                                                                     static_cast<std::size_t>(n)));
                        }));
    // The image is changed only once the write has succeeded. It is as long as the chain's
    // sectors, so the check above covers this copy too.
    if (image_)
        std::memcpy(image_->data() + pos, bytes.data(), bytes.size());
    return {};
}

// An index equal to `len_` appends an entry and brings it into use. The dirty set holds sector
// indexes: with 512-byte sectors, 128 entries each, entry 300 marks sector 2.
void MiniSectorAllocator::set_minifat(std::uint32_t index, std::uint32_t value) {
    minifat_[index] = value;
    if (index == len_)
        ++len_;
    dirty_.insert(index / (sectors().sector_size() / 4));
}

// Reuses a free mini sector if it can, else appends one at `len_`, growing the MiniFAT and the
// mini stream as needed. The new entry is ENDOFCHAIN; joining it to a chain is left to link().
Result<std::uint32_t> MiniSectorAllocator::allocate() {
    while (!free_.empty()) {
        const std::uint32_t id = free_.back();
        free_.pop_back();
        // An id from the list counts only if its entry is still in use and free; others are
        // dropped.
        if (id < len_ && minifat_[id] == FREESECT) {
            set_minifat(id, ENDOFCHAIN);
            return id;
        }
    }

    SectorAllocator& sectors = this->sectors();
    SectorFile& file = sectors.file();
    const std::uint32_t ss = sectors.sector_size();
    VL_ASSIGN(const auto* stream, stream_chain());
    if (len_ >= minifat_.size()) {
        // The MiniFAT's sectors are full: one more, all free.
        VL_ASSIGN(const std::uint32_t s, sectors.allocate_sector());
        if (minifat_chain_.empty())
            file.set_header_u32(HDR_FIRST_MINIFAT, s);
        else
            sectors.link(minifat_chain_.back(), s);
        minifat_chain_.push_back(s);
        file.set_header_u32(HDR_NUM_MINIFAT, static_cast<std::uint32_t>(minifat_chain_.size()));
        minifat_.resize(minifat_chain_.size() * (ss / 4), FREESECT);
    }
    // After growth this is the new sector's first entry, so setting it also marks that sector for
    // writing, with its other entries free.
    const auto m = static_cast<std::uint32_t>(len_);
    set_minifat(m, ENDOFCHAIN);

    DirEntry& root = dir_.root();
    const std::uint64_t end = (std::uint64_t(m) + 1) * MINI_SECTOR_LEN;
    // With 512-byte sectors holding 8 mini sectors, mini sector 8 ends at 576 and needs a second
    // regular sector, while 9 to 15 then fit without another.
    if (end > chain_len(sectors, *stream)) {
        VL_ASSIGN(const std::uint32_t s, sectors.allocate_sector());
        if (stream_chain_->empty())
            root.start_sector = s;
        else
            sectors.link(stream_chain_->back(), s);
        stream_chain_->push_back(s);
        // Keeps the image as long as the chain, which the copies in read_run() and write_run()
        // depend on.
        if (image_)
            image_->resize(image_->size() + ss, 0);
    }
    root.stream_len = std::max(root.stream_len, end);
    dir_.store_position(0);
    return m;
}

Result<void> MiniSectorAllocator::free_mini_sectors(std::span<const std::uint32_t> ids) {
    for (const std::uint32_t id : ids) {
        if (id >= len_)
            return Error::invalid_data(fmt::format(
                "Found reference to mini sector {}, but MiniFAT has only {} entries", id, len_));
        // Entries are marked as the loop goes, so an id listed twice is caught here as well.
        if (minifat_[id] == FREESECT)
            return Error::invalid_input(fmt::format("sector {} freed twice", id));
        set_minifat(id, FREESECT);
        free_.push_back(id);
    }
    DirEntry& root = dir_.root();
    const std::uint64_t old_len = root.stream_len;
    // Entries freed by earlier calls go too: with 3 already free and 4 freed now, `len_` falls
    // from 5 to 3 and a 320-byte stream becomes 192. The regular sectors stay in `stream_chain_`,
    // for allocate() to fill again.
    while (len_ > 0 && minifat_[len_ - 1] == FREESECT) {
        --len_;
        root.stream_len =
            root.stream_len >= MINI_SECTOR_LEN ? root.stream_len - MINI_SECTOR_LEN : 0;
    }
    std::erase_if(free_, [&](std::uint32_t f) { return f >= len_; });
    if (root.stream_len != old_len)
        dir_.store_position(0);
    return {};
}

Result<void> MiniSectorAllocator::write_tables() {
    const std::size_t per = sectors().sector_size() / 4;
    std::vector<std::uint8_t> bytes(per * 4);
    // `k` indexes the MiniFAT's chain, which gives the sector to write. The set is cleared only
    // after every write succeeds, so a failed call can be repeated.
    for (const std::size_t k : dirty_) {
        for (std::size_t i = 0; i < per; ++i)
            common::write_le<std::uint32_t>(bytes.data() + 4 * i, minifat_[k * per + i]);
        VL_TRY(sectors().file().write_sector(minifat_chain_[k], bytes));
    }
    dirty_.clear();
    return {};
}

} // namespace vellum::internal
