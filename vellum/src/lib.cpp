// Opening a compound file, its walk and its streams' lookup.
#include "vellum/compound_file.hpp"
#include "vellum/names.hpp"

#include "internal/state.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <unordered_set>

namespace vellum {

using namespace internal;

const char* to_string(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::not_found:
        return "not found";
    case ErrorKind::invalid_input:
        return "invalid input";
    case ErrorKind::invalid_data:
        return "invalid data";
    case ErrorKind::unexpected_eof:
        return "unexpected end of data";
    case ErrorKind::write_zero:
        return "write zero";
    case ErrorKind::other:
        return "other";
    case ErrorKind::os:
        return "operating-system error";
    }
    return "unknown";
}

Error Error::from_errno(int code) {
    return {ErrorKind::os, std::strerror(code), code};
}

const char* to_string(ObjectType type) {
    switch (type) {
    case ObjectType::unallocated:
        return "Unallocated";
    case ObjectType::storage:
        return "Storage";
    case ObjectType::stream:
        return "Stream";
    case ObjectType::root:
        return "Root";
    }
    return "Unknown";
}

namespace {

struct Header {
    std::uint16_t major_version = 0;
    std::uint32_t sector_size = 0;
    std::uint32_t num_fat_sectors = 0;
    std::uint32_t first_dir_sector = 0;
    std::uint32_t first_minifat_sector = 0;
    std::uint32_t first_difat_sector = 0;
    std::vector<std::uint32_t> difat; // the 109 header entries
};

std::string hex_list(const std::uint8_t* b, std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            out += ", ";
        out += fmt::format("{:x}", b[i]);
    }
    return out + "]";
}

Result<Header> read_header(int fd, std::uint64_t file_len) {
    if (file_len < HEADER_LEN)
        return Error::invalid_data(fmt::format("Invalid CFB file ({} bytes is too small)", file_len));
    std::uint8_t h[HEADER_LEN];
    VL_TRY(read_exact_at(fd, 0, h));

    static constexpr std::uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (std::memcmp(h, magic, 8) != 0)
        return Error::invalid_data(
            fmt::format("Invalid CFB file (wrong magic number): {}", hex_list(h, 8)));
    Header hdr;
    hdr.major_version = get_u16(h + 26);
    const std::uint16_t bom = get_u16(h + 28);
    if (bom != 0xFFFE)
        return Error::invalid_data(fmt::format(
            "Invalid CFB byte order mark (expected 0x{:04X}, found 0x{:04X})", 0xFFFE, bom));
    if (hdr.major_version != 3 && hdr.major_version != 4)
        return Error::invalid_data(fmt::format("CFB version {} is not supported", hdr.major_version));
    const std::uint16_t shift = get_u16(h + 30);
    if (shift != 9 && shift != 12)
        return Error::invalid_data(fmt::format("Unsupported sector shift {} (expected 9 or 12)", shift));
    hdr.sector_size = 1u << shift;
    const std::uint16_t mini_shift = get_u16(h + 32);
    if (mini_shift != 6)
        return Error::invalid_data(
            fmt::format("Incorrect mini sector shift (expected {}, found {})", 6, mini_shift));
    hdr.num_fat_sectors = get_u32(h + 44);
    hdr.first_dir_sector = get_u32(h + 48);
    const std::uint32_t cutoff = get_u32(h + 56);
    if (cutoff != MINI_STREAM_CUTOFF)
        return Error::invalid_data(
            fmt::format("Incorrect mini stream cutoff (expected {}, found {})", MINI_STREAM_CUTOFF, cutoff));
    hdr.first_minifat_sector = get_u32(h + 60);
    hdr.first_difat_sector = get_u32(h + 68);
    if (hdr.first_difat_sector == FREESECT)
        hdr.first_difat_sector = ENDOFCHAIN;

    hdr.difat.assign(HEADER_DIFAT_ENTRIES, FREESECT);
    for (std::uint32_t i = 0; i < HEADER_DIFAT_ENTRIES; ++i) {
        const std::uint32_t v = get_u32(h + HDR_DIFAT_ARRAY + 4 * i);
        if (v == FREESECT)
            break;
        if (v > MAXREGSECT)
            return Error::invalid_data(
                fmt::format("Initial DIFAT array refers to invalid sector index 0x{:08X}", v));
        hdr.difat[i] = v;
    }
    return hdr;
}

// Reads the whole directory chain into entries.
Result<std::vector<DirEntry>> read_directory(const SectorAllocator& alloc, std::uint32_t first) {
    const SectorFile& file = alloc.file();
    const std::uint32_t ss = file.sector_size();
    const std::uint32_t count = file.sector_count();
    std::vector<DirEntry> entries;
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint8_t> sector(ss);
    std::uint32_t id = first;
    while (id != ENDOFCHAIN) {
        if (id > MAXREGSECT)
            return Error::invalid_data(fmt::format("Directory chain includes invalid sector index {}", id));
        if (id >= count)
            return Error::invalid_data(fmt::format(
                "Directory chain includes sector index {}, but sector count is only {}", id, count));
        if (!seen.insert(id).second)
            return Error::invalid_data(fmt::format("Directory chain includes duplicate sector index {}", id));
        VL_TRY(file.read_in_sector(id, 0, sector));
        for (std::uint32_t off = 0; off < ss; off += DIR_ENTRY_LEN) {
            VL_ASSIGN(auto e, DirEntry::read(std::span<const std::uint8_t, DIR_ENTRY_LEN>(
                                                 sector.data() + off, DIR_ENTRY_LEN),
                                             ss == 4096));
            entries.push_back(std::move(e));
        }
        VL_ASSIGN(id, alloc.next(id));
    }
    return entries;
}

Result<std::shared_ptr<SharedState>> open_state(UniqueFd fd) {
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0)
        return Error::from_errno(errno);
    const auto file_len = static_cast<std::uint64_t>(end);

    VL_ASSIGN(Header hdr, read_header(fd.get(), file_len));
    const std::uint32_t ss = hdr.sector_size;
    if (file_len > (std::uint64_t(MAXREGSECT) + 1) * ss)
        return Error::invalid_data(fmt::format("Invalid CFB file ({} bytes is too large)", file_len));
    if (file_len < ss)
        return Error::invalid_data(
            fmt::format("Invalid CFB file (length of {} < sector length of {})", file_len, ss));
    const auto sector_count = static_cast<std::uint32_t>((file_len + ss - 1) / ss - 1);
    SectorFile file(std::move(fd), ss, sector_count);

    // DIFAT: the header's entries, then those of the DIFAT chain.
    std::vector<std::uint32_t> difat = hdr.difat;
    std::vector<std::uint32_t> difat_sectors;
    {
        std::unordered_set<std::uint32_t> seen;
        std::vector<std::uint8_t> sector(ss);
        std::uint32_t id = hdr.first_difat_sector;
        while (id != ENDOFCHAIN && id != FREESECT) {
            if (id > MAXREGSECT)
                return Error::invalid_data(fmt::format("DIFAT chain includes invalid sector index {}", id));
            if (id >= sector_count)
                break; // a chain running past the end of the file is cut there
            if (!seen.insert(id).second)
                return Error::invalid_data(fmt::format("DIFAT chain includes duplicate sector index {}", id));
            difat_sectors.push_back(id);
            VL_TRY(file.read_in_sector(id, 0, sector));
            for (std::uint32_t i = 0; i < ss / 4 - 1; ++i) {
                const std::uint32_t v = get_u32(sector.data() + 4 * i);
                if (v > MAXREGSECT && v != FREESECT)
                    return Error::invalid_data(fmt::format("DIFAT refers to invalid sector index {}", v));
                difat.push_back(v);
            }
            id = get_u32(sector.data() + ss - 4);
        }
    }
    const std::size_t keep_zeros = std::max<std::size_t>(HEADER_DIFAT_ENTRIES, hdr.num_fat_sectors);
    while (difat.size() > keep_zeros && difat.back() == 0)
        difat.pop_back();
    while (!difat.empty() && difat.back() == FREESECT)
        difat.pop_back();

    // FAT: every entry of every FAT sector, then exactly one entry per sector.
    std::vector<std::uint32_t> fat;
    {
        std::vector<std::uint8_t> sector(ss);
        for (std::uint32_t id : difat) {
            if (id >= sector_count)
                return Error::invalid_data(fmt::format(
                    "DIFAT refers to sector {}, but sector count is only {}", id, sector_count));
            if (fat.size() >= sector_count)
                continue; // surplus entries would be cut anyway; keeps memory bounded
            VL_TRY(file.read_in_sector(id, 0, sector));
            for (std::uint32_t i = 0; i < ss / 4; ++i)
                fat.push_back(get_u32(sector.data() + 4 * i));
        }
        fat.resize(sector_count, FREESECT);
    }
    VL_ASSIGN(auto alloc, SectorAllocator::create(std::move(file), std::move(difat_sectors),
                                                  std::move(difat), std::move(fat)));

    std::vector<DirEntry> entries;
    if (hdr.first_dir_sector != ENDOFCHAIN) {
        VL_ASSIGN(entries, read_directory(alloc, hdr.first_dir_sector));
    }
    VL_ASSIGN(auto dir, Directory::create(std::move(alloc), std::move(entries), hdr.first_dir_sector));

    std::vector<std::uint32_t> minifat;
    {
        VL_ASSIGN(auto chain, SectorChain::open(dir.sectors(), hdr.first_minifat_sector, SectorFill::fat));
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(chain.len()));
        VL_TRY(chain.read_exact(bytes));
        minifat.resize(bytes.size() / 4);
        for (std::size_t i = 0; i < minifat.size(); ++i)
            minifat[i] = get_u32(bytes.data() + 4 * i);
        while (!minifat.empty() && minifat.back() == FREESECT)
            minifat.pop_back();
    }
    VL_ASSIGN(auto mini, MiniSectorAllocator::create(std::move(dir), std::move(minifat),
                                                     hdr.first_minifat_sector));
    return std::make_shared<SharedState>(std::move(mini));
}

} // namespace

CompoundFile::CompoundFile(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

Result<CompoundFile> CompoundFile::open(int fd) {
    VL_ASSIGN(auto state, open_state(UniqueFd(fd)));
    return CompoundFile(std::move(state));
}

namespace {
Result<CompoundFile> open_with_flags(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno);
    return CompoundFile::open(fd);
}
} // namespace

Result<CompoundFile> CompoundFile::open_path(const std::filesystem::path& path) {
    return open_with_flags(path, O_RDONLY);
}

Result<CompoundFile> CompoundFile::open_rw(const std::filesystem::path& path) {
    return open_with_flags(path, O_RDWR);
}

std::uint32_t CompoundFile::sector_size() const {
    std::shared_lock guard(state_->lock);
    return state_->alloc.directory().sectors().sector_size();
}

Result<void> CompoundFile::flush() {
    std::unique_lock guard(state_->lock);
    if (::fsync(state_->alloc.fd()) != 0 && errno != EINVAL && errno != EROFS)
        return Error::from_errno(errno);
    return {};
}

Result<Stream> CompoundFile::open_stream(std::string_view path) const {
    VL_ASSIGN(const auto names, name_chain(path));
    std::vector<std::u16string> wide;
    wide.reserve(names.size());
    for (const auto& n : names) {
        VL_ASSIGN(auto w, to_utf16(n));
        wide.push_back(std::move(w));
    }
    std::shared_lock guard(state_->lock);
    const Directory& dir = state_->alloc.directory();
    const auto id = dir.lookup(wide);
    if (!id)
        return Error::not_found(fmt::format("No such stream: {}", join_path(names)));
    const DirEntry& e = dir.entry(*id);
    if (e.type != ObjectType::stream)
        return Error::invalid_input(fmt::format("Not a stream: {}", join_path(names)));
    return Stream(state_, *id, e.stream_len);
}

Entries CompoundFile::walk() const {
    return Entries(state_, true);
}

Entries::Entries(std::shared_ptr<SharedState> state, bool recursive)
    : state_(std::move(state)), recursive_(recursive) {
    stack_.push_back({"/", 0, false});
}

void Entries::push_left_spine(const std::string& parent, std::uint32_t id) {
    const Directory& dir = state_->alloc.directory();
    // Bounded by the entry count: the tree below a checked entry has no loops.
    std::size_t steps = 0;
    while (id != NOSTREAM && id < dir.size() && steps++ <= dir.size()) {
        stack_.push_back({parent, id, true});
        id = dir.entry(id).left;
    }
}

std::optional<EntryInfo> Entries::next() {
    if (stack_.empty())
        return std::nullopt;
    Item item = std::move(stack_.back());
    stack_.pop_back();

    std::shared_lock guard(state_->lock);
    const Directory& dir = state_->alloc.directory();
    const DirEntry& e = dir.entry(item.id);
    EntryInfo info;
    info.name = to_utf8(e.name);
    if (e.type == ObjectType::root) {
        info.path = item.parent_path;
    } else {
        info.path = item.parent_path;
        if (info.path.empty() || info.path.back() != '/')
            info.path += '/';
        info.path += info.name;
    }
    if (item.visit_siblings)
        push_left_spine(item.parent_path, e.right);
    if (recursive_ && e.type != ObjectType::stream)
        push_left_spine(info.path, e.child);
    info.type = e.type;
    info.clsid = e.clsid;
    info.state_bits = e.state_bits;
    info.creation_time = e.creation_time;
    info.modification_time = e.modification_time;
    info.stream_len = e.stream_len;
    return info;
}

} // namespace vellum
