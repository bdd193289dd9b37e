#include "sector_file.hpp"

#include "direntry.hpp"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace vellum::internal {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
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
        if (n == 0)
            return Error::write_zero("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<std::uint64_t> SectorFile::offset_of(std::uint32_t sector,
                                            std::uint32_t offset_in_sector) const {
    if (sector >= sector_count_)
        return Error::invalid_data(fmt::format("Tried to seek to sector {}, but sector count is only {}",
                                               sector, sector_count_));
    return (std::uint64_t(sector) + 1) * sector_size_ + offset_in_sector;
}

Result<void> SectorFile::read_in_sector(std::uint32_t sector, std::uint32_t offset,
                                        std::span<std::uint8_t> out) const {
    VL_ASSIGN(const auto pos, offset_of(sector, offset));
    return read_exact_at(fd_.get(), pos, out);
}

Result<void> SectorFile::write_in_sector(std::uint32_t sector, std::uint32_t offset,
                                         std::span<const std::uint8_t> bytes) {
    VL_ASSIGN(const auto pos, offset_of(sector, offset));
    return write_all_at(fd_.get(), pos, bytes);
}

Result<void> SectorFile::init_sector(std::uint32_t sector, SectorFill fill) {
    if (sector > sector_count_)
        return Error::invalid_data(fmt::format(
            "Tried to initialize sector {}, but sector count is only {}", sector, sector_count_));
    std::vector<std::uint8_t> bytes(sector_size_, 0);
    switch (fill) {
    case SectorFill::zero:
        break;
    case SectorFill::fat:
        std::fill(bytes.begin(), bytes.end(), 0xFF);
        break;
    case SectorFill::difat:
        std::fill(bytes.begin(), bytes.end(), 0xFF);
        put_u32(bytes.data() + sector_size_ - 4, ENDOFCHAIN);
        break;
    case SectorFill::dir:
        for (std::uint32_t off = 0; off < sector_size_; off += DIR_ENTRY_LEN)
            DirEntry::unallocated().encode(std::span<std::uint8_t, DIR_ENTRY_LEN>(bytes.data() + off, DIR_ENTRY_LEN));
        break;
    }
    VL_TRY(write_all_at(fd_.get(), (std::uint64_t(sector) + 1) * sector_size_, bytes));
    if (sector == sector_count_)
        ++sector_count_;
    return {};
}

Result<void> SectorFile::write_header_u32(std::uint32_t offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    put_u32(bytes, value);
    return write_all_at(fd_.get(), offset, bytes);
}

} // namespace vellum::internal
