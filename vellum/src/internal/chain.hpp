// A chain of sectors (or of mini sectors) read and written as one run of bytes. The chain's
// ids are kept by its owner for as long as it lives and extended as it grows, so that no
// read or write walks the table again.
#pragma once

#include "alloc.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace vellum::internal {

// `Alloc` supplies the unit size, where a unit starts in its position space (the file for
// sectors, the mini stream for mini sectors), reads and writes of runs of positions, and
// how units are taken and linked: SectorAllocator or MiniSectorAllocator.
template <class Alloc>
std::uint64_t chain_len(const Alloc& alloc, std::span<const std::uint32_t> ids) {
    return std::uint64_t(ids.size()) * alloc.unit_size();
}

// Visits the chain's bytes [offset, offset + count) as runs of consecutive positions:
// visit(position, index into the bytes, length).
template <class Alloc, class Visit>
Result<void> for_each_run(Alloc& alloc, std::span<const std::uint32_t> ids, std::uint64_t offset,
                          std::uint64_t count, Visit visit) {
    const std::uint32_t unit = alloc.unit_size();
    // Units are powers of two (64-byte mini sectors, 512- or 4096-byte sectors): a shift and
    // a mask instead of a division per run, which reads of small streams pay per unit.
    const int shift = std::countr_zero(unit);
    if (offset + count > chain_len(alloc, ids))
        return Error::unexpected_eof("failed to fill whole buffer");
    std::uint64_t done = 0;
    while (done < count) {
        std::size_t index = static_cast<std::size_t>((offset + done) >> shift);
        const auto within = static_cast<std::uint32_t>((offset + done) & (unit - 1));
        const std::optional<std::uint64_t> at = alloc.position(ids[index]);
        if (!at)
            return alloc.position_error(ids[index]);
        const std::uint64_t start = *at;
        std::uint64_t n = std::min<std::uint64_t>(count - done, unit - within);
        // Units that lie one after another are one run; a failing unit is reported on its own.
        while (done + n < count && index + 1 < ids.size()) {
            const std::optional<std::uint64_t> next = alloc.position(ids[index + 1]);
            if (!next || *next != start + within + n)
                break;
            ++index;
            n = std::min<std::uint64_t>(count - done, n + unit);
        }
        VL_TRY(visit(start + within, done, n));
        done += n;
    }
    return {};
}

template <class Alloc>
Result<void> read_chain(Alloc& alloc, std::span<const std::uint32_t> ids, std::uint64_t offset,
                        std::span<std::uint8_t> out) {
    return for_each_run(alloc, ids, offset, out.size(),
                        [&](std::uint64_t pos, std::uint64_t at, std::uint64_t n) {
                            return alloc.read_run(pos, out.subspan(static_cast<std::size_t>(at),
                                                                   static_cast<std::size_t>(n)));
                        });
}

// Adds units at the end until the chain holds `length` bytes.
template <class Alloc>
Result<void> extend_chain(Alloc& alloc, std::vector<std::uint32_t>& ids, std::uint64_t length) {
    while (chain_len(alloc, ids) < length) {
        VL_ASSIGN(const std::uint32_t id, alloc.allocate());
        if (!ids.empty())
            alloc.link(ids.back(), id);
        ids.push_back(id);
    }
    return {};
}

// Writes all bytes at `offset`, adding units at the end as needed.
template <class Alloc>
Result<void> write_chain(Alloc& alloc, std::vector<std::uint32_t>& ids, std::uint64_t offset,
                         std::span<const std::uint8_t> bytes) {
    if (offset > chain_len(alloc, ids))
        return Error::invalid_input(fmt::format("Cannot seek to {}, chain length is {} bytes",
                                                offset, chain_len(alloc, ids)));
    VL_TRY(extend_chain(alloc, ids, offset + bytes.size()));
    return for_each_run(alloc, ids, offset, bytes.size(),
                        [&](std::uint64_t pos, std::uint64_t at, std::uint64_t n) {
                            return alloc.write_run(pos, bytes.subspan(static_cast<std::size_t>(at),
                                                                      static_cast<std::size_t>(n)));
                        });
}

// Makes the bytes [from, to) of the chain read as zeros, adding units as needed. Units that
// already read as zeros (past the end of the file) are not written.
template <class Alloc>
Result<void> zero_chain(Alloc& alloc, std::vector<std::uint32_t>& ids, std::uint64_t from,
                        std::uint64_t to) {
    if (from >= to)
        return {};
    VL_TRY(extend_chain(alloc, ids, to));
    const std::uint32_t unit = alloc.unit_size();
    static const std::vector<std::uint8_t> zeros(1 << 16, 0);
    auto write_zeros = [&](std::uint64_t pos, std::uint64_t, std::uint64_t n) -> Result<void> {
        for (std::uint64_t done = 0; done < n;) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(n - done, zeros.size()));
            VL_TRY(alloc.write_run(pos + done, std::span(zeros).first(piece)));
            done += piece;
        }
        return {};
    };
    std::uint64_t offset = from;
    while (offset < to) {
        std::uint64_t end = std::min<std::uint64_t>(to, (offset / unit + 1) * unit);
        if (alloc.reads_as_zeros(ids[static_cast<std::size_t>(offset / unit)])) {
            offset = end;
            continue;
        }
        while (end < to && !alloc.reads_as_zeros(ids[static_cast<std::size_t>(end / unit)]))
            end = std::min<std::uint64_t>(to, end + unit);
        VL_TRY(for_each_run(alloc, ids, offset, end - offset, write_zeros));
        offset = end;
    }
    return {};
}

// Cuts the chain to the units that hold `length` bytes; returns the ids cut off, which the
// caller frees once the shorter chain is committed.
template <class Alloc>
std::vector<std::uint32_t> truncate_chain(Alloc& alloc, std::vector<std::uint32_t>& ids,
                                          std::uint64_t length) {
    const std::uint32_t unit = alloc.unit_size();
    const auto keep = static_cast<std::size_t>((length + unit - 1) / unit);
    if (keep >= ids.size())
        return {};
    std::vector<std::uint32_t> cut(ids.begin() + static_cast<std::ptrdiff_t>(keep), ids.end());
    ids.resize(keep);
    if (!ids.empty())
        alloc.link(ids.back(), ENDOFCHAIN);
    return cut;
}

} // namespace vellum::internal
