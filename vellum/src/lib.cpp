// Opening a compound file, its walk and its streams' lookup.
#include "vellum/compound_file.hpp"
#include "vellum/names.hpp"

#include "internal/state.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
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
    // Reached only by a value outside the enumerators above. With no default in the switch, the
    // compiler can warn when a new kind lacks its case.
    return "unknown";
}

// Takes the code as an argument so that the caller reads errno at once, before another call can
// change it.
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

// The parsed fields beside the raw bytes. The bytes go on to SectorFile, which writes the header
// back whole, so fields that are not parsed here keep their values.
struct Header {
    std::array<std::uint8_t, HEADER_LEN> bytes{};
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

// Reads and checks the fixed part of the header before anything uses its numbers. The length test
// comes first because the read must fill the whole buffer, and the magic number next, so that a
// file of another format is reported as such and not by some odd field.
Result<Header> read_header(int fd, std::uint64_t file_len) {
    if (file_len < HEADER_LEN)
        return Error::invalid_data(
            fmt::format("Invalid CFB file ({} bytes is too small)", file_len));
    std::uint8_t h[HEADER_LEN];
    VL_TRY(read_exact_at(fd, 0, h));

    static constexpr std::uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (std::memcmp(h, magic, 8) != 0)
        return Error::invalid_data(
            fmt::format("Invalid CFB file (wrong magic number): {}", hex_list(h, 8)));
    Header hdr;
    std::copy(std::begin(h), std::end(h), hdr.bytes.begin());
    hdr.major_version = common::le16(h + 26);
    // The file stores the bytes FE FF, which read as little-endian give 0xFFFE.
    const std::uint16_t bom = common::le16(h + 28);
    if (bom != 0xFFFE)
        return Error::invalid_data(fmt::format(
            "Invalid CFB byte order mark (expected 0x{:04X}, found 0x{:04X})", 0xFFFE, bom));
    if (hdr.major_version != 3 && hdr.major_version != 4)
        return Error::invalid_data(
            fmt::format("CFB version {} is not supported", hdr.major_version));
    const std::uint16_t shift = common::le16(h + 30);
    if (shift != 9 && shift != 12)
        return Error::invalid_data(
            fmt::format("Unsupported sector shift {} (expected 9 or 12)", shift));
    // A shift of 9 gives sectors of 512 bytes, one of 12 gives 4096. The check above keeps other
    // sizes out of the arithmetic that follows.
    hdr.sector_size = 1u << shift;
    const std::uint16_t mini_shift = common::le16(h + 32);
    if (mini_shift != 6)
        return Error::invalid_data(
            fmt::format("Incorrect mini sector shift (expected {}, found {})", 6, mini_shift));
    hdr.num_fat_sectors = common::le32(h + 44);
    hdr.first_dir_sector = common::le32(h + 48);
    const std::uint32_t cutoff = common::le32(h + 56);
    if (cutoff != MINI_STREAM_CUTOFF)
        return Error::invalid_data(fmt::format(
            "Incorrect mini stream cutoff (expected {}, found {})", MINI_STREAM_CUTOFF, cutoff));
    hdr.first_minifat_sector = common::le32(h + 60);
    // A free marker here also means that there is no DIFAT chain, so both spellings are brought to
    // one value. The copy in bytes keeps what the file had.
    hdr.first_difat_sector = common::le32(h + 68);
    if (hdr.first_difat_sector == FREESECT)
        hdr.first_difat_sector = ENDOFCHAIN;

    // Slots start out free because the loop stops at the first free entry: those after it are
    // neither read nor checked, and stay FREESECT.
    hdr.difat.assign(HEADER_DIFAT_ENTRIES, FREESECT);
    for (std::uint32_t i = 0; i < HEADER_DIFAT_ENTRIES; ++i) {
        const std::uint32_t v = common::le32(h + HDR_DIFAT_ARRAY + 4 * i);
        if (v == FREESECT)
            break;
        if (v > MAXREGSECT)
            return Error::invalid_data(
                fmt::format("Initial DIFAT array refers to invalid sector index 0x{:08X}", v));
        hdr.difat[i] = v;
    }
    return hdr;
}

// What read_directory hands to Directory::create. The pool in names stays empty when the file is
// held in memory and its names are used in place.
struct DirectoryRead {
    std::vector<DirEntry> entries;
    std::vector<char16_t> names;
    std::vector<std::uint32_t> sectors;
};

// Reads the whole directory chain into entries.
Result<DirectoryRead> read_directory(const SectorAllocator& alloc, std::uint32_t first) {
    const SectorFile& file = alloc.file();
    const std::uint32_t ss = file.sector_size();
    const std::uint32_t count = file.sector_count();
    DirectoryRead dir;
    // The chain first, so that the entries are stored once; a defect of the chain is
    // reported after those of the entries before it, as a sector-by-sector reading would.
    std::optional<Error> chain_error;
    for (std::uint32_t id = first; id != ENDOFCHAIN;) {
        if (id > MAXREGSECT) {
            chain_error = Error::invalid_data(
                fmt::format("Directory chain includes invalid sector index {}", id));
        } else if (id >= count) {
            chain_error = Error::invalid_data(
                fmt::format("Directory chain includes sector index {}, but sector count is only {}",
                            id, count));
        } else if ((!dir.sectors.empty() && id == first) || dir.sectors.size() >= count) {
            // The FAT check lets no sector be pointed to twice, so a chain can only loop
            // back to its start; the length bound is the guard of last resort.
            chain_error = Error::invalid_data(
                fmt::format("Directory chain includes duplicate sector index {}", id));
        }
        if (chain_error)
            break;
        dir.sectors.push_back(id);
        auto next = alloc.next(id);
        if (!next) {
            chain_error = std::move(next).error();
            break;
        }
        id = *next;
    }
    // The product with 31 bounds the places of names too: at most 138547332 entries pass, since
    // 138547332 * 31 is 4294967292, just under the 32-bit limit. It is computed in 64 bits so that
    // the test itself cannot wrap.
    const std::uint64_t entry_count = std::uint64_t(dir.sectors.size()) * (ss / DIR_ENTRY_LEN);
    // Entries are named by 32-bit ids, and so are the places of their names.
    if (entry_count * 31 > std::numeric_limits<std::uint32_t>::max())
        return Error::invalid_data(fmt::format(
            "Malformed directory ({} entries are more than ids can name)", entry_count));
    dir.entries.resize(static_cast<std::size_t>(entry_count));
    // A file held in memory keeps the names where it has them; others copy them into a pool,
    // with room for names of a dozen units, which most are (longer ones grow the pool).
    const bool in_place = std::endian::native == std::endian::little && file.in_memory();
    // Names in place are read as 16-bit units straight from the file's little-endian bytes, so a
    // big-endian host takes the pool even when the file is in memory.
    std::vector<char16_t>* pool = in_place ? nullptr : &dir.names;
    if (pool)
        pool->reserve(dir.entries.size() * 12);
    // One buffer serves every sector that has to be read from disk. Its contents last only until
    // the next such sector, which is why names are then copied into the pool.
    std::vector<std::uint8_t> sector(ss);
    std::size_t index = 0;
    for (const std::uint32_t id : dir.sectors) {
        auto bytes = file.sector_in_memory(id);
        if (!bytes) {
            VL_TRY(file.read_in_sector(id, 0, sector));
            bytes = sector;
        }
        // A file in memory is at most read_whole_limit bytes: unit places fit 32 bits.
        const auto first_unit = static_cast<std::uint32_t>((std::uint64_t(id) + 1) * ss / 2);
        // Places count 16-bit units from the start of the file. With 512-byte sectors, sector 0
        // begins at byte 512, or unit 256, and the entry 128 bytes into it at unit 320.
        for (std::uint32_t off = 0; off < ss; off += DIR_ENTRY_LEN)
            VL_TRY(DirEntry::read(bytes->subspan(off).first<DIR_ENTRY_LEN>(), ss == 4096,
                                  dir.entries[index++], pool, first_unit + off / 2));
    }
    if (chain_error)
        return *std::move(chain_error);
    // Room to read the last name as 32 units (see Directory::name), and a pool that is never
    // empty, which tells it from names in place.
    if (pool)
        pool->resize(pool->size() + 32, 0);
    return dir;
}

// Files up to this size that are opened for reading only are read whole, in one call.
constexpr std::uint64_t read_whole_limit = 8u << 20;

// Builds the layers from the bottom up: header, DIFAT, FAT, directory, MiniFAT. Each is needed to
// find the next, and each finished layer is moved into the one above, so the SectorFile ends up
// inside the allocators. The descriptor is owned from the start, so an error at any step closes
// it.
Result<std::shared_ptr<SharedState>> open_state(UniqueFd fd) {
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0)
        return Error::from_errno(errno);
    const auto file_len = static_cast<std::uint64_t>(end);

    VL_ASSIGN(Header hdr, read_header(fd.get(), file_len));
    const std::uint32_t ss = hdr.sector_size;
    // Keeps sector indexes within the regular range, so the 32-bit count below cannot overflow or
    // reach the special marker values.
    if (file_len > (std::uint64_t(MAXREGSECT) + 1) * ss)
        return Error::invalid_data(
            fmt::format("Invalid CFB file ({} bytes is too large)", file_len));
    if (file_len < ss)
        return Error::invalid_data(
            fmt::format("Invalid CFB file (length of {} < sector length of {})", file_len, ss));
    // A partial last sector counts as a whole one, and the header's sector is taken off: with
    // 512-byte sectors, 1536 bytes give 2 sectors and 1600 bytes give 3. The check above
    // guarantees at least one sector, so the subtraction cannot go below zero.
    const auto sector_count = static_cast<std::uint32_t>((file_len + ss - 1) / ss - 1);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // If the flags cannot be read, the file counts as writable, and its readers then take the
    // lock.
    const bool read_only = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
    SectorFile file(std::move(fd), ss, sector_count, file_len, hdr.bytes);
    // Done before the tables are read, so that those reads are served from memory too and
    // read_directory can leave the names in place.
    if (read_only && file_len <= read_whole_limit)
        VL_TRY(file.load_whole());

    // DIFAT: the header's entries, then those of the DIFAT chain.
    std::vector<std::uint32_t> difat = hdr.difat;
    std::vector<std::uint32_t> difat_sectors;
    {
        // Nothing has checked this chain yet, and a loop in it would never end, so visited sectors
        // are remembered. The directory's walk can do without such a set because the FAT has been
        // checked by then.
        std::unordered_set<std::uint32_t> seen;
        std::vector<std::uint8_t> sector(ss);
        std::uint32_t id = hdr.first_difat_sector;
        while (id != ENDOFCHAIN && id != FREESECT) {
            if (id > MAXREGSECT)
                return Error::invalid_data(
                    fmt::format("DIFAT chain includes invalid sector index {}", id));
            if (id >= sector_count)
                break; // a chain running past the end of the file is cut there
            if (!seen.insert(id).second)
                return Error::invalid_data(
                    fmt::format("DIFAT chain includes duplicate sector index {}", id));
            difat_sectors.push_back(id);
            VL_TRY(file.read_in_sector(id, 0, sector));
            // The last four bytes of a DIFAT sector are the link to the next one, not an entry: a
            // 512-byte sector holds 127 entries, with the link at byte 508.
            for (std::uint32_t i = 0; i < ss / 4 - 1; ++i) {
                const std::uint32_t v = common::le32(sector.data() + 4 * i);
                if (v > MAXREGSECT && v != FREESECT)
                    return Error::invalid_data(
                        fmt::format("DIFAT refers to invalid sector index {}", v));
                difat.push_back(v);
            }
            id = common::le32(sector.data() + ss - 4);
        }
    }
    // Trailing zeros beyond both the header's slots and the stated number of FAT sectors are taken
    // as padding, though 0 is also a valid sector index. With 110 FAT sectors and one 512-byte
    // DIFAT sector the list has 109 + 127 = 236 entries; if the last 126 are zero, it is cut to
    // 110.
    const std::size_t keep_zeros = std::max<std::size_t>(HEADER_DIFAT_ENTRIES, hdr.num_fat_sectors);
    while (difat.size() > keep_zeros && difat.back() == 0)
        difat.pop_back();
    // Only free entries at the end are dropped. One left between used entries fails the bound
    // check in the FAT loop, because its value lies above every possible sector count.
    while (!difat.empty() && difat.back() == FREESECT)
        difat.pop_back();

    // FAT: every entry of every FAT sector, cut to the sectors of the file. Sectors past the
    // FAT's entries are free; they cost no memory until the FAT grows over them.
    std::vector<std::uint32_t> fat;
    {
        std::vector<std::uint8_t> sector(ss);
        for (std::uint32_t id : difat) {
            if (id >= sector_count)
                return Error::invalid_data(fmt::format(
                    "DIFAT refers to sector {}, but sector count is only {}", id, sector_count));
            // With 512-byte sectors and 100 sectors in the file, the first FAT sector gives 128
            // entries and the later ones are no longer read, though their indexes are still
            // checked.
            if (fat.size() >= sector_count)
                continue; // surplus entries would be cut anyway; keeps memory bounded
            VL_TRY(file.read_in_sector(id, 0, sector));
            for (std::uint32_t i = 0; i < ss / 4; ++i)
                fat.push_back(common::le32(sector.data() + 4 * i));
        }
        // The last FAT sector usually describes more sectors than the file has. Without the cut, a
        // chain could lead to a sector past the end.
        if (fat.size() > sector_count)
            fat.resize(sector_count);
    }
    // The file moves into the allocator here; from now on it is reached through the allocators
    // only.
    VL_ASSIGN(auto alloc, SectorAllocator::create(std::move(file), std::move(difat_sectors),
                                                  std::move(difat), std::move(fat)));

    DirectoryRead read;
    // Without a directory chain the entries stay empty, and Directory::create is left to judge
    // that.
    if (hdr.first_dir_sector != ENDOFCHAIN) {
        VL_ASSIGN(read, read_directory(alloc, hdr.first_dir_sector));
    }
    VL_ASSIGN(auto dir, Directory::create(std::move(alloc), std::move(read.entries),
                                          std::move(read.names), std::move(read.sectors)));

    VL_ASSIGN(auto minifat_chain, dir.sectors().chain_ids(hdr.first_minifat_sector));
    std::vector<std::uint32_t> minifat;
    {
        // The MiniFAT is an ordinary chain of regular sectors, read in one go and then decoded
        // into 32-bit entries, 128 for each 512-byte sector.
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(chain_len(dir.sectors(), minifat_chain)));
        VL_TRY(read_chain(dir.sectors(), minifat_chain, 0, bytes));
        minifat.resize(bytes.size() / 4);
        for (std::size_t i = 0; i < minifat.size(); ++i)
            minifat[i] = common::le32(bytes.data() + 4 * i);
    }
    VL_ASSIGN(auto mini, MiniSectorAllocator::create(std::move(dir), std::move(minifat),
                                                     std::move(minifat_chain)));
    // Must happen before the state is shared: readers of a read-only file take no lock, so a table
    // filled in on first use would be a data race.
    if (read_only)
        mini.prepare_lock_free_reads();
    return std::make_shared<SharedState>(std::move(mini), read_only);
}

} // namespace

namespace internal {

// Runs when the last holder of the state lets go, which may be a walk that outlived its
// CompoundFile. The temporary file is removed here unless commit has renamed it.
SharedState::~SharedState() {
    if (replacement && !replacement->committed)
        ::unlink(replacement->temp.c_str());
}

// To be called before the tables are touched, with the lock held exclusively, since it stores into
// the state without locking. The order of the tests matters: a read-only file is refused before
// the costlier check of its chains.
Result<void> SharedState::begin_change() {
    if (read_only)
        return Error(ErrorKind::os, "The file is open for reading only", EBADF);
    if (failed)
        return Error::other("An earlier change failed half-way; reopen the file to write to it");
    // The result is kept whether good or bad, so a file with shared chains refuses every change
    // with the same message and is scanned only once.
    if (!writable)
        writable = check_chains_unshared(alloc);
    return *writable;
}

} // namespace internal

CompoundFile::CompoundFile(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}
// The state moves along, so a moved-from file holds none; it may only be destroyed or assigned to.
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

// Takes over the descriptor, which is closed even when opening fails; the caller must not close it
// again.
Result<CompoundFile> CompoundFile::open(int fd) {
    VL_ASSIGN(auto state, open_state(UniqueFd(fd)));
    return CompoundFile(std::move(state));
}

namespace {

// Opens without blocking (a FIFO or a device would otherwise hang the caller) and accepts
// regular files only.
Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return Error::from_errno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error::from_errno(errno);
    // The type is checked on the open descriptor, not on the path, so the file tested is the one
    // that gets used even if the path changes meanwhile.
    if (!S_ISREG(st.st_mode))
        return Error::invalid_input(fmt::format("Not a regular file: {}", path.string()));
    // O_NONBLOCK was wanted only for the open itself, so it is taken off again while the other
    // flags stay.
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return Error::from_errno(errno);
    return fd;
}

Result<CompoundFile> open_with_flags(const std::filesystem::path& path, int flags) {
    VL_ASSIGN(auto fd, open_regular(path, flags));
    // Ownership passes through a plain int: release gives the descriptor up here and
    // CompoundFile::open wraps it again, so it is closed once.
    return CompoundFile::open(fd.release());
}

// EINVAL and EROFS mean that the descriptor does not support syncing, which counts as success;
// other errors, such as a failed write-back, are reported.
Result<void> fsync_fd(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return Error::from_errno(errno);
    return {};
}

// Copies every byte of one open file into another: in the kernel where it can, else
// through a buffer.
Result<void> copy_contents(int from, int to) {
    while (true) {
        // Null offsets make the kernel use and advance the position of both descriptors, so each
        // call goes on where the last one ended, by up to 1 GiB, and 0 marks the end of the
        // source.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t(1) << 30, 0);
        if (n == 0)
            return {};
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These errors say that this pair of files cannot be copied in the kernel, so the buffered
        // loop takes over; any other error is a real failure.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return Error::from_errno(errno);
        break;
    }
    // The kernel may have copied a part before it gave up. The target's position tells how much,
    // and the source is set to the same place, so that nothing is copied twice or left out.
    const off_t done = ::lseek(to, 0, SEEK_CUR);
    if (done < 0 || ::lseek(from, done, SEEK_SET) < 0)
        return Error::from_errno(errno);
    std::vector<std::uint8_t> buf(1 << 20);
    auto offset = static_cast<std::uint64_t>(done);
    while (true) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno(errno);
        }
        if (n == 0)
            return {};
        // The write is positioned and a read may return less than the buffer, so the offset is
        // kept by hand and advances by the bytes actually read.
        VL_TRY(write_all_at(to, offset, std::span(buf).first(static_cast<std::size_t>(n))));
        offset += static_cast<std::uint64_t>(n);
    }
}

} // namespace

Result<CompoundFile> CompoundFile::open_path(const std::filesystem::path& path) {
    return open_with_flags(path, O_RDONLY);
}

// Changes go straight into the named file. There is no replacement, so commit only syncs it.
Result<CompoundFile> CompoundFile::open_rw(const std::filesystem::path& path) {
    return open_with_flags(path, O_RDWR);
}

// Works on a temporary copy and leaves the target alone until commit renames the copy over it.
// Source and target may be the same path, since the source is only read.
Result<CompoundFile> CompoundFile::rewrite_copy(const std::filesystem::path& source,
                                                const std::filesystem::path& target) {
    VL_ASSIGN(auto from, open_regular(source, O_RDONLY));
    struct stat st {};
    if (::fstat(from.get(), &st) != 0)
        return Error::from_errno(errno);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // The copy lies in the target's folder because a rename works only within one file system. For
    // out/a.doc the template is out/.a.doc.XXXXXX.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    UniqueFd to(::mkostemp(temp.data(), O_CLOEXEC));
    if (to.get() < 0)
        return Error::from_errno(errno);
    // Built after mkostemp, which writes the name it chose over the X characters; taken earlier,
    // the path would name no file.
    Replacement replacement{temp, target};
    // Until the state owns the replacement nothing else removes the copy, so every failure from
    // here on must go through this.
    auto discard = [&](Error e) {
        ::unlink(temp.c_str());
        return e;
    };
    // mkostemp creates the file for its owner only, so the source's permission bits are copied. A
    // read-only mode does no harm here: the descriptor is already open for writing, and access is
    // checked at opening.
    if (::fchmod(to.get(), st.st_mode & 07777) != 0)
        return discard(Error::from_errno(errno));
    if (auto r = copy_contents(from.get(), to.get()); !r)
        return discard(std::move(r).error());
    auto state = open_state(std::move(to));
    if (!state)
        return discard(std::move(state).error());
    (*state)->replacement = std::move(replacement);
    return CompoundFile(std::move(state).value());
}

std::uint32_t CompoundFile::sector_size() const {
    std::shared_lock guard(state_->lock);
    return state_->alloc.directory().sectors().sector_size();
}

// Makes what was written so far durable, and does not put a rewritten copy in place; commit does
// that. The exclusive lock keeps a change from being half written during the sync.
Result<void> CompoundFile::flush() {
    std::unique_lock guard(state_->lock);
    return fsync_fd(state_->alloc.sectors().file().fd());
}

Result<void> CompoundFile::commit() {
    std::unique_lock guard(state_->lock);
    // After a failed change the copy may not match its tables, so the target keeps its old
    // contents and the destructor removes the copy.
    if (state_->failed)
        return Error::other("A change failed half-way; the file is not put in place");
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on a file whose contents were never stored.
    VL_TRY(fsync_fd(state_->alloc.sectors().file().fd()));
    auto& replacement = state_->replacement;
    // A file opened in place, or a copy already renamed, is done after the sync, so commit may be
    // called again after later changes.
    if (!replacement || replacement->committed)
        return {};
    std::error_code ec;
    // If this fails, committed stays false: commit can be tried again, and the destructor still
    // removes the copy.
    std::filesystem::rename(replacement->temp, replacement->target, ec);
    if (ec)
        return Error(ErrorKind::os, ec.message(), ec.value());
    // Set before the folder is synced, because the temporary name is gone by now. An error from
    // that sync must not lead to another rename or to an unlink of the old name.
    replacement->committed = true;
    // The rename itself reaches the disk with the folder.
    const auto folder =
        replacement->target.has_parent_path() ? replacement->target.parent_path() : ".";
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened is no error, as the rename has already taken place; only a
    // sync that fails is reported.
    if (dir.get() >= 0)
        VL_TRY(fsync_fd(dir.get()));
    return {};
}

Result<Stream> CompoundFile::open_stream(std::string_view path) const {
    // The path is split and converted to UTF-16, the form in which the directory holds names,
    // before the lock is taken, so a bad path costs other threads no waiting.
    VL_ASSIGN(const auto names, name_chain(path));
    std::vector<std::u16string> wide;
    wide.reserve(names.size());
    for (const auto& n : names) {
        VL_ASSIGN(auto w, to_utf16(n));
        wide.push_back(std::move(w));
    }
    const auto guard = lock_for_reading<SharedReadLock>(*state_);
    const Directory& dir = state_->alloc.directory();
    const auto id = dir.lookup(wide);
    if (!id)
        return Error::not_found(fmt::format("No such stream: {}", join_path(names)));
    const DirEntry& e = dir.entry(*id);
    if (e.type != ObjectType::stream)
        return Error::invalid_input(fmt::format("Not a stream: {}", join_path(names)));
    return Stream(state_, *id, e.stream_len);
}

// Goes by the id alone, without looking the path up again; the path serves only the messages. The
// entry must come from a walk of this same file, since an id means nothing in another one.
Result<Stream> CompoundFile::open_stream(const EntryInfo& entry) const {
    const auto guard = lock_for_reading<SharedReadLock>(*state_);
    const Directory& dir = state_->alloc.directory();
    // The id is the caller's, so it is checked before it is used as an index, and the type after
    // that, because a walk also yields storages and the root.
    if (entry.id >= dir.size())
        return Error::not_found(fmt::format("No such stream: {}", entry.path));
    const DirEntry& e = dir.entry(entry.id);
    if (e.type != ObjectType::stream)
        return Error::invalid_input(fmt::format("Not a stream: {}", entry.path));
    return Stream(state_, entry.id, e.stream_len);
}

Entries CompoundFile::walk(WalkNames names) const {
    return Entries(state_, names);
}

Entries::Entries(std::shared_ptr<SharedState> state, WalkNames names)
    : state_(std::move(state)), names_(names) {}

std::optional<EntryInfo> Entries::next() {
    EntryInfo info;
    if (!next(info))
        return std::nullopt;
    return info;
}

// Fills the caller's EntryInfo in place, so a loop that passes the same object can reuse its
// string buffers. The lock is held for one step, not for the whole walk, so changes may come
// between two calls.
bool Entries::next(EntryInfo& info) {
    const auto guard = lock_for_reading<SharedReadLock>(*state_);
    const Directory& dir = state_->alloc.directory();
    // The directory check listed the tree in this order when the file was opened.
    const std::vector<std::uint32_t>& order = dir.walk_order();
    if (next_ >= order.size())
        return false;
    const std::uint32_t id = order[next_++];
    const DirEntry& e = dir.entry(id);
    if (names_ == WalkNames::with_paths) {
        to_utf8(dir.name(e), info.name);
        if (e.depth == 0) {
            path_.assign("/");
        } else {
            // Everything visited since this entry's parent lies below it, so the path still
            // begins with the parent's.
            path_.resize(path_lens_[e.depth - 1]);
            // Only the root's path ends in a slash. After /A/x, an entry B at depth 1 cuts the
            // path back to the root's length of 1, finds the slash there and becomes /B; x itself
            // was added to /A with a slash between.
            if (path_.empty() || path_.back() != '/')
                path_ += '/';
            path_ += info.name;
        }
        if (path_lens_.size() <= e.depth)
            path_lens_.resize(std::size_t(e.depth) + 1);
        // The length is kept for the entry's children, which cut the path back to it. A later
        // sibling overwrites it, by which time the walk has left the earlier one's subtree.
        path_lens_[e.depth] = path_.size();
        info.path.assign(path_);
    } else {
        // Cleared because a reused object would otherwise still show the previous entry's name.
        // The id is set in both modes, so open_stream works without paths.
        info.name.clear();
        info.path.clear();
    }
    info.type = e.type;
    info.clsid = e.clsid;
    info.state_bits = e.state_bits;
    info.creation_time = e.creation_time;
    info.modification_time = e.modification_time;
    info.stream_len = e.stream_len;
    info.id = id;
    return true;
}

} // namespace vellum
