// The open file seen as a header and a sequence of sectors.
#pragma once

#include "common.hpp"

#include <cstdint>
#include <span>

namespace vellum::internal {

// How a sector is filled when it is taken into use.
enum class SectorFill : std::uint8_t { zero, fat, difat, dir };

// Owns a file descriptor; closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Positioned reads and writes that retry short and interrupted calls.
Result<void> read_exact_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out);
Result<void> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

class SectorFile {
public:
    SectorFile(UniqueFd fd, std::uint32_t sector_size, std::uint32_t sector_count)
        : fd_(std::move(fd)), sector_size_(sector_size), sector_count_(sector_count) {}

    std::uint32_t sector_size() const { return sector_size_; }
    std::uint32_t sector_count() const { return sector_count_; }
    int fd() const { return fd_.get(); }

    // File offset of a byte inside a sector that lies in the file.
    Result<std::uint64_t> offset_of(std::uint32_t sector, std::uint32_t offset_in_sector) const;

    // Reads or writes bytes that stay inside one sector.
    Result<void> read_in_sector(std::uint32_t sector, std::uint32_t offset,
                                std::span<std::uint8_t> out) const;
    Result<void> write_in_sector(std::uint32_t sector, std::uint32_t offset,
                                 std::span<const std::uint8_t> bytes);

    // Fills a sector; the sector just past the end extends the file by one sector.
    Result<void> init_sector(std::uint32_t sector, SectorFill fill);

    // Rewrites one 32-bit field of the 512-byte header.
    Result<void> write_header_u32(std::uint32_t offset, std::uint32_t value);

private:
    UniqueFd fd_;
    std::uint32_t sector_size_;
    std::uint32_t sector_count_;
};

} // namespace vellum::internal
