// The open file seen as a header and a sequence of sectors.
#pragma once

#include "common.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vellum::internal {

// Owns a file descriptor; closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Positioned reads and writes that retry short and interrupted calls.
Result<void> read_exact_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out);
Result<void> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// The file under the tables. The header is kept in memory and written back whole when one of
// its fields changed; a small file opened for reading only is read whole, once.
class SectorFile {
public:
    SectorFile(UniqueFd fd, std::uint32_t sector_size, std::uint32_t sector_count,
               std::uint64_t file_len, const std::array<std::uint8_t, HEADER_LEN>& header)
        : fd_(std::move(fd)), sector_size_(sector_size), sector_count_(sector_count),
          file_len_(file_len), header_(header) {}

    std::uint32_t sector_size() const { return sector_size_; }
    std::uint32_t sector_count() const { return sector_count_; }
    int fd() const { return fd_.get(); }

    // Serves every later read from memory: for small files that are only read.
    Result<void> load_whole();
    bool in_memory() const { return whole_ != nullptr; }
    // The file's bytes when held in memory: they stay in place until the file is closed.
    const std::uint8_t* image() const { return whole_.get(); }

    // File offset of a byte inside a sector that lies in the file (inline: reads of small
    // streams ask once per unit).
    Result<std::uint64_t> offset_of(std::uint32_t sector, std::uint32_t offset_in_sector) const {
        if (sector >= sector_count_)
            return past_end(sector);
        return (std::uint64_t(sector) + 1) * sector_size_ + offset_in_sector;
    }
    // True when the sector lies wholly past the end of the bytes the file holds: it reads as
    // zeros once the file is extended over it.
    bool beyond_end(std::uint32_t sector) const {
        return (std::uint64_t(sector) + 1) * sector_size_ >= file_len_;
    }

    // Inline: reads of small streams from a file in memory make one per run of units.
    Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
        if (!whole_)
            return read_exact_at(fd_.get(), offset, out);
        if (offset > whole_len_ || whole_len_ - offset < out.size())
            return past_data();
        std::memcpy(out.data(), whole_.get() + offset, out.size());
        return {};
    }
    // The bytes of a sector where the file is held in memory, else nothing: its reader then
    // needs no copy.
    std::optional<std::span<const std::uint8_t>> sector_in_memory(std::uint32_t sector) const;
    Result<void> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    Result<void> read_in_sector(std::uint32_t sector, std::uint32_t offset,
                                std::span<std::uint8_t> out) const;
    Result<void> write_sector(std::uint32_t sector, std::span<const std::uint8_t> bytes);

    // A sector taken into use just past the end raises the count; the file grows at commit.
    void note_sector_used(std::uint32_t sector) {
        if (sector >= sector_count_)
            sector_count_ = sector + 1;
    }
    // Extends the file over every counted sector (new sectors read as zeros).
    Result<void> extend_over_sectors();

    std::uint32_t header_u32(std::uint32_t offset) const {
        return common::le32(header_.data() + offset);
    }
    void set_header_u32(std::uint32_t offset, std::uint32_t value);
    // Writes the header if one of its fields changed.
    Result<void> write_header();

private:
    Error past_end(std::uint32_t sector) const;
    static Error past_data();

    UniqueFd fd_;
    std::uint32_t sector_size_;
    std::uint32_t sector_count_;
    std::uint64_t file_len_;
    std::array<std::uint8_t, HEADER_LEN> header_;
    bool header_dirty_ = false;
    std::unique_ptr<std::uint8_t[]> whole_; // the file's bytes, when read whole
    std::size_t whole_len_ = 0;
};

} // namespace vellum::internal
