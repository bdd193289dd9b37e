/*
 * Builds compound files byte by byte in memory and keeps them in a memory file that tests can
 * open, change and read back. The node tree is flattened into directory entries, the sectors are
 * counted and numbered, and the tables and stream contents are then written at the offsets those
 * numbers give. The result remembers which sectors hold each table, and the Cfb accessors use
 * those lists to find a field and read or patch it. MemFile holds such bytes behind a descriptor,
 * so what an opened file writes shows up when the bytes are read again.
 */
#include "cfb_builder.hpp"

#include "common/little_endian.hpp"
#include "common/memory_file.hpp"
#include "vellum/names.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellum::testkit {
namespace {

// One directory slot before it is written out. A default Entry is an unallocated slot: type 0 and
// no links. Types in use are 1 for a storage, 2 for a stream and 5 for the root.
struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = NOSTREAM, right = NOSTREAM, child = NOSTREAM;
    std::uint32_t start = 0;
    std::uint64_t len = 0;
    // Borrowed from the caller's Node, so the node tree must outlive the build.
    const std::vector<std::uint8_t>* data = nullptr;
    std::array<std::uint8_t, 16> clsid{};
};

void put32(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint32_t v) {
    common::write_le(b.data() + off, v);
}
void put16(std::vector<std::uint8_t>& b, std::uint64_t off, std::uint16_t v) {
    common::write_le(b.data() + off, v);
}

// Turns the node tree into numbered entries. A node takes its number first, then its children,
// then its left and right siblings, and that order also decides how stream contents are laid out.
class Flattener {
public:
    std::vector<Entry> entries;
    std::map<std::string, std::uint32_t> ids;

    std::uint32_t add_children(const std::vector<Node>& children, const std::string& parent) {
        std::vector<const Node*> sorted;
        for (const auto& c : children)
            sorted.push_back(&c);
        // Siblings form a binary search tree, so they must be sorted by the directory's own name
        // order, not by plain string comparison.
        std::sort(sorted.begin(), sorted.end(), [](const Node* a, const Node* b) {
            return compare_names(a->name, b->name) == std::strong_ordering::less;
        });
        return balanced(sorted, 0, sorted.size(), parent);
    }

private:
    std::uint32_t balanced(const std::vector<const Node*>& nodes, std::size_t lo, std::size_t hi,
                           const std::string& parent) {
        if (lo >= hi)
            return NOSTREAM;
        // The middle node becomes the subtree's root, which keeps the tree shallow. With siblings
        // A and Z, mid is 1: Z gets the lower number, and A becomes its left child.
        const std::size_t mid = lo + (hi - lo) / 2;
        const Node& n = *nodes[mid];
        const auto id = static_cast<std::uint32_t>(entries.size());
        // The slot is claimed before recursing so that the number stays fixed. Recursion grows the
        // vector and may move it, hence the access by index and no reference held to the entry.
        entries.push_back({});
        entries[id].name = n.name;
        entries[id].type = n.storage ? 1 : 2;
        const std::string path = (parent == "/" ? "/" : parent + "/") + to_utf8(n.name);
        ids[path] = id;
        if (n.storage) {
            entries[id].clsid = n.clsid;
            const std::uint32_t child = add_children(n.children, path);
            entries[id].child = child;
        } else {
            entries[id].data = &n.data;
            entries[id].len = n.data.size();
        }
        const std::uint32_t left = balanced(nodes, lo, mid, parent);
        const std::uint32_t right = balanced(nodes, mid + 1, hi, parent);
        entries[id].left = left;
        entries[id].right = right;
        return id;
    }
};

// Rounds up: 100 bytes in units of 64 give 2, and 0 bytes give 0.
std::uint32_t div_up(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>((a + b - 1) / b);
}

} // namespace

Cfb build_cfb(const std::vector<Node>& root_children, const BuildOptions& opt) {
    const std::uint32_t ss = opt.sector_size;
    Flattener flat;
    flat.entries.push_back({u"Root Entry", 5});
    flat.ids["/"] = 0;
    flat.entries[0].child = flat.add_children(root_children, "/");

    // Lay out the mini stream and the regular streams.
    std::uint64_t mini_bytes = 0;
    std::vector<std::uint32_t> mini_chain_starts;
    std::uint32_t regular_sectors = 0;
    for (auto& e : flat.entries) {
        if (e.type != 2 || e.len == 0)
            continue;
        // Streams under 4096 bytes go to the mini stream in whole 64-byte units, so 100 bytes
        // count as 128. A stream of exactly 4096 bytes takes regular sectors.
        if (e.len < 4096)
            mini_bytes += div_up(e.len, 64) * 64ull;
        else
            regular_sectors += div_up(e.len, ss);
    }
    const std::uint32_t mini_count = static_cast<std::uint32_t>(mini_bytes / 64);
    const std::uint32_t per_dir = ss / 128;
    const std::uint32_t dir_sectors = div_up(flat.entries.size(), per_dir);
    const std::uint32_t minifat_sectors = div_up(mini_count * 4ull, ss);
    const std::uint32_t ministream_sectors = div_up(mini_bytes, ss);
    const std::uint32_t data_sectors =
        dir_sectors + minifat_sectors + ministream_sectors + regular_sectors;

    // FAT and DIFAT sectors must also describe themselves.
    std::uint32_t n_fat = 1, n_difat = 0;
    // Each added FAT sector needs an entry of its own, so the count is raised until the table
    // covers everything. With 512-byte sectors and 128 data sectors, one FAT sector offers 128
    // entries for 129 sectors; two offer 256 for 130.
    while (true) {
        // A DIFAT sector gives its last slot to the link to the next one, leaving 127 of 128 slots
        // in a 512-byte sector.
        n_difat =
            n_fat > opt.header_difat_limit ? div_up(n_fat - opt.header_difat_limit, ss / 4 - 1) : 0;
        if (std::uint64_t(n_fat) * (ss / 4) >= std::uint64_t(n_fat) + n_difat + data_sectors)
            break;
        ++n_fat;
    }
    // Extra FAT sectors only add spare entries, but they may need more DIFAT sectors, so that
    // count is worked out again.
    n_fat += opt.extra_fat_sectors;
    n_difat =
        n_fat > opt.header_difat_limit ? div_up(n_fat - opt.header_difat_limit, ss / 4 - 1) : 0;

    Cfb cfb;
    cfb.sector_size = ss;
    std::uint32_t next = 0;
    // Hands out consecutive sector numbers. The order of the calls is the file's layout; regular
    // streams take theirs later, as their contents are copied.
    auto take = [&](std::uint32_t n, std::vector<std::uint32_t>& into) {
        for (std::uint32_t i = 0; i < n; ++i)
            into.push_back(next++);
    };
    take(n_fat, cfb.fat_sectors);
    take(n_difat, cfb.difat_sectors);
    take(dir_sectors, cfb.dir_sectors);
    take(minifat_sectors, cfb.minifat_sectors);
    take(ministream_sectors, cfb.ministream_sectors);
    // Regular streams have no numbers yet, so their count is added to size the file before
    // anything is written.
    const std::uint32_t total = next + regular_sectors;

    // The header fills 512 bytes, or a whole sector when sectors are 4096 bytes. Zero filling also
    // provides the padding after short contents and the terminators of names.
    cfb.bytes.assign(512 + std::uint64_t(total) * ss, 0);
    if (ss == 4096)
        cfb.bytes.resize((std::uint64_t(total) + 1) * ss, 0);
    std::vector<std::uint32_t> fat(std::uint64_t(n_fat) * (ss / 4), FREESECT);
    // Links the sectors in list order and ends the last one with ENDOFCHAIN; an empty list changes
    // nothing.
    auto chain = [&](const std::vector<std::uint32_t>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            fat[ids[i]] = i + 1 < ids.size() ? ids[i + 1] : ENDOFCHAIN;
    };
    for (auto id : cfb.fat_sectors)
        fat[id] = FATSECT;
    for (auto id : cfb.difat_sectors)
        fat[id] = DIFSECT;
    chain(cfb.dir_sectors);
    chain(cfb.minifat_sectors);
    chain(cfb.ministream_sectors);

    // Stream contents.
    std::vector<std::uint32_t> minifat(std::uint64_t(minifat_sectors) * (ss / 4), FREESECT);
    std::uint32_t next_mini = 0;
    for (auto& e : flat.entries) {
        if (e.type != 2)
            continue;
        if (e.len == 0) {
            e.start = ENDOFCHAIN;
            continue;
        }
        if (e.len < 4096) {
            const std::uint32_t n = div_up(e.len, 64);
            e.start = next_mini;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t m = next_mini + i;
                minifat[m] = i + 1 < n ? m + 1 : ENDOFCHAIN;
                // The mini sector's place inside the regular sectors of the mini stream. With
                // 512-byte sectors, 8 fit in each, so mini sector 10 lies in the second one at
                // byte 128.
                const std::uint64_t pos =
                    cfb.sector_offset(cfb.ministream_sectors[m / (ss / 64)]) + (m % (ss / 64)) * 64;
                // The last piece may be short: for 100 bytes the second copy takes 36.
                const std::size_t len = std::min<std::size_t>(64, e.len - i * 64ull);
                std::memcpy(&cfb.bytes[pos], e.data->data() + i * 64ull, len);
            }
            next_mini += n;
        } else {
            std::vector<std::uint32_t> ids;
            take(div_up(e.len, ss), ids);
            chain(ids);
            e.start = ids.front();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const std::size_t len = std::min<std::size_t>(ss, e.len - i * ss);
                std::memcpy(&cfb.bytes[cfb.sector_offset(ids[i])], e.data->data() + i * ss, len);
            }
        }
    }
    // The root entry's start and length describe the mini stream, not contents of its own.
    flat.entries[0].start = ministream_sectors ? cfb.ministream_sectors.front() : ENDOFCHAIN;
    flat.entries[0].len = mini_bytes;

    // Header.
    auto& b = cfb.bytes;
    const std::uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), magic, 8);
    put16(b, 24, 0x003E);
    // A major version of 0 in the options means the one that matches the sector size.
    put16(b, 26, opt.major_version ? opt.major_version : (ss == 4096 ? 4 : 3));
    put16(b, 28, 0xFFFE);
    // Sizes are stored as powers of two: 9 for 512 bytes, 12 for 4096, and 6 below for 64-byte
    // mini sectors.
    put16(b, 30, ss == 4096 ? 12 : 9);
    put16(b, 32, 6);
    put32(b, 40, ss == 4096 ? dir_sectors : 0);
    put32(b, 44, n_fat);
    put32(b, 48, cfb.dir_sectors.front());
    put32(b, 56, 4096);
    put32(b, 60, minifat_sectors ? cfb.minifat_sectors.front() : ENDOFCHAIN);
    put32(b, 64, minifat_sectors);
    put32(b, 68, n_difat ? cfb.difat_sectors.front() : ENDOFCHAIN);
    put32(b, 72, n_difat);
    // Slots past header_difat_limit stay free even if FAT sectors remain, so a low limit forces
    // DIFAT sectors into a small file.
    for (std::uint32_t i = 0; i < 109; ++i)
        put32(b, 76 + 4 * i,
              i < n_fat && i < opt.header_difat_limit ? cfb.fat_sectors[i] : FREESECT);
    // DIFAT sectors for the FAT sectors beyond the header's share.
    for (std::uint32_t k = 0; k < n_difat; ++k) {
        const std::uint64_t base = cfb.sector_offset(cfb.difat_sectors[k]);
        for (std::uint32_t s = 0; s < ss / 4 - 1; ++s) {
            // With a limit of 109 and 512-byte sectors, the second DIFAT sector starts at FAT
            // sector 109 + 127 = 236.
            const std::uint64_t idx = opt.header_difat_limit + std::uint64_t(k) * (ss / 4 - 1) + s;
            put32(b, base + 4 * s, idx < n_fat ? cfb.fat_sectors[idx] : FREESECT);
        }
        put32(b, base + ss - 4, k + 1 < n_difat ? cfb.difat_sectors[k + 1] : ENDOFCHAIN);
    }
    for (std::size_t i = 0; i < fat.size(); ++i)
        put32(b, cfb.sector_offset(cfb.fat_sectors[i / (ss / 4)]) + (i % (ss / 4)) * 4, fat[i]);
    for (std::size_t i = 0; i < minifat.size(); ++i)
        put32(b, cfb.sector_offset(cfb.minifat_sectors[i / (ss / 4)]) + (i % (ss / 4)) * 4,
              minifat[i]);

    // Directory, unused slots as unallocated entries.
    for (std::uint32_t id = 0; id < dir_sectors * per_dir; ++id) {
        const std::uint64_t off =
            cfb.sector_offset(cfb.dir_sectors[id / per_dir]) + (id % per_dir) * 128;
        Entry e;
        if (id < flat.entries.size())
            e = flat.entries[id];
        for (std::size_t i = 0; i < e.name.size(); ++i)
            put16(b, off + 2 * i, e.name[i]);
        // The length is in bytes and includes the terminator: "Root Entry" gives 22. An
        // unallocated slot has 0.
        put16(b, off + 64,
              e.type == 0 && e.name.empty() ? 0
                                            : static_cast<std::uint16_t>((e.name.size() + 1) * 2));
        b[off + 66] = e.type;
        b[off + 67] = 1;
        put32(b, off + 68, e.left);
        put32(b, off + 72, e.right);
        put32(b, off + 76, e.child);
        // The GUID keeps its first three fields little-endian on disk.
        static constexpr int guid_order[16] = {3, 2, 1,  0,  5,  4,  7,  6,
                                               8, 9, 10, 11, 12, 13, 14, 15};
        // guid_order maps a clsid byte to its place on disk: byte 0 goes to offset 83, byte 4 to
        // 85.
        for (int i = 0; i < 16; ++i)
            b[off + 80 + guid_order[i]] = e.clsid[i];
        put32(b, off + 116, e.type == 1 ? 0 : e.start);
        put32(b, off + 120, static_cast<std::uint32_t>(e.len));
        put32(b, off + 124, static_cast<std::uint32_t>(e.len >> 32));
    }
    cfb.entry_ids = std::move(flat.ids);
    return cfb;
}

void Cfb::set_u16(std::uint64_t offset, std::uint16_t v) {
    put16(bytes, offset, v);
}
void Cfb::set_u32(std::uint64_t offset, std::uint32_t v) {
    put32(bytes, offset, v);
}
std::uint32_t Cfb::get_u32(std::uint64_t o) const {
    return common::le32(bytes.data() + o);
}
// With 512-byte sectors there are 4 entries in each, so entry 5 is 128 bytes into the second
// directory sector. An id beyond the built directory makes at() throw.
std::uint64_t Cfb::entry_offset(std::uint32_t id) const {
    const std::uint32_t per = sector_size / 128;
    return sector_offset(dir_sectors.at(id / per)) + (id % per) * 128;
}
// `field` is a byte offset within the 128-byte entry, such as 116 for the start sector.
std::uint32_t Cfb::entry_u32(const std::string& path, std::uint32_t field) const {
    return get_u32(entry_offset(entry_ids.at(path)) + field);
}
void Cfb::set_entry_u32(const std::string& path, std::uint32_t field, std::uint32_t v) {
    set_u32(entry_offset(entry_ids.at(path)) + field, v);
}
// Changes this one entry in the bytes and nothing that depends on it, so a test can make a chain
// that loops or breaks off.
void Cfb::set_fat(std::uint32_t index, std::uint32_t value) {
    const std::uint32_t per = sector_size / 4;
    set_u32(sector_offset(fat_sectors.at(index / per)) + (index % per) * 4, value);
}
// Looks the entry up through the FAT sectors recorded at build time. If `bytes` is replaced by a
// changed file, FAT sectors added since are out of reach.
std::uint32_t Cfb::fat(std::uint32_t index) const {
    const std::uint32_t per = sector_size / 4;
    return get_u32(sector_offset(fat_sectors.at(index / per)) + (index % per) * 4);
}

MemFile::MemFile(const std::vector<std::uint8_t>& bytes)
    : fd_(common::memory_file(bytes.data(), bytes.size())) {
    if (fd_ < 0)
        throw std::runtime_error("cannot hold the bytes in a memory file");
}

MemFile::~MemFile() {
    ::close(fd_);
}

// The file gets a duplicate descriptor for the same memory, while fd_ stays with this object for
// bytes() and further opens.
Result<CompoundFile> MemFile::open() const {
    return CompoundFile::open(::dup(fd_));
}

// A duplicate would keep fd_'s access mode. Opening through /proc makes a new, read-only
// descriptor for the same memory.
Result<CompoundFile> MemFile::open_read_only() const {
    const std::string path = "/proc/self/fd/" + std::to_string(fd_);
    return CompoundFile::open(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::vector<std::uint8_t> MemFile::bytes() const {
    struct stat st {};
    ::fstat(fd_, &st);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        // pread leaves the file offset alone, which duplicated descriptors share, and it may
        // return less than asked, hence the loop.
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return out;
}

// The same seed gives the same bytes, and a shorter pattern is a prefix of a longer one, so tests
// can truncate or extend the expected contents.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = 2166136261u ^ seed;
    for (auto& b : out) {
        x = x * 16777619u + 0x9E3779B9u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

} // namespace vellum::testkit
