// A chain of sectors (or of mini sectors) read and written as one run of bytes.
#pragma once

#include "alloc.hpp"

#include <algorithm>

namespace vellum::internal {

// `Alloc` supplies the unit size, where a unit lies in the file, and how units are taken,
// linked and freed: SectorAllocator for regular sectors, MiniSectorAllocator for mini sectors.
template <class Alloc>
class BasicChain {
public:
    static Result<BasicChain> open(Alloc& alloc, std::uint32_t start, SectorFill fill) {
        VL_ASSIGN(auto ids, alloc.chain_ids(start));
        return BasicChain(alloc, std::move(ids), fill);
    }

    std::uint64_t len() const { return std::uint64_t(ids_.size()) * alloc_->unit_size(); }
    std::uint32_t start() const { return ids_.empty() ? ENDOFCHAIN : ids_.front(); }
    std::uint64_t offset() const { return offset_; }

    Result<void> seek(std::uint64_t offset) {
        if (offset > len())
            return Error::invalid_input(
                fmt::format("Cannot seek to {}, chain length is {} bytes", offset, len()));
        offset_ = offset;
        return {};
    }

    // Fills the whole buffer from the current offset. Units that lie one after another in
    // the file are read with one call.
    Result<void> read_exact(std::span<std::uint8_t> out) {
        const std::uint32_t unit = alloc_->unit_size();
        while (!out.empty()) {
            if (offset_ >= len())
                return Error::unexpected_eof("failed to fill whole buffer");
            const auto within = static_cast<std::uint32_t>(offset_ % unit);
            std::uint64_t index = offset_ / unit;
            VL_ASSIGN(const std::uint64_t pos, alloc_->locate(ids_[index], within));
            std::uint64_t n = std::min<std::uint64_t>({out.size(), unit - within, len() - offset_});
            while (n < out.size() && index + 1 < ids_.size()) {
                auto next = alloc_->locate(ids_[index + 1], 0);
                if (!next || *next != pos + n)
                    break; // a failing or distant unit is read (and reported) on its own
                ++index;
                n = std::min<std::uint64_t>({out.size(), n + unit, len() - offset_});
            }
            const auto count = static_cast<std::size_t>(n);
            VL_TRY(read_exact_at(alloc_->fd(), pos, out.first(count)));
            out = out.subspan(count);
            offset_ += count;
        }
        return {};
    }

    // Writes all bytes at the current offset, adding units at the end as needed.
    Result<void> write_all(std::span<const std::uint8_t> bytes) {
        const std::uint32_t unit = alloc_->unit_size();
        while (!bytes.empty()) {
            if (offset_ == len())
                VL_TRY(append_unit());
            const auto within = static_cast<std::uint32_t>(offset_ % unit);
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), unit - within));
            VL_ASSIGN(const std::uint64_t pos, alloc_->locate(ids_[offset_ / unit], within));
            VL_TRY(write_all_at(alloc_->fd(), pos, bytes.first(n)));
            bytes = bytes.subspan(n);
            offset_ += n;
        }
        return {};
    }

    // Grows or shrinks the chain to hold `length` bytes; 0 frees it.
    Result<void> set_len(std::uint64_t length) {
        const std::uint32_t unit = alloc_->unit_size();
        const std::uint64_t needed = (length + unit - 1) / unit;
        if (needed == 0) {
            VL_TRY(free());
        } else if (needed < ids_.size()) {
            const std::uint32_t first_dropped = ids_[needed];
            VL_TRY(alloc_->link(ids_[needed - 1], ENDOFCHAIN));
            ids_.resize(needed);
            VL_TRY(alloc_->free_from(first_dropped));
        } else {
            while (ids_.size() < needed)
                VL_TRY(append_unit());
        }
        offset_ = std::min(offset_, len());
        return {};
    }

    Result<void> free() {
        if (!ids_.empty()) {
            const std::uint32_t first = ids_.front();
            ids_.clear();
            offset_ = 0;
            VL_TRY(alloc_->free_from(first));
        }
        return {};
    }

private:
    BasicChain(Alloc& alloc, std::vector<std::uint32_t> ids, SectorFill fill)
        : alloc_(&alloc), ids_(std::move(ids)), fill_(fill) {}

    Result<void> append_unit() {
        VL_ASSIGN(const std::uint32_t id, alloc_->allocate(fill_));
        if (!ids_.empty())
            VL_TRY(alloc_->link(ids_.back(), id));
        ids_.push_back(id);
        return {};
    }

    Alloc* alloc_;
    std::vector<std::uint32_t> ids_;
    std::uint64_t offset_ = 0;
    SectorFill fill_;
};

using SectorChain = BasicChain<SectorAllocator>;

} // namespace vellum::internal
