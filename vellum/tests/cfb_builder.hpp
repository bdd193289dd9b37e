// A small compound-file writer for tests: builds a valid file from a tree of storages and
// streams with a known layout, so that tests can then damage chosen bytes.
#pragma once

#include "vellum/compound_file.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vellum::testkit {

// Markers of the sector tables and the directory, for building files and checking them.
inline constexpr std::uint32_t ENDOFCHAIN = 0xFFFFFFFE;
inline constexpr std::uint32_t FREESECT = 0xFFFFFFFF;
inline constexpr std::uint32_t FATSECT = 0xFFFFFFFD;
inline constexpr std::uint32_t DIFSECT = 0xFFFFFFFC;
inline constexpr std::uint32_t NOSTREAM = 0xFFFFFFFF;

struct Node {
    std::u16string name;
    bool storage = false;
    std::vector<std::uint8_t> data;       // streams only
    std::vector<Node> children;           // storages only
    std::array<std::uint8_t, 16> clsid{}; // storages only, UUID byte order

    static Node stream(std::u16string name, std::vector<std::uint8_t> data) {
        return Node{std::move(name), false, std::move(data), {}, {}};
    }
    static Node dir(std::u16string name, std::vector<Node> children,
                    std::array<std::uint8_t, 16> clsid = {}) {
        return Node{std::move(name), true, {}, std::move(children), clsid};
    }
};

struct BuildOptions {
    std::uint32_t sector_size = 512;
    std::uint16_t major_version = 0; // 0: 3 for 512-byte sectors, 4 for 4096
    std::uint32_t header_difat_limit =
        109; // FAT sector ids kept in the header; the rest in DIFAT sectors
    std::uint32_t extra_fat_sectors = 0; // spare FAT sectors (all free), to exercise growth
};

struct Cfb {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sector_size = 512;
    std::vector<std::uint32_t> fat_sectors;
    std::vector<std::uint32_t> difat_sectors;
    std::vector<std::uint32_t> dir_sectors;
    std::vector<std::uint32_t> minifat_sectors;
    std::vector<std::uint32_t> ministream_sectors;
    std::map<std::string, std::uint32_t> entry_ids; // "/A/b" -> directory entry id

    std::uint64_t sector_offset(std::uint32_t id) const {
        return (std::uint64_t(id) + 1) * sector_size;
    }
    void set_u16(std::uint64_t offset, std::uint16_t v);
    void set_u32(std::uint64_t offset, std::uint32_t v);
    std::uint32_t get_u32(std::uint64_t offset) const;
    // Byte offset of a directory entry (the directory chain is contiguous here).
    std::uint64_t entry_offset(std::uint32_t id) const;
    // A 32-bit field of the directory entry at a path ("/A/b"), by its offset inside the entry.
    std::uint32_t entry_u32(const std::string& path, std::uint32_t field) const;
    void set_entry_u32(const std::string& path, std::uint32_t field, std::uint32_t v);
    void set_fat(std::uint32_t index, std::uint32_t value);
    std::uint32_t fat(std::uint32_t index) const;
};

Cfb build_cfb(const std::vector<Node>& root_children, const BuildOptions& options = {});

// An anonymous in-memory file holding bytes; open() hands a duplicate descriptor to vellum,
// open for reading and writing.
class MemFile {
public:
    explicit MemFile(const std::vector<std::uint8_t>& bytes);
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    ~MemFile();
    Result<CompoundFile> open() const;
    // The same bytes through a second descriptor opened for reading only, which vellum reads
    // whole at opening.
    Result<CompoundFile> open_read_only() const;
    std::vector<std::uint8_t> bytes() const;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint8_t seed);

} // namespace vellum::testkit
