/*
 * Reads and writes a file by position through its descriptor, or serves sectors from a copy of the
 * whole file once load_whole() has made one. Sector numbers become offsets after the header, and
 * the known file length follows each write and extension. Header fields are changed in memory and
 * reach the file when write_header() is called.
 */
#include "sector_file.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vellum::internal {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    // Moving onto itself must do nothing, or the descriptor would be closed and its number kept.
    // Otherwise the source is left with -1, which its destructor does not close.
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

// pread may return fewer bytes than asked, so the loop goes on from where it stopped and retries
// when a signal interrupts. Zero with bytes still wanted means the end of the file.
Result<void> read_exact_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno(errno);
        }
        if (n == 0)
            return Error::unexpected_eof("failed to fill whole buffer");
        out = out.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<void> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno(errno);
        }
        // Without this a write that makes no progress would loop forever.
        if (n == 0)
            return Error::write_zero("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<void> SectorFile::load_whole() {
    // Not zeroed first: every byte is read over at once.
    auto bytes =
        std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(file_len_));
    VL_TRY(
        read_exact_at(fd_.get(), 0, std::span(bytes.get(), static_cast<std::size_t>(file_len_))));
    // Set only after the full read, so a failure leaves the file served through its descriptor.
    whole_ = std::move(bytes);
    whole_len_ = static_cast<std::size_t>(file_len_);
    return {};
}

Error SectorFile::past_end(std::uint32_t sector) const {
    return Error::invalid_data(fmt::format(
        "Tried to seek to sector {}, but sector count is only {}", sector, sector_count_));
}

Error SectorFile::past_data() {
    return Error::unexpected_eof("failed to fill whole buffer");
}

std::optional<std::span<const std::uint8_t>>
SectorFile::sector_in_memory(std::uint32_t sector) const {
    // The header takes the place of one sector, so with 512-byte sectors sector 2 starts at 1536.
    // In a file of 2000 bytes it has only 464 bytes and nothing is returned; comparing the offset
    // first keeps the subtraction from wrapping.
    const std::uint64_t offset = (std::uint64_t(sector) + 1) * sector_size_;
    if (!whole_ || sector >= sector_count_ || offset > whole_len_ ||
        whole_len_ - offset < sector_size_)
        return std::nullopt;
    return std::span<const std::uint8_t>(whole_.get() + offset, sector_size_);
}

Result<void> SectorFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Only files open for reading only are held in memory, and what refers into their bytes
    // (the entries' names) relies on those staying as they are.
    if (whole_)
        return Error(ErrorKind::os, "The file is open for reading only", EBADF);
    VL_TRY(write_all_at(fd_.get(), offset, bytes));
    // A write inside the file leaves the length alone; one past the end moves it.
    file_len_ = std::max(file_len_, offset + bytes.size());
    return {};
}

Result<void> SectorFile::read_in_sector(std::uint32_t sector, std::uint32_t offset,
                                        std::span<std::uint8_t> out) const {
    VL_ASSIGN(const auto pos, offset_of(sector, offset));
    return read_at(pos, out);
}

Result<void> SectorFile::write_sector(std::uint32_t sector, std::span<const std::uint8_t> bytes) {
    VL_ASSIGN(const auto pos, offset_of(sector, 0));
    return write_at(pos, bytes);
}

Result<void> SectorFile::extend_over_sectors() {
    // One more than the count, for the header: 3 sectors of 512 bytes need 2048. The file is never
    // shortened here, and the bytes that ftruncate adds read as zeros.
    const std::uint64_t needed = (std::uint64_t(sector_count_) + 1) * sector_size_;
    if (file_len_ >= needed)
        return {};
    if (::ftruncate(fd_.get(), static_cast<off_t>(needed)) != 0)
        return Error::from_errno(errno);
    file_len_ = needed;
    return {};
}

void SectorFile::set_header_u32(std::uint32_t offset, std::uint32_t value) {
    // Storing the same value does not mark the header, which spares write_header() a needless
    // write.
    if (header_u32(offset) == value)
        return;
    common::write_le<std::uint32_t>(header_.data() + offset, value);
    header_dirty_ = true;
}

Result<void> SectorFile::write_header() {
    if (!header_dirty_)
        return {};
    VL_TRY(write_at(0, header_));
    // Reached only when the write succeeded, so after an error the header stays marked for the
    // next call.
    header_dirty_ = false;
    return {};
}

} // namespace vellum::internal
